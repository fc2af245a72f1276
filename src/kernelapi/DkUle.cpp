/*
 * Implements location expressions over kernel handles. Each operation looks up its kernel entry
 * with KernelOp and falls back to 0, empty text or an empty list when that entry is missing.
 * Copies clone the kernel expression, destructors free it, and the As... conversions clone only
 * when the kernel reports the matching kind. Parsing fills a bounded error buffer, and source
 * expressions are built from a line, column and file record. ResolveSource turns one source
 * position into one expression per distinct function its statements lie in.
 */
#include "kernelapi/DkUle.h"

#include "kernelapi/DkAbsoluteUle.h"
#include "kernelapi/DkExpressionUle.h"
#include "kernelapi/DkSourcePosition.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbol.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <set>

#include <cstring>

namespace
{

// The size of the stack buffers the kernel writes expression text and function names into.
constexpr uint32_t kTextBufferSize = 2048;
// Passed to the parser as the error buffer's size.
constexpr uint32_t kUleErrorBufferSize = 512;

DkHandle Clone(DkHandle handle)
{
    const auto clone = KernelOp<DkKopFn_Ule_Clone>(DkKop_Ule_Clone);
    return clone ? clone(handle) : 0;
}

void Free(DkHandle handle)
{
    if (const auto release = KernelOp<DkKopFn_Ule_Free>(DkKop_Ule_Free))
        release(handle);
}

// The kernel's own kind: 0 source, 1 absolute, 2 expression.
int32_t KernelKind(DkHandle handle)
{
    const auto kind = KernelOp<DkKopFn_Ule_GetKind>(DkKop_Ule_GetKind);
    return kind ? kind(handle) : -1;
}

DkHandle CloneIfKind(DkHandle handle, int32_t kernelKind)
{
    // A null handle is never cloned and the kernel is not asked its kind; any other kind gives 0,
    // an empty wrapper.
    return handle != 0 && KernelKind(handle) == kernelKind ? Clone(handle) : 0;
}

std::string TextOf(DkHandle handle, uint32_t longForm)
{
    const auto toText = KernelOp<DkKopFn_Ule_ToText>(DkKop_Ule_ToText);
    // The kernel is given no size: the buffer is the size it writes at most, zero included.
    char buffer[kTextBufferSize] = {};
    if (toText)
        toText(handle, buffer, longForm);
    // Forcing the last byte to zero keeps the string copy inside the buffer even when the kernel
    // filled all of it.
    buffer[kTextBufferSize - 1] = '\0';
    return buffer;
}

DkUle ParseWith(const std::string& text, DkHandle context, uint32_t hasZone, DkZoneId zone, uint32_t flagA,
                uint8_t b, std::string* error)
{
    const auto parse = KernelOp<DkKopFn_Ule_Parse>(DkKop_Ule_Parse);
    char buffer[kUleErrorBufferSize] = {};
    // The error buffer is passed only when an error text is wanted; hasZone, zone, flagA and b go
    // through unchanged.
    const DkHandle handle = parse ? parse(text.c_str(), context, hasZone, zone, flagA, b,
                                          error ? buffer : nullptr, kUleErrorBufferSize)
                                  : 0;
    if (error)
    {
        // The error text is copied whether or not parsing succeeded.
        buffer[kUleErrorBufferSize - 1] = '\0';
        *error = buffer;
    }
    return DkUle(handle);
}

DkHandle CurrentContext()
{
    const auto current = KernelOp<DkKopFn_Context_GetCurrent>(DkKop_Context_GetCurrent);
    return current ? current() : 0;
}

DkSourcePositionRecord RecordOf(const DkUleSourcePosition& position)
{
    // The record borrows file's characters, so it is valid only while position lives unchanged;
    // FromSource uses it within one call.
    return {position.line, position.column, position.file.c_str()};
}

DkHandle FromSource(const DkUleSourcePosition& position)
{
    const auto fromSource = KernelOp<DkKopFn_Ule_FromSource>(DkKop_Ule_FromSource);
    const DkSourcePositionRecord record = RecordOf(position);
    return fromSource ? fromSource(&record) : 0;
}

} // namespace

DkUle::DkUle(const DkUle& other) : handle_(Clone(other.handle_)) {}

DkUle& DkUle::operator=(const DkUle& other)
{
    if (this != &other)
    {
        // The new clone is taken before the old handle is freed, so the object never holds a freed
        // handle.
        const DkHandle previous = handle_;
        handle_ = Clone(other.handle_);
        Free(previous);
    }
    return *this;
}

DkUle::~DkUle()
{
    Free(handle_);
}

DkSourceUle DkUle::AsSourceUle() const
{
    return DkSourceUle(CloneIfKind(handle_, 0));
}

DkAbsoluteUle DkUle::AsAbsoluteUle() const
{
    return DkAbsoluteUle(CloneIfKind(handle_, 1));
}

DkExpressionUle DkUle::AsExpressionUle() const
{
    return DkExpressionUle(CloneIfKind(handle_, 2));
}

DkUle::Kind DkUle::GetKind() const
{
    // The kernel's numbering differs from Kind: kernel 1 becomes Absolute (2) and kernel 2 becomes
    // Expression (1). Kernel 0 and the -1 of a missing operation both read as Source.
    switch (KernelKind(handle_))
    {
    case 1:
        return Absolute;
    case 2:
        return Expression;
    default:
        return Source;
    }
}

std::string DkUle::ToText() const
{
    return TextOf(handle_, 0);
}

std::string DkUle::ToLongText() const
{
    return TextOf(handle_, 1);
}

std::vector<DkLocation> DkUle::Resolve(uint8_t flag) const
{
    std::vector<DkLocation> locations;
    const auto resolve = KernelOp<DkKopFn_Ule_Resolve>(DkKop_Ule_Resolve);
    if (!resolve)
        return locations;
    DkLocation* array = nullptr;
    // The kernel allocates the array, and count is its number of entries.
    const int32_t count = resolve(handle_, &array, flag);
    if (count <= 0 || !array)
        return locations;
    for (int32_t i = 0; i < count; ++i)
        locations.push_back({array[i].zone, 0, array[i].address});
    // The array is released only after every entry has been copied out.
    if (const auto release = KernelOp<DkKopFn_LocationArray_Free>(DkKop_LocationArray_Free))
        release(array);
    return locations;
}

uint32_t DkUle::GetSize() const
{
    const auto size = KernelOp<DkKopFn_Ule_GetSize>(DkKop_Ule_GetSize);
    return size ? size(handle_, 1) : 0;
}

uint32_t DkUle::GetDefaultSize() const
{
    const auto size = KernelOp<DkKopFn_Ule_GetDefaultSize>(DkKop_Ule_GetDefaultSize);
    return size ? size(handle_) : 0;
}

DkStatus DkUle::SetSize(uint32_t size)
{
    const auto set = KernelOp<DkKopFn_Ule_SetSize>(DkKop_Ule_SetSize);
    // A missing operation counts as a reported failure, never as success.
    return set ? KernelStatus(set(handle_, size)) : DkStatus{DkFailedReported};
}

bool DkUle::HasDefaultSize() const
{
    const auto size = KernelOp<DkKopFn_Ule_GetSize>(DkKop_Ule_GetSize);
    // The same size operation as GetSize, asked with 0 instead of 1; an answer of 0 there counts
    // as the default size.
    return size && size(handle_, 0) == 0;
}

DkStatus DkUle::ClearSize()
{
    // Setting size 0 is how the size is cleared.
    return SetSize(0);
}

DkUle DkUle::ParseInContext(const std::string& text, bool a, DkHandle context, uint8_t b, std::string* error)
{
    // A true a goes to the kernel as flagA 0, and false as 1; no zone is given.
    return ParseWith(text, context, 0, 0, a ? 0 : 1, b, error);
}

DkUle DkUle::ParseInZoneAndContext(const std::string& text, DkZoneId zone, DkHandle context, uint8_t b,
                                   std::string* error)
{
    // The zone form always passes flagA 0.
    return ParseWith(text, context, 1, zone, 0, b, error);
}

DkUle DkUle::Parse(const std::string& text, bool a, uint8_t b, std::string* error)
{
    // The current context is looked up on each call; it is 0 when the kernel has no such
    // operation.
    return ParseInContext(text, a, CurrentContext(), b, error);
}

DkUle DkUle::ParseInZone(const std::string& text, DkZoneId zone, uint8_t b, std::string* error)
{
    return ParseInZoneAndContext(text, zone, CurrentContext(), b, error);
}

DkStatus DkUle::Evaluate(DkHandle& value) const
{
    const auto create = KernelOp<DkKopFn_Value_Create>(DkKop_Value_Create);
    const auto evaluate = KernelOp<DkKopFn_Ule_Evaluate>(DkKop_Ule_Evaluate);
    const auto release = KernelOp<DkKopFn_Value_Free>(DkKop_Value_Free);
    // All three operations are required up front, so a value that was made can always be released
    // on failure.
    if (!create || !evaluate || !release)
        return DkFailedReported;
    const DkHandle made = create();
    // The kernel fills the value made just before. On failure that value is released, and value
    // keeps what it held.
    const DkStatus status = KernelStatus(evaluate(handle_, made));
    if (status != DkOk)
    {
        release(made);
        return status;
    }
    value = made;
    return DkOk;
}

bool DkUle::MatchFunctionName(const std::string& name) const
{
    const auto match = KernelOp<DkKopFn_Ule_MatchFunction>(DkKop_Ule_MatchFunction);
    return match && match(handle_, name.c_str()) != 0;
}

bool DkUle::GetFunctionName(std::string& name) const
{
    const auto get = KernelOp<DkKopFn_Ule_GetFunction>(DkKop_Ule_GetFunction);
    char buffer[kTextBufferSize] = {};
    if (get)
        get(handle_, buffer);
    buffer[kTextBufferSize - 1] = '\0';
    // name is overwritten even when no function is bound, which leaves it empty.
    name = buffer;
    return !name.empty();
}

DkFunctionSymbol DkUle::GetFunction() const
{
    const auto get = KernelOp<DkKopFn_Ule_GetFunction>(DkKop_Ule_GetFunction);
    // Without a buffer the kernel answers the function's symbol handle.
    return DkFunctionSymbol(get ? static_cast<DkHandle>(get(handle_, nullptr)) : 0);
}

DkSourceUle::DkSourceUle(const DkUleSourcePosition& position) : DkUle(FromSource(position)) {}

DkSourceUle::DkSourceUle(const DkUle& model, const DkUleSourcePosition& position)
    : DkUle(FromSource(position))
{
    // The model's size is copied only when it is not the default, and its function binding only
    // when it has one. The position comes from the argument, not from model.
    if (!model.HasDefaultSize())
        SetSize(model.GetSize());
    std::string function;
    if (model.GetFunctionName(function))
        MatchFunctionName(function);
}

DkUleSourcePosition DkSourceUle::GetPosition() const
{
    DkUleSourcePosition position;
    const auto get = KernelOp<DkKopFn_SourceUle_GetPosition>(DkKop_SourceUle_GetPosition);
    DkSourcePositionRecord record{0, 0, nullptr};
    // A missing operation or a non-zero answer gives a default position.
    if (!get || get(handle_, &record) != 0)
        return position;
    position.line = record.line;
    position.column = record.column;
    // The file name is the kernel's text: copied, then handed back to the kernel.
    position.file = TakeKernelText(const_cast<char*>(record.file));
    return position;
}

DkAbsoluteUle::DkAbsoluteUle(const DkLocation& location, uint32_t length)
{
    const auto fromLocation = KernelOp<DkKopFn_Ule_FromLocation>(DkKop_Ule_FromLocation);
    const DkLocation record{location.zone, 0, location.address};
    handle_ = fromLocation ? fromLocation(&record) : 0;
    // Lengths 0 and 1 leave the kernel's default size.
    if (length > 1)
        SetSize(length);
}

DkLocation DkExpressionUle::GetLocation() const
{
    DkLocation location{0, 0, 0};
    const auto get = KernelOp<DkKopFn_ExpressionUle_GetLocation>(DkKop_ExpressionUle_GetLocation);
    DkLocation record{0, 0, 0};
    // Zone and address are taken only on a 0 answer; otherwise the location stays all zero.
    if (get && get(handle_, &record) == 0)
        location = {record.zone, 0, record.address};
    return location;
}

bool DkSourceUle::MatchFunction(const DkFunctionSymbol& function) const
{
    // Binding goes by the function's qualified name.
    return MatchFunctionName(function.GetQualifiedName());
}

bool DkSourceUle::GetStatements(std::vector<DkStatement>& out) const
{
    const auto get = KernelOp<DkKopFn_SourceUle_GetStatements>(DkKop_SourceUle_GetStatements);
    if (!get)
        return false;
    DkHandle* array = nullptr;
    const int32_t count = get(handle_, &array);
    // Statements are appended to out, which is not cleared. A missing operation or no statements
    // yields false.
    if (count <= 0)
        return false;
    if (array)
    {
        for (int32_t i = 0; i < count; ++i)
            out.emplace_back(array[i]);
    }
    if (const auto release = KernelOp<DkKopFn_StatementArray_Free>(DkKop_StatementArray_Free))
        release(array);
    return true;
}

size_t ResolveSource(const DkSourcePosition& position, std::vector<DkSourceUle>& out)
{
    const DkUleSourcePosition at{position.GetFile(), position.GetLine(), position.GetColumn()};
    // The unbound expression for the position, used when there are no statements or a statement
    // has no function.
    DkSourceUle plain(at);
    std::vector<DkStatement> statements;
    if (!plain.GetStatements(statements))
    {
        out.push_back(plain);
        return out.size();
    }
    std::set<std::string> functions;
    for (const DkStatement& statement : statements)
    {
        const DkFunctionSymbol function = statement.GetFunction();
        // A statement outside any function adds the unbound expression, once per such statement.
        if (function.GetHandle() == 0)
        {
            out.push_back(plain);
            continue;
        }
        const std::string name = function.GetQualifiedName();
        // Each qualified name is bound once: statements in f, f and g give two bound expressions,
        // one for f and one for g.
        if (!functions.insert(name).second)
            continue;
        DkSourceUle bound(at);
        bound.MatchFunction(function);
        out.push_back(bound);
    }
    // A single expression needs no binding: rebuild it from its own position.
    if (out.size() == 1)
        out.front() = DkSourceUle(out.front().GetPosition());
    // The count includes any entries out already held before the call.
    return out.size();
}

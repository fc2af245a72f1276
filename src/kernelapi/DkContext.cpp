/*
 * Wraps kernel contexts behind DkContext, looking up every kernel operation with KernelOp and
 * answering with a neutral value (0, false, an empty list or DkFailedReported) when the lookup
 * yields nothing. The handle and its borrowed flag live in a Rep held through DkShared, and the
 * Rep's destructor frees the handle through Context_Free only when it is non-zero and not
 * borrowed. List and location answers are copied out of kernel-allocated records, which are then
 * passed to the matching kernel free operation. Memory accesses look up the context's memory
 * handle on each call and pass the context along with it. Free functions produce borrowed contexts
 * for the current, execution and stack-level frames, and owned ones for handle lookups.
 */
#include "kernelapi/DkContext.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkLocationRemapper.h"
#include "kernelapi/DkSourcePosition.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbol.h"
#include "kernelapi/DkValue.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <algorithm>
#include <array>

// Holds the kernel handle and whether the driver may free it; borrowed defaults to true, so a Rep
// that is never given ownership is never released.
struct DkContext::Rep
{
    // 0 stands for no context: the destructor skips it, and several methods answer without calling
    // the kernel.
    DkHandle handle = 0;
    bool borrowed = true;
    // Contexts the kernel lends are never freed by the driver.
    ~Rep()
    {
        // A missing Context_Free operation leaves an owned handle unreleased instead of failing.
        if (handle != 0 && !borrowed)
            if (const auto release = KernelOp<DkKopFn_Context_Free>(DkKop_Context_Free))
                release(handle);
    }
};

namespace
{

// Asks a no-argument kernel operation for a handle; a missing operation gives 0, which callers
// then hold as an empty context.
DkHandle AskHandle(DkKernelOp index)
{
    const auto get = KernelOp<DkHandle (*)(void)>(index);
    return get ? get() : 0;
}

// Turns a kernel-allocated array of symbol handles into driver symbols, building each Symbol from
// one raw handle.
template <typename Symbol> std::vector<Symbol> SymbolList(DkKernelOp index, DkHandle context)
{
    std::vector<Symbol> symbols;
    const auto list = KernelOp<int32_t (*)(DkHandle, DkHandle**)>(index);
    if (!list)
        return symbols;
    DkHandle* handles = nullptr;
    // The kernel fills handles with an array it allocates and returns its length.
    const int32_t count = list(context, &handles);
    // A zero or negative count gives an empty list, and nothing is passed back to SymbolArray_Free
    // in that case.
    if (count <= 0)
        return symbols;
    symbols.reserve(static_cast<size_t>(count));
    for (int32_t index2 = 0; index2 < count; ++index2)
        symbols.emplace_back(handles[index2]);
    // The array is handed back only after the loop has read every handle from it.
    if (const auto release = KernelOp<DkKopFn_SymbolArray_Free>(DkKop_SymbolArray_Free))
        release(handles);
    return symbols;
}

} // namespace

// Both locations start as MakeLocation() values rather than zero-initialised records.
DkContextItem::DkContextItem() : first(MakeLocation()), second(MakeLocation()) {}

// Borrowed: the kernel's current context at construction time; if it cannot be asked, the handle
// is 0.
DkContext::DkContext() : rep_(std::in_place, AskHandle(DkKop_Context_GetCurrent), true) {}

// Owned from the start; if Context_Create is missing the handle stays 0 and the destructor has
// nothing to free.
DkContext::DkContext(DkLocationRemapper& remapper) : rep_(std::in_place, DkHandle{0}, false)
{
    if (const auto create = KernelOp<DkKopFn_Context_Create>(DkKop_Context_Create))
        rep_->handle = create(KernelClientId, static_cast<DkRemapperCallbackTarget*>(&remapper));
}

// With borrowed false, the handle is freed when the Rep is destroyed.
DkContext::DkContext(DkHandle handle, bool borrowed) : rep_(std::in_place, handle, borrowed) {}

// Copying goes through DkShared's own copy operations; freeing the handle is left to the Rep's
// destructor.
DkContext::DkContext(const DkContext& other) = default;
DkContext& DkContext::operator=(const DkContext& other) = default;
DkContext::~DkContext() = default;

DkHandle DkContext::GetHandle() const
{
    return rep_->handle;
}

bool DkContext::IsBorrowed() const
{
    return rep_->borrowed;
}

bool DkContext::operator==(const DkContext& other) const
{
    // Equality is the kernel's answer, not a handle comparison: with Context_Equal missing, even a
    // context compared with itself is unequal.
    const auto equal = KernelOp<DkKopFn_Context_Equal>(DkKop_Context_Equal);
    return equal && equal(GetHandle(), other.GetHandle()) != 0;
}

bool DkContext::IsValid() const
{
    if (GetHandle() == 0)
        return false;
    const auto isValid = KernelOp<DkKopFn_Context_IsValid>(DkKop_Context_IsValid);
    return isValid && isValid(GetHandle()) != 0;
}

bool DkContext::Op570() const
{
    if (GetHandle() == 0)
        return false;
    // Like IsValid, handle 0 and a missing operation both give false.
    const auto op = KernelOp<DkKopFn_Context_Op570>(DkKop_Context_Op570);
    return op && op(GetHandle()) != 0;
}

uint32_t DkContext::GetCore() const
{
    // No handle-0 check here: handle 0 is passed to the kernel, and only a missing operation
    // yields 0.
    const auto core = KernelOp<DkKopFn_Context_GetCore>(DkKop_Context_GetCore);
    return core ? core(GetHandle()) : 0;
}

DkStatus DkContext::GetExecLocation(DkLocation& out) const
{
    if (GetHandle() == 0)
        return DkFailedReported;
    const auto get = KernelOp<DkKopFn_Context_GetExecLocation>(DkKop_Context_GetExecLocation);
    if (!get)
        return DkFailedReported;
    // The record is zeroed and copied into out only on DkOk, so a failed call leaves out as it
    // was.
    DkLocation record{};
    const DkStatus status = KernelStatus(get(GetHandle(), &record));
    if (status == DkOk)
        AssignLocation(out, record);
    return status;
}

DkStatus DkContext::SetExecLocation(const DkLocation& at) const
{
    if (GetHandle() == 0)
        return DkFailedReported;
    const auto set = KernelOp<DkKopFn_Context_SetExecLocation>(DkKop_Context_SetExecLocation);
    if (!set)
        return DkFailedReported;
    // LocationRecord converts the caller's location into the record form the kernel reads.
    const DkLocation record = LocationRecord(at);
    return KernelStatus(set(GetHandle(), &record));
}

DkStatus DkContext::GetInfoLocation(DkLocation& out) const
{
    if (GetHandle() == 0)
        return DkFailedReported;
    const auto get = KernelOp<DkKopFn_Context_GetInfoLocation>(DkKop_Context_GetInfoLocation);
    if (!get)
        return DkFailedReported;
    // Same pattern as GetExecLocation: out changes only on DkOk.
    DkLocation record{};
    const DkStatus status = KernelStatus(get(GetHandle(), &record));
    if (status == DkOk)
        AssignLocation(out, record);
    return status;
}

bool DkContext::Describe(std::string& out) const
{
    // Unlike GetExecLocation, there is no handle-0 check, and the raw answer is tested: any
    // non-zero result counts as failure without going through KernelStatus.
    const auto get = KernelOp<DkKopFn_Context_GetExecLocation>(DkKop_Context_GetExecLocation);
    const auto describe = KernelOp<DkKopFn_Location_Describe>(DkKop_Location_Describe);
    if (!get || !describe)
        return false;
    DkLocation record{};
    if (get(GetHandle(), &record) != 0)
        return false;
    constexpr uint32_t kTextSize = 4096;
    std::array<char, kTextSize> buffer{};
    // A zero answer from the describe operation is failure, and out is then left unchanged.
    if (describe(&record, kTextSize, buffer.data()) == 0)
        return false;
    // Forcing the last byte to NUL keeps the copy bounded even if the kernel filled all 4096
    // bytes, so at most 4095 characters reach out.
    buffer[kTextSize - 1] = '\0';
    out = buffer.data();
    return true;
}

DkContext DkContext::GetCallerContext() const
{
    const auto caller = KernelOp<DkKopFn_Context_GetCallerContext>(DkKop_Context_GetCallerContext);
    // The caller context is owned, so its handle is freed when the last copy goes; a missing
    // operation gives an owned context with handle 0.
    return DkContext(caller ? caller(GetHandle()) : 0, false);
}

DkStatement DkContext::GetStepPoint() const
{
    const auto get = KernelOp<DkKopFn_Context_GetStepPoint>(DkKop_Context_GetStepPoint);
    // A missing operation gives a statement built from handle 0.
    return DkStatement(get ? get(GetHandle()) : 0);
}

DkFunctionSymbol DkContext::GetFunction() const
{
    const auto get = KernelOp<DkKopFn_Context_GetFunction>(DkKop_Context_GetFunction);
    return DkFunctionSymbol(get ? get(GetHandle()) : 0);
}

DkFunctionSymbol DkContext::GetActualFunction() const
{
    const auto get = KernelOp<DkKopFn_Context_GetActualFunction>(DkKop_Context_GetActualFunction);
    return DkFunctionSymbol(get ? get(GetHandle()) : 0);
}

std::vector<DkCVariableSymbol> DkContext::GetParameters() const
{
    // Parameters and locals share SymbolList and differ only in the kernel operation asked.
    return SymbolList<DkCVariableSymbol>(DkKop_Context_GetParameters, GetHandle());
}

std::vector<DkCVariableSymbol> DkContext::GetLocals() const
{
    return SymbolList<DkCVariableSymbol>(DkKop_Context_GetLocals, GetHandle());
}

uint32_t DkContext::GetNamedValues(std::vector<std::string>& names, std::vector<DkValue>& values) const
{
    const auto get = KernelOp<DkKopFn_Context_GetNamedValues>(DkKop_Context_GetNamedValues);
    const auto release = KernelOp<DkKopFn_Context_FreeNamedValues>(DkKop_Context_FreeNamedValues);
    if (!get)
        return 0;
    // The kernel allocates one list holding a count and parallel name and value arrays.
    DkNamedValueList* list = get(GetHandle());
    if (!list)
        return 0;
    const uint32_t count = list->count;
    for (uint32_t index = 0; index < count; ++index)
    {
        // Appends without clearing; a null names array or a null entry becomes an empty string.
        names.emplace_back(list->names && list->names[index] ? list->names[index] : "");
        // Each value is adopted, so the driver owns it from here; a null values array gives
        // DkValue::Adopt(0).
        values.push_back(DkValue::Adopt(list->values ? list->values[index] : 0));
    }
    // The list goes back to the kernel only after every entry is copied or adopted; without
    // FreeNamedValues it is not released.
    if (release)
        release(list);
    // Returns the kernel's count, which equals the number of pairs appended to each vector.
    return count;
}

int DkContext::GetSourceRanges(std::vector<DkSourceRange>& out) const
{
    const auto get = KernelOp<DkKopFn_Context_GetSourceRanges>(DkKop_Context_GetSourceRanges);
    if (!get)
        return 0;
    uint32_t positionCount = 0;
    DkSourcePositionRecord* positions = nullptr;
    // The kernel returns the number of ranges and, separately, a flat array of start and end
    // positions.
    const int32_t ranges = get(GetHandle(), &positionCount, &positions);
    // A zero or negative answer returns 0 before out is cleared, so out keeps its old contents.
    if (ranges <= 0)
        return 0;
    out.clear();
    // Positions are read in pairs: with positionCount 5, ranges come from 0–1 and 2–3, and
    // position 4 is ignored.
    for (uint32_t index = 0; positions && index + 1 < positionCount; index += 2)
    {
        DkSourcePosition start = DkSourcePosition::TakeFromKernel(positions[index]);
        DkSourcePosition end = DkSourcePosition::TakeFromKernel(positions[index + 1]);
        out.emplace_back(start, end);
    }
    // The positions are freed after TakeFromKernel has built every DkSourcePosition from them.
    if (const auto release = KernelOp<DkKopFn_Context_FreeSourceRanges>(DkKop_Context_FreeSourceRanges))
        release(positions);
    // Any answer above 1 is reported as 2: a kernel answer of 3 still returns 2, though out may
    // hold three ranges.
    return ranges == 1 ? 1 : 2;
}

DkStatus DkContext::GetItems(std::vector<DkContextItem>& out) const
{
    // The item list comes from Context_Op350.
    const auto get = KernelOp<DkKopFn_Context_Op350>(DkKop_Context_Op350);
    if (!get)
        return DkFailedReported;
    // The zeroed buffer of kMaxItems records is what the kernel writes into.
    std::array<DkContextItemRecord, kMaxItems> records{};
    uint32_t count = 0;
    const DkStatus status = KernelStatus(get(GetHandle(), &count, records.data()));
    // On failure, out is left untouched.
    if (status != DkOk)
        return status;
    // The buffer holds 16 records; a larger count from the kernel is not read past its end.
    count = std::min(count, kMaxItems);
    // Items are appended to out, which is not cleared first.
    for (uint32_t index = 0; index < count; ++index)
    {
        const DkContextItemRecord& record = records[index];
        DkContextItem item;
        item.kind = record.kind;
        AssignLocation(item.first, record.first);
        AssignLocation(item.second, record.second);
        // A null text pointer becomes an empty string.
        item.text = record.text ? record.text : "";
        item.number = record.value;
        // Types above 6 become 0: a record type of 9 gives secondKind 0.
        item.secondKind = record.type <= 6 ? record.type : 0;
        out.push_back(std::move(item));
    }
    return DkOk;
}

DkStatus DkContext::Op354(uint32_t a, DkLocation& out) const
{
    const auto op = KernelOp<DkKopFn_Context_Op354>(DkKop_Context_Op354);
    if (!op)
        return DkFailedReported;
    DkLocation record{};
    // Op354 takes a and the record first, and the context handle last.
    const DkStatus status = KernelStatus(op(a, &record, GetHandle()));
    if (status == DkOk)
        AssignLocation(out, record);
    return status;
}

bool DkContext::Op358(uint32_t a, uint32_t b) const
{
    const auto op = KernelOp<DkKopFn_Context_Op358>(DkKop_Context_Op358);
    // The handle also goes last here; a missing operation answers false.
    return op && op(a, b, GetHandle()) != 0;
}

DkStatus DkContext::Op308() const
{
    // Handle 0 fails without a kernel lookup; Op30C below behaves the same.
    if (GetHandle() == 0)
        return DkFailedReported;
    const auto op = KernelOp<DkKopFn_Context_Op308>(DkKop_Context_Op308);
    return op ? KernelStatus(op(GetHandle())) : DkStatus{DkFailedReported};
}

DkStatus DkContext::Op30C() const
{
    if (GetHandle() == 0)
        return DkFailedReported;
    const auto op = KernelOp<DkKopFn_Context_Op30C>(DkKop_Context_Op30C);
    return op ? KernelStatus(op(GetHandle())) : DkStatus{DkFailedReported};
}

DkHandle DkContext::GetMemoryHandle() const
{
    // Handle 0 answers 0 without asking the kernel.
    if (GetHandle() == 0)
        return 0;
    const auto memoryOf = KernelOp<DkKopFn_Context_GetMemory>(DkKop_Context_GetMemory);
    return memoryOf ? memoryOf(GetHandle()) : 0;
}

DkStatus ReadMemoryByHandle(DkHandle memory, const DkLocation& at, uint32_t units, void* buffer,
                            uint32_t widthBits, uint32_t flags)
{
    // Reads go through Memory_Read with a memory handle the caller already holds, so no context
    // handle is needed.
    const auto read = KernelOp<DkKopFn_Memory_Read>(DkKop_Memory_Read);
    if (!read)
        return DkFailedReported;
    const DkLocation record = LocationRecord(at);
    // 0 fills the context slot that AccessMemory fills with a real handle.
    return KernelStatus(read(memory, &record, units, buffer, widthBits, flags, 0));
}

namespace
{

// Every memory operation shares one argument list.
using MemoryOp = int32_t (*)(DkHandle, const DkLocation*, uint32_t, void*, uint32_t, uint32_t, DkHandle);

// Shared body of every context memory member: it checks the context, looks up both operations,
// then calls the access with the context's memory.
DkStatus AccessMemory(DkKernelOp index, DkHandle context, const DkLocation& at, uint32_t units, void* buffer,
                      uint32_t widthBits, uint32_t flags)
{
    // Context 0 fails before any kernel lookup.
    if (context == 0)
        return DkFailedReported;
    const DkLocation record = LocationRecord(at);
    const auto memoryOf = KernelOp<DkKopFn_Context_GetMemory>(DkKop_Context_GetMemory);
    const auto access = KernelOp<MemoryOp>(index);
    if (!memoryOf || !access)
        return DkFailedReported;
    // The memory handle is asked for anew on every access, never cached.
    const DkHandle memory = memoryOf(context);
    // The context handle is passed as the last argument as well as being used to find the memory.
    return KernelStatus(access(memory, &record, units, buffer, widthBits, flags, context));
}

} // namespace

// Each expansion defines the DkContext member and a free twin; the twin builds a fresh borrowed
// current context on every call.
#define DK_CONTEXT_MEMORY(Member, Twin, Index)                                                               \
    DkStatus DkContext::Member(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,       \
                               uint32_t flags) const                                                         \
    {                                                                                                        \
        return AccessMemory(Index, GetHandle(), at, units, buffer, widthBits, flags);                        \
    }                                                                                                        \
    DkStatus Twin(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits, uint32_t flags)    \
    {                                                                                                        \
        return GetCurrentContext().Member(at, units, buffer, widthBits, flags);                              \
    }

// The write member maps to DkKop_Memory_Write8 and takes the same non-const buffer as the reads.
DK_CONTEXT_MEMORY(ReadMemory, CurrentReadMemory, DkKop_Memory_Read)
DK_CONTEXT_MEMORY(ReadMemory16, CurrentReadMemory16, DkKop_Memory_Read16)
DK_CONTEXT_MEMORY(ReadMemory32, CurrentReadMemory32, DkKop_Memory_Read32)
DK_CONTEXT_MEMORY(MemoryAccess32C, CurrentMemoryAccess32C, DkKop_Memory_Access32C)
DK_CONTEXT_MEMORY(WriteMemory, CurrentWriteMemory, DkKop_Memory_Write8)
DK_CONTEXT_MEMORY(MemoryAccess334, CurrentMemoryAccess334, DkKop_Memory_Access334)
DK_CONTEXT_MEMORY(MemoryAccess338, CurrentMemoryAccess338, DkKop_Memory_Access338)
DK_CONTEXT_MEMORY(MemoryAccess33C, CurrentMemoryAccess33C, DkKop_Memory_Access33C)

#undef DK_CONTEXT_MEMORY

DkContext GetCurrentContext()
{
    // Borrowed, so dropping it never frees the kernel's context.
    return DkContext(AskHandle(DkKop_Context_GetCurrent), true);
}

DkContext GetCurrentExecutionContext()
{
    return DkContext(AskHandle(DkKop_Context_GetCurrentExecution), true);
}

DkContext GetStackContext(uint32_t level)
{
    const auto get = KernelOp<DkKopFn_Context_GetStackLevel>(DkKop_Context_GetStackLevel);
    // Borrowed; a missing operation gives handle 0.
    return DkContext(get ? get(level) : 0, true);
}

DkContext GetHandleContext(uint32_t n)
{
    const auto get = KernelOp<DkKopFn_Handle_Op3F0>(DkKop_Handle_Op3F0);
    // Owned, unlike the lookups above: its handle is freed through Context_Free when the Rep is
    // destroyed.
    return DkContext(get ? get(n) : 0, false);
}

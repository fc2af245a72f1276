// Values, expressions, contexts and memory, answered from the image model's stack-level-0
// context over the memory backend. Values, expressions and owned contexts are handles the
// driver must free; the current context is lent.
#include "image/ImExpression.h"
#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/ops/KsArgs.h"

#include <algorithm>
#include <cstring>

namespace
{

// Copies text into a caller's buffer as a NUL-terminated string, cutting it to size - 1
// characters. A 10-character text with size 4 writes 3 characters and a NUL. A null buffer or a
// size of 0 writes nothing, and the early return also keeps size - 1 from wrapping round to the
// largest uint32_t.
void WriteText(const std::string& text, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return;
    // The min leaves one byte for the terminator. With size 1, length is 0 and only the NUL is
    // written.
    const size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Each call asks the target model for a new value handle. The call takes no arguments, so the
// argument list is empty.
DkHandle ValueCreate()
{
    return KsHandle<DkHandle>(DkKop_Value_Create, {}, 0,
                              [](KernelSim& sim) { return sim.Target().CreateValue(); });
}

// Accepts 0, which the driver frees for a value that never got a handle.
void ValueFree(DkHandle value)
{
    KsHandleVoid(DkKop_Value_Free, {KsArg::Int(value)},
                 [&](KernelSim& sim)
                 {
                     // A zero handle returns before the target model or the ownership records are
                     // touched, so no release is recorded for a handle that was never issued.
                     if (value == 0)
                         return;
                     // The model's value goes first. Then the ownership record is released under
                     // the "value" kind, named for the Value_Free op.
                     sim.Target().FreeValue(value);
                     sim.Ownership().ReleaseHandle(value, "value", "Value_Free");
                 });
}

// Gives -1 for an unknown handle and 0 otherwise. Either out pointer may be null. When hostType is
// given it is always set to 0, since the model keeps only the value's own type.
int32_t ValueGetType(DkHandle value, DkHandle* cType, DkHandle* hostType)
{
    return KsHandle<int32_t>(DkKop_Value_GetType,
                             {KsArg::Int(value), KsArg::Ptr(cType), KsArg::Ptr(hostType)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const ImValue* found = sim.Target().Value(value);
                                 if (!found)
                                     return -1;
                                 if (cType)
                                     *cType = found->type;
                                 if (hostType)
                                     *hostType = 0;
                                 return 0;
                             });
}

// Gives 1 and fills out only for a known value that lies somewhere in the target. A null out, an
// unknown handle and a value with no location all give 0, so 0 does not say which of these
// happened.
int32_t ValueGetLocation(DkHandle value, DkLocation* out)
{
    return KsHandle<int32_t>(DkKop_Value_GetLocation, {KsArg::Int(value), KsArg::Ptr(out)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImValue* found = sim.Target().Value(value);
                                 if (!found || !found->hasLocation || !out)
                                     return 0;
                                 out->zone = found->location.zone;
                                 out->address = found->location.address;
                                 return 1;
                             });
}

// The driver's buffer holds 512 bytes; the kernel is given no size.
int32_t ValueToString(DkHandle value, char* buffer)
{
    // Formats the value in the natural format of the current context. It gives 0 for an unknown
    // handle or a failed format, and 1 once the text is written.
    return KsHandle<int32_t>(DkKop_Value_ToString, {KsArg::Int(value), KsArg::Ptr(buffer)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImValue* found = sim.Target().Value(value);
                                 std::string text;
                                 std::string error;
                                 if (!found ||
                                     !sim.Target().Context().Format(*found, ImFormat::Natural, text, error))
                                     return 0;
                                 // The call carries no buffer size, so the 512-byte size from the
                                 // comment above is fixed here: at most 511 characters plus the
                                 // NUL are written.
                                 WriteText(text, buffer, 512);
                                 return 1;
                             });
}

// Gives 1 only when both handles name values and the current context judges them equal. Any
// unknown handle gives 0. The context argument is not consulted; the comparison always uses the
// model's one context.
int32_t ValueCompare(DkHandle value, DkHandle other, DkHandle context)
{
    return KsHandle<int32_t>(DkKop_Value_Compare, {KsArg::Int(value), KsArg::Int(other), KsArg::Int(context)},
                             0,
                             [&](KernelSim& sim)
                             {
                                 const ImValue* a = sim.Target().Value(value);
                                 const ImValue* b = sim.Target().Value(other);
                                 return a && b && sim.Target().Context().Equal(*a, *b) ? 1 : 0;
                             });
}

// The conversion's own rules decide what counts as an integer. out is optional: a successful
// conversion gives 1 even when out is null, and a failed one leaves *out as it was.
int32_t ValueGetInteger(DkHandle value, int64_t* out)
{
    return KsHandle<int32_t>(DkKop_Value_GetInteger, {KsArg::Int(value), KsArg::Ptr(out)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImValue* found = sim.Target().Value(value);
                                 int64_t integer = 0;
                                 std::string error;
                                 if (!found || !sim.Target().Context().ToInteger(*found, integer, error))
                                     return 0;
                                 if (out)
                                     *out = integer;
                                 return 1;
                             });
}

// Converts the value's contents to a location through ToLocation, which is not the place where the
// value itself lies (that comes from ValueGetLocation). out is optional, and on failure it is left
// as it was.
int32_t ValueGetLocationValue(DkHandle value, DkLocation* out)
{
    return KsHandle<int32_t>(DkKop_Value_GetLocationValue, {KsArg::Int(value), KsArg::Ptr(out)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImValue* found = sim.Target().Value(value);
                                 // Zero-initialised so that no indeterminate field is ever copied
                                 // out.
                                 DkLocation location{};
                                 std::string error;
                                 if (!found || !sim.Target().Context().ToLocation(*found, location, error))
                                     return 0;
                                 if (out)
                                 {
                                     out->zone = location.zone;
                                     out->address = location.address;
                                 }
                                 return 1;
                             });
}

// Formats 1..6 pick a radix; 0 and 7 read the value in its own form.
int32_t ValueFormat(DkHandle value, uint32_t format, uint8_t flag, DkHandle context, char** text)
{
    // Gives 0 with a new text on success, and -1 for an unknown value, a null text pointer or a
    // failed format. flag and context are not used.
    return KsHandle<int32_t>(
        DkKop_Value_Format,
        {KsArg::Int(value), KsArg::Int(format), KsArg::Int(flag), KsArg::Int(context), KsArg::Ptr(text)}, -1,
        [&](KernelSim& sim)
        {
            const ImValue* found = sim.Target().Value(value);
            std::string formatted;
            std::string error;
            // Formats 1 to 6 are cast straight to ImFormat, so those enumerators must keep the
            // numbers 1 to 6. Any other number, such as 0, 7 or 9, falls back to Natural.
            const ImFormat as =
                format >= 1 && format <= 6 ? static_cast<ImFormat>(format) : ImFormat::Natural;
            if (!found || !text || !sim.Target().Context().Format(*found, as, formatted, error))
                return -1;
            *text = sim.Ownership().IssueText(formatted);
            return 0;
        });
}

// Replaces the whole value with an 8-byte integer, signed as long long or unsigned as unsigned
// long long. Any earlier type or location is dropped. Gives -1 only for an unknown handle.
int32_t SetInteger(KernelSim& sim, DkHandle value, uint64_t bits, bool isSigned)
{
    ImValue* target = sim.Target().Value(value);
    if (!target)
        return -1;
    ImTypeTable& types = sim.Target().Types();
    *target = ImValue::FromInteger(isSigned ? types.LongLong() : types.UnsignedLongLong(), bits, 8);
    return 0;
}

int32_t ValueSetSigned(DkHandle value, uint32_t low, uint32_t high)
{
    // Joins the two halves as high << 32 | low. With high 1 and low 2 this gives 0x100000002,
    // which is 4294967298. Widening to uint64_t before the shift is needed, because shifting a
    // 32-bit value by 32 is undefined.
    return KsHandle<int32_t>(
        DkKop_Value_SetSigned, {KsArg::Int(value), KsArg::Int(low), KsArg::Int(high)}, -1,
        [&](KernelSim& sim) { return SetInteger(sim, value, uint64_t{high} << 32 | low, true); });
}

int32_t ValueSetUnsigned(DkHandle value, uint32_t low, uint32_t high)
{
    // Joins the halves the same way as ValueSetSigned, but stores them under the unsigned 64-bit
    // type. The bits are the same and only the type differs.
    return KsHandle<int32_t>(
        DkKop_Value_SetUnsigned, {KsArg::Int(value), KsArg::Int(low), KsArg::Int(high)}, -1,
        [&](KernelSim& sim) { return SetInteger(sim, value, uint64_t{high} << 32 | low, false); });
}

// --- expressions

void ExpressionFree(DkHandle expression)
{
    // Frees the model's expression and then releases its ownership record under the "expression"
    // kind. Unlike ValueFree, there is no early return for handle 0.
    KsHandleVoid(DkKop_Expression_Free, {KsArg::Int(expression)},
                 [&](KernelSim& sim)
                 {
                     sim.Target().FreeExpression(expression);
                     sim.Ownership().ReleaseHandle(expression, "expression", "Expression_Free");
                 });
}

int32_t ExpressionParse(const char* text, DkHandle* expression, DkHandle context, uint8_t flag,
                        char* errorBuffer, uint32_t errorBufferSize)
{
    // Writes the error buffer whatever the outcome, so even a successful parse overwrites it with
    // the parse's error text. A null text skips parsing and gives -1. A null expression pointer
    // gives -1 and the parsed tree is thrown away. context and flag are not used.
    return KsHandle<int32_t>(DkKop_Expression_Parse,
                             {KsArg::Str(text), KsArg::Ptr(expression), KsArg::Int(context), KsArg::Int(flag),
                              KsArg::Ptr(errorBuffer), KsArg::Int(errorBufferSize)},
                             -1,
                             [&](KernelSim& sim)
                             {
                                 std::string error;
                                 std::unique_ptr<ImExpression> parsed =
                                     text ? ImExpression::Parse(text, sim.Target().Image(), error) : nullptr;
                                 WriteText(error, errorBuffer, errorBufferSize);
                                 if (!parsed || !expression)
                                     return -1;
                                 *expression = sim.Target().AddExpression(std::move(parsed));
                                 return 0;
                             });
}

int32_t ExpressionEvaluate(DkHandle expression, DkHandle value, DkHandle context, uint32_t flags,
                           char* errorBuffer, uint32_t errorBufferSize)
{
    // Checks come in order: the expression and value handles first, then the context, then
    // evaluation. The result goes into a temporary and is copied into the target only on success,
    // so a failed evaluation leaves the value unchanged. The context handle is only checked;
    // evaluation always runs in the model's current context.
    return KsHandle<int32_t>(DkKop_Expression_Evaluate,
                             {KsArg::Int(expression), KsArg::Int(value), KsArg::Int(context),
                              KsArg::Int(flags), KsArg::Ptr(errorBuffer), KsArg::Int(errorBufferSize)},
                             -1,
                             [&](KernelSim& sim)
                             {
                                 const ImExpression* parsed = sim.Target().Expression(expression);
                                 ImValue* target = sim.Target().Value(value);
                                 std::string error;
                                 ImValue result;
                                 if (!parsed || !target)
                                     error = "no such expression or value";
                                 else if (!sim.Target().IsContext(context))
                                     error = "no such context";
                                 else if (parsed->Evaluate(sim.Target().Context(), result, error))
                                 {
                                     *target = result;
                                     // Clears the caller's error buffer on success so that no
                                     // earlier message is left in it.
                                     WriteText("", errorBuffer, errorBufferSize);
                                     return 0;
                                 }
                                 WriteText(error, errorBuffer, errorBufferSize);
                                 return -1;
                             });
}

int32_t ExpressionCheck(const char* text, uint8_t flag)
{
    // Parses only to see whether the text is valid. The parsed tree is a temporary and is
    // destroyed at the end of the expression. Gives 0 when the text parses and -1 for a null or
    // unparsable text. flag is not used.
    return KsHandle<int32_t>(DkKop_Expression_Op2BC, {KsArg::Str(text), KsArg::Int(flag)}, -1,
                             [&](KernelSim& sim)
                             {
                                 std::string error;
                                 return text && ImExpression::Parse(text, sim.Target().Image(), error) ? 0
                                                                                                       : -1;
                             });
}

// --- contexts

DkHandle ContextCreate(uint32_t clientId, void* remapper)
{
    // clientId is not used. The remapper pointer is kept with the new context, and MemoryAccess
    // later fetches it through RemapperOf to send reads and writes to it.
    return KsHandle<DkHandle>(DkKop_Context_Create, {KsArg::Int(clientId), KsArg::Ptr(remapper)}, 0,
                              [&](KernelSim& sim) { return sim.Target().CreateContext(remapper); });
}

void ContextFree(DkHandle context)
{
    // Frees the model's context and then releases its ownership record under the "context" kind.
    KsHandleVoid(DkKop_Context_Free, {KsArg::Int(context)},
                 [&](KernelSim& sim)
                 {
                     sim.Target().FreeContext(context);
                     sim.Ownership().ReleaseHandle(context, "context", "Context_Free");
                 });
}

int32_t ContextEqual(DkHandle context, DkHandle other)
{
    // Compares handle numbers only. Two separately created contexts are unequal even though both
    // stand for the same level-0 frame.
    return KsHandle<int32_t>(DkKop_Context_Equal, {KsArg::Int(context), KsArg::Int(other)}, 0,
                             [&](KernelSim&) { return context == other ? 1 : 0; });
}

int32_t ContextGetExecLocation(DkHandle context, DkLocation* out)
{
    // Gives -1 for a null out, a handle that is not a context, or a frame with no execution
    // location. Whatever the handle, the location is read from the model's single context.
    return KsHandle<int32_t>(DkKop_Context_GetExecLocation, {KsArg::Int(context), KsArg::Ptr(out)}, -1,
                             [&](KernelSim& sim)
                             {
                                 if (!out || !sim.Target().IsContext(context))
                                     return -1;
                                 const std::optional<DkLocation> pc = sim.Target().Context().ExecLocation();
                                 if (!pc)
                                     return -1;
                                 out->zone = pc->zone;
                                 out->address = pc->address;
                                 return 0;
                             });
}

int32_t ContextSetExecLocation(DkHandle context, const DkLocation* location)
{
    // The && chain stops early, so a null location is never dereferenced and an unknown context
    // never reaches SetExecLocation. Gives 0 only when the set succeeds.
    return KsHandle<int32_t>(DkKop_Context_SetExecLocation, {KsArg::Int(context), Loc(location)}, -1,
                             [&](KernelSim& sim)
                             {
                                 return location && sim.Target().IsContext(context) &&
                                                sim.Target().Context().SetExecLocation(*location)
                                            ? 0
                                            : -1;
                             });
}

// The model keeps no frames above level 0.
DkHandle ContextGetCallerContext(DkHandle context)
{
    // Always 0, because no frame lies above level 0.
    return KsHandle<DkHandle>(DkKop_Context_GetCallerContext, {KsArg::Int(context)}, 0,
                              [](KernelSim&) -> DkHandle { return 0; });
}

template <DkKernelOp Index> DkHandle ContextFunction(DkHandle context)
{
    // Serves both GetActualFunction and GetFunction. The template argument only picks the op id,
    // so both ops give the same function id from the current context, or 0 for a handle that is
    // not a context.
    return KsHandle<DkHandle>(Index, {KsArg::Int(context)}, 0,
                              [&](KernelSim& sim) -> DkHandle {
                                  return sim.Target().IsContext(context) ? sim.Target().Context().Function()
                                                                         : 0;
                              });
}

template <DkKernelOp Index, bool Parameters> int32_t ContextVariables(DkHandle context, DkHandle** symbols)
{
    // Gives the number of parameters or locals of the current function, with *symbols pointing to
    // an issued array. *symbols is cleared before the other checks, so every 0 result after a
    // non-null symbols leaves it null and issues no array.
    return KsHandle<int32_t>(Index, {KsArg::Int(context), KsArg::Ptr(symbols)}, 0,
                             [&](KernelSim& sim)
                             {
                                 if (!symbols)
                                     return 0;
                                 *symbols = nullptr;
                                 const ImImage* image = sim.Target().Image();
                                 if (!image || !sim.Target().IsContext(context))
                                     return 0;
                                 const ImSymbolId function = sim.Target().Context().Function();
                                 const std::vector<ImSymbolId> found =
                                     Parameters ? image->Parameters(function) : image->Locals(function);
                                 if (found.empty())
                                     return 0;
                                 // The array is sized from the count: 3 locals ask for 3 *
                                 // sizeof(DkHandle) bytes and the call gives 3. std::copy turns
                                 // each ImSymbolId into a DkHandle.
                                 auto* array = static_cast<DkHandle*>(sim.Ownership().IssueArray(
                                     found.size() * sizeof(DkHandle), "symbol array"));
                                 std::copy(found.begin(), found.end(), array);
                                 *symbols = array;
                                 return static_cast<int32_t>(found.size());
                             });
}

DkHandle ContextGetStepPoint(DkHandle context)
{
    // A statement id of 0 means the PC is in no statement, and then no step point is issued.
    return KsHandle<DkHandle>(DkKop_Context_GetStepPoint, {KsArg::Int(context)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  if (!sim.Target().IsContext(context))
                                      return 0;
                                  const ImStatementId statement = sim.Target().Context().Statement();
                                  return statement ? sim.Target().IssueStatement(statement, false) : 0;
                              });
}

// One range: the statement the PC is in, from its start to the end of its line.
int32_t ContextGetSourceRanges(DkHandle context, uint32_t* positionCount, DkSourcePositionRecord** positions)
{
    // Fills two records, the start and the end position of the statement holding the PC, and gives
    // 1 for that one range. positionCount is set to 2. Each record's file name is issued as its
    // own text. Gives 0 for any null out pointer, no image, an unknown context or no statement.
    return KsHandle<int32_t>(
        DkKop_Context_GetSourceRanges,
        {KsArg::Int(context), KsArg::Ptr(positionCount), KsArg::Ptr(positions)}, 0,
        [&](KernelSim& sim)
        {
            const ImImage* image = sim.Target().Image();
            if (!positionCount || !positions || !image || !sim.Target().IsContext(context))
                return 0;
            const ImStatement* statement = image->Statement(sim.Target().Context().Statement());
            if (!statement)
                return 0;
            auto* records = static_cast<DkSourcePositionRecord*>(
                sim.Ownership().IssueArray(2 * sizeof(DkSourcePositionRecord), "source ranges"));
            records[0] = {statement->position.line, statement->position.column,
                          sim.Ownership().IssueText(statement->position.file)};
            records[1] = {statement->endPosition.line, statement->endPosition.column,
                          sim.Ownership().IssueText(statement->endPosition.file)};
            *positionCount = 2;
            *positions = records;
            return 1;
        });
}

void ContextFreeSourceRanges(DkSourcePositionRecord* positions)
{
    // Releases the array under the same "source ranges" kind used to issue it, so only arrays from
    // ContextGetSourceRanges match.
    KsHandleVoid(DkKop_Context_FreeSourceRanges, {KsArg::Ptr(positions)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseArray(positions, "source ranges", "Context_FreeSourceRanges"); });
}

template <DkKernelOp Index> DkHandle BorrowedContext()
{
    // Gives the model's fixed current-context handle. It is not issued through the ownership
    // records, which is what makes it lent and not owned.
    return KsHandle<DkHandle>(Index, {}, 0, [](KernelSim&) { return KsTargetModel::kCurrentContext; });
}

DkHandle ContextGetStackLevel(uint32_t level)
{
    // Only level 0 exists, and it maps to the lent current context. Any deeper level gives 0.
    return KsHandle<DkHandle>(DkKop_Context_GetStackLevel, {KsArg::Int(level)}, 0,
                              [&](KernelSim&) -> DkHandle
                              { return level == 0 ? KsTargetModel::kCurrentContext : 0; });
}

int32_t ContextIsValid(DkHandle context)
{
    return KsHandle<int32_t>(DkKop_Context_IsValid, {KsArg::Int(context)}, 0,
                             [&](KernelSim& sim) { return sim.Target().IsContext(context) ? 1 : 0; });
}

// Always reports core 0.
uint32_t ContextGetCore(DkHandle context)
{
    return KsHandle<uint32_t>(DkKop_Context_GetCore, {KsArg::Int(context)}, 0, [](KernelSim&) { return 0u; });
}

// A context's memory handle is the context itself.
DkHandle ContextGetMemory(DkHandle context)
{
    // Gives the context's own handle back as its memory handle, or 0 for a non-context.
    // MemoryAccess counts on this when it requires memory == context.
    return KsHandle<DkHandle>(DkKop_Context_GetMemory, {KsArg::Int(context)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              { return sim.Target().IsContext(context) ? context : 0; });
}

int32_t ContextOp350(DkHandle context, uint32_t* count, DkContextItemRecord* items)
{
    // Gives -1 for a null count or an unknown context. Otherwise count is set to whatever
    // WriteContextItems reports writing into items, and the call gives 0.
    return KsHandle<int32_t>(DkKop_Context_Op350, {KsArg::Int(context), KsArg::Ptr(count), KsArg::Ptr(items)},
                             -1,
                             [&](KernelSim& sim)
                             {
                                 if (!count || !sim.Target().IsContext(context))
                                     return -1;
                                 *count = sim.Target().WriteContextItems(items);
                                 return 0;
                             });
}

template <DkKernelOp Index, bool Write>
int32_t MemoryAccess(DkHandle memory, const DkLocation* location, uint32_t unitCount, void* buffer,
                     uint32_t widthBits, uint32_t flags, DkHandle context)
{
    // One template serves all eight memory ops, and Write picks the direction. The order is: check
    // the arguments, then a remapper if the context has one, then the attached host, then the
    // model frame. A 12-bit width is rejected because it is not whole bytes.
    return KsHandle<int32_t>(
        Index,
        {KsArg::Int(memory), Loc(location), KsArg::Int(unitCount), KsArg::Ptr(buffer), KsArg::Int(widthBits),
         KsArg::Int(flags), KsArg::Int(context)},
        -1,
        [&](KernelSim& sim) -> int32_t
        {
            // A caller that names no context reads through the memory handle alone: in this
            // kernel a context's memory handle is the context's own handle.
            if (context == 0)
                context = memory;
            // After the default above, memory must equal context. So a memory handle works only
            // with its own context, and a zero memory handle always fails.
            if (!location || !buffer || memory == 0 || memory != context ||
                !sim.Target().IsContext(context) || widthBits % 8 != 0)
                return -1;
            // A remapped context's memory is whatever its remapper says it is.
            if (void* remapper = sim.Target().RemapperOf(context))
            {
                // The remapper path is handed unitCount and flags but not widthBits, so the
                // remapper decides the unit size. Without a callback table the access fails with
                // -1.
                const PluginCallbackTable* callbacks = sim.Model().Callbacks();
                if (!callbacks)
                    return -1;
                return Write ? callbacks->RemapperWriteMemory(remapper, location, unitCount, buffer, flags)
                             : callbacks->RemapperReadMemory(remapper, location, unitCount, buffer, flags);
            }
            // Widening to size_t before multiplying keeps large requests from wrapping in 32 bits.
            // For example, 4 units of 32 bits give 16 bytes.
            const size_t bytes = size_t{unitCount} * (widthBits / 8);
            // A driven target answers with the driver's own result (10 while it cannot now).
            if (sim.Host().Attached())
                return Write ? sim.Host().WriteMemory(*location, buffer, bytes)
                             : sim.Host().ReadMemory(*location, buffer, bytes);
            // The model frame reports success as a bool, which becomes 0 or -1 here. flags are not
            // passed on past the remapper path.
            const ImContext& frame = sim.Target().Context();
            const bool done =
                Write ? frame.Write(*location, buffer, bytes) : frame.Read(*location, buffer, bytes);
            return done ? 0 : -1;
        });
}

// --- the rest of a value's and a context's operations

// True when the value reads as a non-zero integer: a condition that holds.
int32_t ValueOp24C(DkHandle value)
{
    // A value that cannot be read as an integer counts the same as 0, so an unreadable condition
    // gives 0 and not an error.
    return KsHandle<int32_t>(
        DkKop_Value_Op24C, {KsArg::Int(value)}, 0,
        [&](KernelSim& sim)
        {
            const ImValue* found = sim.Target().Value(value);
            int64_t integer = 0;
            std::string error;
            return found && sim.Target().Context().ToInteger(*found, integer, error) && integer != 0 ? 1 : 0;
        });
}

int32_t ValueOp250(DkHandle value)
{
    // Always gives 0, whatever the value.
    return KsHandle<int32_t>(DkKop_Value_Op250, {KsArg::Int(value)}, 0, [](KernelSim&) { return 0; });
}

// Stores a copy of the other value's contents (read now) into this value.
int32_t ValueOp25C(DkHandle value, DkHandle other, DkHandle context)
{
    // Load reads the source's bytes now. The target becomes an immediate value of the source's
    // type holding those bytes, with no location, so later changes at the source's location do not
    // reach it. The context argument is not used.
    return KsHandle<int32_t>(
        DkKop_Value_Op25C, {KsArg::Int(value), KsArg::Int(other), KsArg::Int(context)}, -1,
        [&](KernelSim& sim)
        {
            ImValue* target = sim.Target().Value(value);
            const ImValue* source = sim.Target().Value(other);
            std::vector<uint8_t> bytes;
            std::string error;
            if (!target || !source || !sim.Target().Context().Load(*source, bytes, error))
                return -1;
            *target = ImValue::Immediate(source->type, bytes.data(), bytes.size());
            return 0;
        });
}

DkHandle ValueCreateFrom(DkHandle object)
{
    // object is not used. Like ValueCreate, each call gives a new empty value.
    return KsHandle<DkHandle>(DkKop_Value_CreateFrom, {KsArg::Int(object)}, 0,
                              [](KernelSim& sim) { return sim.Target().CreateValue(); });
}

DkHandle KernelCreate294()
{
    // Issues a bare handle in the ownership records under the "kernel object" kind, with no target
    // state behind it. KernelFree298 releases it under the same kind.
    return KsHandle<DkHandle>(DkKop_Kernel_Create294, {}, 0,
                              [](KernelSim& sim) { return sim.Ownership().IssueHandle("kernel object"); });
}

void KernelFree298(DkHandle handle)
{
    KsHandleVoid(DkKop_Kernel_Free298, {KsArg::Int(handle)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseHandle(handle, "kernel object", "Kernel_Free298"); });
}

int32_t ContextGetInfoLocation(DkHandle context, DkLocation* out)
{
    // Gives the same execution location as ContextGetExecLocation, but the unknown-context case
    // flows through an empty optional. Gives -1 for a null out or no location.
    return KsHandle<int32_t>(DkKop_Context_GetInfoLocation, {KsArg::Int(context), KsArg::Ptr(out)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<DkLocation> pc =
                                     sim.Target().IsContext(context) ? sim.Target().Context().ExecLocation()
                                                                     : std::nullopt;
                                 if (!out || !pc)
                                     return -1;
                                 out->zone = pc->zone;
                                 out->address = pc->address;
                                 return 0;
                             });
}

template <DkKernelOp Index> int32_t ContextCheck(DkHandle context)
{
    // Serves Op308 and Op30C: 0 for a known context and -1 otherwise, which is the reverse of
    // ContextOp570's 1 or 0.
    return KsHandle<int32_t>(Index, {KsArg::Int(context)}, -1,
                             [&](KernelSim& sim) { return sim.Target().IsContext(context) ? 0 : -1; });
}

int32_t ContextOp570(DkHandle context)
{
    return KsHandle<int32_t>(DkKop_Context_Op570, {KsArg::Int(context)}, 0,
                             [&](KernelSim& sim) { return sim.Target().IsContext(context) ? 1 : 0; });
}

// An owned context of the one frame the model has, whatever the handle number.
DkHandle HandleContext(uint32_t n)
{
    // Every call creates a new owned context with no remapper, whatever n is. The driver must free
    // it with ContextFree.
    return KsHandle<DkHandle>(DkKop_Handle_Op3F0, {KsArg::Int(n)}, 0,
                              [](KernelSim& sim) { return sim.Target().CreateContext(nullptr); });
}

// Kinds pass through; the text is the value's in the format asked for.
int32_t ValueFormat2(DkHandle value, uint32_t kind, uint32_t format, uint8_t flag, DkHandle context,
                     char** text)
{
    // Works like ValueFormat: formats 1 to 6 map to ImFormat and others to Natural. kind, flag and
    // context are not used.
    return KsHandle<int32_t>(
        DkKop_Value_Format2,
        {KsArg::Int(value), KsArg::Int(kind), KsArg::Int(format), KsArg::Int(flag), KsArg::Int(context),
         KsArg::Ptr(text)},
        -1,
        [&](KernelSim& sim)
        {
            const ImValue* found = sim.Target().Value(value);
            std::string formatted;
            std::string error;
            const ImFormat as =
                format >= 1 && format <= 6 ? static_cast<ImFormat>(format) : ImFormat::Natural;
            if (!found || !text || !sim.Target().Context().Format(*found, as, formatted, error))
                return -1;
            *text = sim.Ownership().IssueText(formatted);
            return 0;
        });
}

// Parses the text as an expression and assigns its value where this value lies; a value
// that lies nowhere becomes the text itself.
int32_t ValueAssignText(DkHandle value, const char* text)
{
    // A value with no location takes the text as it is, unparsed, so "1+2" is stored as the text
    // "1+2". A located value parses the text, evaluates it in the current context and hands the
    // result to Assign. A null handle or null text reaches the second path and gives -1.
    return KsHandle<int32_t>(DkKop_Value_AssignText, {KsArg::Int(value), KsArg::Str(text)}, -1,
                             [&](KernelSim& sim)
                             {
                                 ImValue* target = sim.Target().Value(value);
                                 // A value with no place in the target takes the text as a string.
                                 if (target && text && !target->hasLocation)
                                 {
                                     *target = ImValue::Text(text);
                                     return 0;
                                 }
                                 std::string error;
                                 const std::unique_ptr<ImExpression> parsed =
                                     text ? ImExpression::Parse(text, sim.Target().Image(), error) : nullptr;
                                 ImValue source;
                                 if (!target || !parsed ||
                                     !parsed->Evaluate(sim.Target().Context(), source, error))
                                     return -1;
                                 return sim.Target().Context().Assign(*target, source, error) ? 0 : -1;
                             });
}

} // namespace

void KsRegisterValueOps(KsOpRegistry& registry);

void KsRegisterValueOps(KsOpRegistry& registry)
{
    // Each KS_OP binds a registry op name to the function that answers it. The templated entries
    // bind one body to several op ids.
    KS_OP(registry, Value_Create, ValueCreate);
    KS_OP(registry, Value_Op24C, ValueOp24C);
    KS_OP(registry, Value_Format2, ValueFormat2);
    KS_OP(registry, Value_AssignText, ValueAssignText);
    KS_OP(registry, Value_Op250, ValueOp250);
    KS_OP(registry, Value_Op25C, ValueOp25C);
    KS_OP(registry, Value_CreateFrom, ValueCreateFrom);
    KS_OP(registry, Kernel_Create294, KernelCreate294);
    KS_OP(registry, Kernel_Free298, KernelFree298);
    KS_OP(registry, Context_GetInfoLocation, ContextGetInfoLocation);
    KS_OP(registry, Context_Op308, ContextCheck<DkKop_Context_Op308>);
    KS_OP(registry, Context_Op30C, ContextCheck<DkKop_Context_Op30C>);
    KS_OP(registry, Context_Op570, ContextOp570);
    KS_OP(registry, Handle_Op3F0, HandleContext);
    KS_OP(registry, Value_Free, ValueFree);
    KS_OP(registry, Value_GetType, ValueGetType);
    KS_OP(registry, Value_GetLocation, ValueGetLocation);
    KS_OP(registry, Value_ToString, ValueToString);
    KS_OP(registry, Value_Compare, ValueCompare);
    KS_OP(registry, Value_GetInteger, ValueGetInteger);
    KS_OP(registry, Value_GetLocationValue, ValueGetLocationValue);
    KS_OP(registry, Value_Format, ValueFormat);
    KS_OP(registry, Value_SetSigned, ValueSetSigned);
    KS_OP(registry, Value_SetUnsigned, ValueSetUnsigned);
    KS_OP(registry, Expression_Free, ExpressionFree);
    KS_OP(registry, Expression_Parse, ExpressionParse);
    KS_OP(registry, Expression_Evaluate, ExpressionEvaluate);
    KS_OP(registry, Expression_Op2BC, ExpressionCheck);
    KS_OP(registry, Context_Create, ContextCreate);
    KS_OP(registry, Context_Free, ContextFree);
    KS_OP(registry, Context_Equal, ContextEqual);
    KS_OP(registry, Context_GetExecLocation, ContextGetExecLocation);
    KS_OP(registry, Context_SetExecLocation, ContextSetExecLocation);
    KS_OP(registry, Context_GetCallerContext, ContextGetCallerContext);
    KS_OP(registry, Context_GetSourceRanges, ContextGetSourceRanges);
    KS_OP(registry, Context_GetStepPoint, ContextGetStepPoint);
    KS_OP(registry, Context_FreeSourceRanges, ContextFreeSourceRanges);
    KS_OP(registry, Context_GetActualFunction, ContextFunction<DkKop_Context_GetActualFunction>);
    KS_OP(registry, Context_GetFunction, ContextFunction<DkKop_Context_GetFunction>);
    KS_OP(registry, Context_GetParameters, (ContextVariables<DkKop_Context_GetParameters, true>));
    KS_OP(registry, Context_GetLocals, (ContextVariables<DkKop_Context_GetLocals, false>));
    KS_OP(registry, Context_GetCurrent, BorrowedContext<DkKop_Context_GetCurrent>);
    KS_OP(registry, Context_GetCurrentExecution, BorrowedContext<DkKop_Context_GetCurrentExecution>);
    KS_OP(registry, Context_GetStackLevel, ContextGetStackLevel);
    KS_OP(registry, Context_IsValid, ContextIsValid);
    KS_OP(registry, Context_GetCore, ContextGetCore);
    KS_OP(registry, Context_GetMemory, ContextGetMemory);
    KS_OP(registry, Context_Op350, ContextOp350);
    // All eight memory ops share MemoryAccess. Only Write8 and Access33C write; the other six
    // read.
    KS_OP(registry, Memory_Read, (MemoryAccess<DkKop_Memory_Read, false>));
    KS_OP(registry, Memory_Read16, (MemoryAccess<DkKop_Memory_Read16, false>));
    KS_OP(registry, Memory_Read32, (MemoryAccess<DkKop_Memory_Read32, false>));
    KS_OP(registry, Memory_Access32C, (MemoryAccess<DkKop_Memory_Access32C, false>));
    KS_OP(registry, Memory_Write8, (MemoryAccess<DkKop_Memory_Write8, true>));
    KS_OP(registry, Memory_Access334, (MemoryAccess<DkKop_Memory_Access334, false>));
    KS_OP(registry, Memory_Access338, (MemoryAccess<DkKop_Memory_Access338, false>));
    KS_OP(registry, Memory_Access33C, (MemoryAccess<DkKop_Memory_Access33C, true>));
}

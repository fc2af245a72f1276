/*
 * Implements the macro functions that create breakpoints from macro arguments, clear them, and ask
 * the user yes/no questions. Each function reads its arguments as strings through Text, which
 * throws a DkStatus of -1 when an argument is missing. It then checks any keyword arguments, fills
 * a descriptor, and passes it to CreateMacroBreakpoint. That function finds the category by key,
 * lets the category build the breakpoint, enables it and remembers its id. Every result reaches
 * the macro as an integer: a breakpoint id, 0 when nothing was made, or 1/0 for a dialog answer.
 */
#include "breakpoints/DbpMacroFunctions.h"

#include "breakpoints/DbpBreakpointCategory.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "mfc/DfDialogs.h"
#include "runtime/DbuMessages.h"

namespace Dbp
{

namespace
{

// Returned, or thrown by Text, for any argument a macro function rejects; 0 is the success status
// these functions return.
constexpr DkStatus kMacroFailed = -1;

// A null array or an index at or past count throws rather than returning, so callers need no count
// check of their own: with count 2, index 2 throws kMacroFailed.
std::string Text(uint32_t count, DkMacroValue* arguments, uint32_t index)
{
    if (!arguments || index >= count)
        throw DkStatus{kMacroFailed};
    return DkMacroValue::GetString(arguments[index]);
}

// Argument 0 is the caption and argument 1 the text; kind picks the button set, and the dialog's
// result code is returned unchanged.
int Ask(uint32_t count, DkMacroValue* arguments, int kind)
{
    // Both strings are read before the dialog opens, so a missing argument throws and no box
    // appears.
    const std::string caption = Text(count, arguments, 0);
    const std::string text = Text(count, arguments, 1);
    return DfMessageBox(text.c_str(), caption.c_str(), DfIconQuestion, kind, nullptr);
}

} // namespace

UserBreakpoint* NewBreakpointFromDescriptor(const std::string& categoryKey, const BpDescriptor& descriptor)
{
    // The registry's entry is cast to BreakpointCategoryBase; an unknown key or an entry of
    // another type yields null, and no breakpoint is made.
    auto* category = dynamic_cast<BreakpointCategoryBase*>(FindBreakpointCategory(categoryKey));
    return category ? category->CreateFromDescriptor(descriptor) : nullptr;
}

uint32_t CreateMacroBreakpoint(const std::string& categoryKey, const BpDescriptor& descriptor)
{
    UserBreakpoint* breakpoint = NewBreakpointFromDescriptor(categoryKey, descriptor);
    // SetEnabled runs only on a created breakpoint; if enabling fails, 0 is returned and the id is
    // not remembered.
    if (!breakpoint || !breakpoint->SetEnabled(true))
        return 0;
    const uint32_t id = breakpoint->GetId();
    RememberMacroBreakpointId(id);
    return id;
}

// All five arguments are read before either keyword is checked, so a missing argument throws
// before a bad keyword can return kMacroFailed.
DkStatus SetLogBreakMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    LogDescriptor descriptor;
    descriptor.location = Text(count, arguments, 0);
    descriptor.message = Text(count, arguments, 1);
    const std::string messageType = Text(count, arguments, 2);
    descriptor.condition = Text(count, arguments, 3);
    const std::string conditionType = Text(count, arguments, 4);
    // The words are compared exactly: "text" is not "TEXT".
    if (messageType == "ARGS")
        descriptor.messageIsArguments = true;
    else if (messageType == "TEXT")
        descriptor.messageIsArguments = false;
    else
        return kMacroFailed;
    // TRUE is stored as true and CHANGED as false in conditionType; any other word, lowercase
    // included, fails.
    if (conditionType == "TRUE")
        descriptor.conditionType = true;
    else if (conditionType == "CHANGED")
        descriptor.conditionType = false;
    else
        return kMacroFailed;
    // The status is 0 even when the id is 0, so a macro learns of a failed creation only from the
    // result value.
    result.SetInteger(CreateMacroBreakpoint("zel_std_breakpoint_log", descriptor));
    return 0;
}

// The count is checked here because GetIntegerOrThrow reads arguments[0] directly, not through
// Text.
DkStatus ClearBreakMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!arguments || count < 1)
        return kMacroFailed;
    const int64_t id = DkMacroValue::GetIntegerOrThrow(arguments[0]);
    // 0 is what CreateMacroBreakpoint returns when nothing was made, so it names no breakpoint and
    // is rejected.
    if (id == 0)
        return kMacroFailed;
    ClearMacroBreakpoint(static_cast<uint32_t>(id));
    result.SetInteger(0);
    return 0;
}

namespace
{

// Shared by trace start and stop. Only the location is read, so arguments after the first are
// ignored.
DkStatus SetTraceBreak(const char* categoryKey, uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    LocOnlyDescriptor descriptor;
    descriptor.location = Text(count, arguments, 0);
    result.SetInteger(CreateMacroBreakpoint(categoryKey, descriptor));
    return 0;
}

// Every argument is read and checked before anything is logged or created.
DkStatus SetDataLogBreak(const char* categoryKey, uint32_t count, DkMacroValue* arguments,
                         DkMacroValue& result)
{
    // The count is checked up front, so a fourth argument fails instead of being silently dropped.
    if (count < 2 || count > 3)
        return kMacroFailed;
    DataLogDescriptor descriptor;
    descriptor.location = Text(count, arguments, 0);
    const std::string access = Text(count, arguments, 1);
    // The third argument is read only when present; an empty third argument logs nothing.
    const std::string unused = count == 3 ? Text(count, arguments, 2) : std::string();
    // Compared exactly: "rw" is not an access.
    if (access == "RW" || access == "WR")
        descriptor.access = 0;
    else if (access == "R")
        descriptor.access = 1;
    else if (access == "W")
        descriptor.access = 2;
    else
        return kMacroFailed;
    if (!unused.empty())
        LogMessageF("The third parameter in __setDataLogBreak macro is not used in this driver and will be "
                    "ignored.");
    result.SetInteger(CreateMacroBreakpoint(categoryKey, descriptor));
    return 0;
}

} // namespace

DkStatus MacroSetTraceStartBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    return SetTraceBreak("zel_std_breakpoint_trace_start", count, arguments, result);
}

DkStatus MacroSetTraceStopBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    return SetTraceBreak("zel_std_breakpoint_trace_stop", count, arguments, result);
}

// The three data log macros differ only in category key, which decides the largest size the
// breakpoint logs.
DkStatus MacroSetDataLogBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    return SetDataLogBreak("zel_std_breakpoint_data_log", count, arguments, result);
}

DkStatus MacroSetDataLogSmallBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    return SetDataLogBreak("zel_std_breakpoint_data_log_small", count, arguments, result);
}

DkStatus MacroSetDataLogTinyBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    return SetDataLogBreak("zel_std_breakpoint_data_log_tiny", count, arguments, result);
}

DkStatus MessageBoxYesNoMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    // 1 only when Yes was pressed; every other answer gives 0.
    result.SetInteger(Ask(count, arguments, DfKindYesNo) == DfMsgResult::Yes ? 1 : 0);
    return 0;
}

DkStatus MessageBoxYesCancelMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    // 1 only for Ok; Cancel or a closed box gives 0.
    result.SetInteger(Ask(count, arguments, DfKindOkCancel) == DfMsgResult::Ok ? 1 : 0);
    return 0;
}

} // namespace Dbp

/*
 * Forwards host requests to the callback table the driver registered, and gives a fixed failure
 * answer when no table is registered: -1, 0, false, empty text or no call. Ule values cross as
 * handles. IssueUle gives each one a kernel-owned handle stored in the interaction model, and the
 * breakpoint methods take back, release and drop such handles once the driver has answered. Texts
 * come back through a zeroed buffer of 1024 bytes whose last byte is forced to zero. GetTaskList
 * copies the driver's task array and returns it to the driver through FreeTaskList.
 */
#include "kernel/KsDriverInteraction.h"

#include "kernel/KernelSim.h"
#include "kernel/KsProblems.h"
#include "kernel/ops/KsUleResolution.h"

#include <vector>

namespace
{

using KsOwnedKind::kUleKind;

} // namespace

const PluginCallbackTable* KsDriverInteraction::Table() const
{
    // Each method below checks this table for null before it calls an entry.
    return sim_.Driver().Table();
}

DkHandle KsDriverInteraction::IssueUle(const KsUle& ule)
{
    // The handle is issued under kUleKind and the Ule is stored under it, so Ule(handle) finds it
    // until DropUle. Who releases the handle depends on the caller.
    const DkHandle handle = sim_.Ownership().IssueHandle(kUleKind);
    sim_.Interaction().PutUle(handle, ule);
    return handle;
}

int32_t KsDriverInteraction::ExecBreak(void* executor, uint32_t argument)
{
    const PluginCallbackTable* table = Table();
    // Without a table, -1 is the result that ReachLocation and FinishPendingCommand pass on.
    return table ? table->ExecBreak(executor, argument) : -1;
}

int32_t KsDriverInteraction::ExecFirstCompletion(void* executor, uint32_t argument)
{
    const PluginCallbackTable* table = Table();
    return table ? table->ExecFirstCompletion(executor, argument) : -1;
}

int32_t KsDriverInteraction::ExecSecondCompletion(void* executor, uint32_t argument)
{
    const PluginCallbackTable* table = Table();
    return table ? table->ExecSecondCompletion(executor, argument) : -1;
}

std::vector<int32_t> KsDriverInteraction::ReachLocation(uint32_t core, const DkLocation& location)
{
    std::vector<int32_t> results;
    // The core is marked not running before any receiver is called.
    sim_.Interaction().SetRunning(core, false);
    // Only breakpoints that match both zone and address fire, each with its id as the argument.
    // Example: two kernel breakpoints at the location give two results in the model's order; none
    // gives an empty vector.
    for (const KsKernelBreakpoint& breakpoint : sim_.Interaction().KernelBreakpoints())
        if (breakpoint.location.zone == location.zone && breakpoint.location.address == location.address)
            results.push_back(ExecBreak(breakpoint.receiver, breakpoint.id));
    return results;
}

std::optional<int32_t> KsDriverInteraction::FinishPendingCommand(uint32_t core)
{
    const std::optional<KsInteractionModel::PendingCommand> command =
        sim_.Interaction().TakePendingCommand(core);
    if (!command)
        return std::nullopt;
    // Any pending entry other than DkCb_ExecFirstCompletion goes to the second completion, with
    // the core number as the argument.
    return command->entry == DkCb_ExecFirstCompletion ? ExecFirstCompletion(command->executor, core)
                                                      : ExecSecondCompletion(command->executor, core);
}

void KsDriverInteraction::RegisterMacroFunctions()
{
    if (const PluginCallbackTable* table = Table())
        table->RegisterMacroFunctions();
}

void KsDriverInteraction::UnregisterMacroFunctions()
{
    if (const PluginCallbackTable* table = Table())
        table->UnregisterMacroFunctions();
}

KsMacroOutcome KsDriverInteraction::CallMacroFunction(const std::string& name,
                                                      const std::vector<KsValue>& arguments)
{
    KsMacroOutcome outcome;
    outcome.name = name;
    const std::optional<KsMacroFunction> function = sim_.Interaction().MacroFunction(name);
    const PluginCallbackTable* table = Table();
    // An unknown name or a missing table fails before any argument handle is issued, so the driver
    // has nothing to free.
    if (!function || !table)
    {
        outcome.status = -1;
        return outcome;
    }
    // The handles become the driver's: it releases each with Value_Free.
    std::vector<DkHandle> handles;
    for (const KsValue& argument : arguments)
        handles.push_back(sim_.Target().IssueValue(KsToImValue(sim_, argument)));
    const uint32_t callId = sim_.Interaction().NextCallId();
    // The driver's 32-bit answer is narrowed to 16 bits for the status.
    outcome.status = static_cast<int16_t>(table->CallMacroFunction(
        static_cast<uint32_t>(handles.size()), handles.empty() ? nullptr : handles.data(),
        static_cast<const DkMacroFunctionRecord*>(function->record), callId));
    // The result is taken by the call id the driver was given, after the call has returned.
    outcome.result = sim_.Interaction().TakeMacroResult(callId);
    return outcome;
}

int32_t KsDriverInteraction::GetTaskList(std::vector<uint32_t>& tasks)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return -1;
    // count is preset to 0xFFFFFFFF, so an entry that leaves it unset and gives no array is
    // reported instead of being read as an empty list.
    uint32_t count = 0xFFFFFFFF;
    uint32_t* array = nullptr;
    const int32_t status = table->GetTaskList(&count, &array);
    tasks.clear();
    // Only the low 16 bits decide failure. On failure the list stays empty and FreeTaskList is not
    // called.
    if (static_cast<int16_t>(status) != 0)
        return status;
    if (count > 0 && !array)
        KsProblems::Report("entry GetTaskList answered a count without an array");
    else if (array)
        tasks.assign(array, array + count);
    // After any success the array goes back to the driver, even when it is null or was reported,
    // once its contents are copied.
    table->FreeTaskList(array);
    return status;
}

uint32_t KsDriverInteraction::GetCurrentTask()
{
    const PluginCallbackTable* table = Table();
    return table ? table->GetCurrentTask() : 0;
}

bool KsDriverInteraction::IsCurrentTask(uint32_t task)
{
    const PluginCallbackTable* table = Table();
    return table && table->IsCurrentTask(task) != 0;
}

void* KsDriverInteraction::GetTaskContext(uint32_t task)
{
    const PluginCallbackTable* table = Table();
    return table ? table->GetTaskContext(task) : nullptr;
}

void KsDriverInteraction::FreeTaskContext(void* taskContext)
{
    if (const PluginCallbackTable* table = Table())
        table->FreeTaskContext(taskContext);
}

uint32_t KsDriverInteraction::TaskContextValue(void* taskContext)
{
    const PluginCallbackTable* table = Table();
    return table ? table->TaskContextValue(taskContext) : 0;
}

int32_t KsDriverInteraction::TaskContextLocation(uint32_t value, DkLocation& out, void* taskContext)
{
    const PluginCallbackTable* table = Table();
    return table ? table->TaskContextLocation(value, &out, taskContext) : -1;
}

bool KsDriverInteraction::TaskContextTest(uint32_t first, uint32_t second, void* taskContext)
{
    const PluginCallbackTable* table = Table();
    return table && table->TaskContextTest(first, second, taskContext) != 0;
}

namespace
{

// A text the driver writes into the kernel's buffer.
template <typename Fill> std::string TextFromBuffer(Fill fill)
{
    // The zeroed buffer makes a driver that writes nothing yield an empty string. Forcing the last
    // byte to zero cuts an unterminated text at 1023 characters.
    std::vector<char> buffer(1024, '\0');
    fill(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.back() = '\0';
    return buffer.data();
}

} // namespace

std::string KsDriverInteraction::CategoryName(void* category)
{
    const PluginCallbackTable* table = Table();
    const auto name = table ? table->CategoryGetName : nullptr;
    // A table without this entry gives an empty name and makes no call.
    return name ? TextFromBuffer([&](char* buffer, uint32_t size) { name(category, buffer, size); }) : "";
}

std::string KsDriverInteraction::CategoryDisplayName(void* category)
{
    const PluginCallbackTable* table = Table();
    const auto name = table ? table->CategoryGetDisplayName : nullptr;
    return name ? TextFromBuffer([&](char* buffer, uint32_t size) { name(category, buffer, size); }) : "";
}

bool KsDriverInteraction::CategoryAcceptsAccessType(void* category, uint16_t accessType)
{
    const PluginCallbackTable* table = Table();
    return table && table->CategoryAcceptsAccessType(category, accessType) != 0;
}

DkHandle KsDriverInteraction::CategoryCreateBreakpointAt(void* category, const KsUle& ule,
                                                         uint16_t accessType)
{
    const PluginCallbackTable* table = Table();
    // IssueUle runs only after the table check, so a missing table issues no handle.
    return table ? table->CategoryCreateBreakpointAt(category, IssueUle(ule), accessType) : 0;
}

DkHandle KsDriverInteraction::CategoryCreateBreakpoint(void* category)
{
    const PluginCallbackTable* table = Table();
    return table ? table->CategoryCreateBreakpoint(category) : 0;
}

bool KsDriverInteraction::CategoryDeleteBreakpoint(void* category, void* breakpoint)
{
    const PluginCallbackTable* table = Table();
    return table && table->CategoryDeleteBreakpoint(category, breakpoint) != 0;
}

bool KsDriverInteraction::CategoryEditBreakpoint(void* category, void* breakpoint)
{
    const PluginCallbackTable* table = Table();
    return table && table->CategoryEditBreakpoint(category, breakpoint) != 0;
}

std::string KsDriverInteraction::CategoryMarkIcon(void* category)
{
    const PluginCallbackTable* table = Table();
    const char* icon = table ? table->CategoryGetMarkIcon(category) : nullptr;
    // The driver's text is copied into a string at once, and a null answer becomes empty.
    return icon ? icon : "";
}

std::string KsDriverInteraction::CategoryDisabledMarkIcon(void* category)
{
    const PluginCallbackTable* table = Table();
    const char* icon = table ? table->CategoryGetDisabledMarkIcon(category) : nullptr;
    return icon ? icon : "";
}

std::optional<KsUle> KsDriverInteraction::BreakpointGetUle(void* breakpoint)
{
    const PluginCallbackTable* table = Table();
    const DkHandle handle = table ? table->BreakpointGetUle(breakpoint) : 0;
    // Zero means the driver handed out no Ule, so nothing is released.
    if (handle == 0)
        return std::nullopt;
    // The Ule is copied out before its handle is released and dropped. An unknown handle is
    // reported, then still released and dropped, and nullopt is returned.
    std::optional<KsUle> ule = sim_.Interaction().Ule(handle);
    if (!ule)
        KsProblems::Report("entry BreakpointGetUle answered a handle the kernel never issued");
    sim_.Ownership().ReleaseHandle(handle, kUleKind, "the host, after BreakpointGetUle");
    sim_.Interaction().DropUle(handle);
    return ule;
}

void KsDriverInteraction::BreakpointSetUle(void* breakpoint, const KsUle& ule)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return;
    // The handle is issued under the kernel's ownership before the driver sees it.
    const DkHandle handle = IssueUle(ule);
    table->BreakpointSetUle(breakpoint, handle);
    // A breakpoint without a location expression leaves the handle with the kernel.
    if (sim_.Interaction().Ule(handle))
    {
        // Release and drop go together, as in BreakpointGetUle, so the model keeps no entry for a
        // handle that is no longer owned.
        sim_.Ownership().ReleaseHandle(handle, kUleKind, "the host, after BreakpointSetUle");
        sim_.Interaction().DropUle(handle);
    }
}

bool KsDriverInteraction::BreakpointIsEnabled(void* breakpoint)
{
    const PluginCallbackTable* table = Table();
    return table && table->BreakpointIsEnabled(breakpoint) != 0;
}

bool KsDriverInteraction::BreakpointEnable(void* breakpoint, uint32_t flag)
{
    const PluginCallbackTable* table = Table();
    return table && table->BreakpointEnable(breakpoint, flag) != 0;
}

uint32_t KsDriverInteraction::BreakpointGetAccessType(void* breakpoint)
{
    const PluginCallbackTable* table = Table();
    return table ? table->BreakpointGetAccessType(breakpoint) : 0;
}

std::string KsDriverInteraction::BreakpointText(void* breakpoint, bool longForm)
{
    const PluginCallbackTable* table = Table();
    if (!table || !table->BreakpointGetText)
        return {};
    // longForm is passed to the entry as 1 or 0. A table without BreakpointGetText gives an empty
    // string.
    return TextFromBuffer([&](char* buffer, uint32_t size)
                          { table->BreakpointGetText(breakpoint, buffer, size, longForm ? 1 : 0); });
}

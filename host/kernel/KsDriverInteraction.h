#pragma once
// The host's side of running the target and of what the driver contributes to it: it calls
// the driver's callback entries for execution (8 to 10), macro functions (17 to 19), tasks
// (20 to 24, 43 to 48), breakpoint categories and user breakpoints (25 to 39) the way the host
// does, and keeps the kernel's share of what crosses (location expressions it hands over or
// receives, task lists it must give back).
#include "abi/DkLocation.h"
#include "abi/PluginCallbackTable.h"
#include "kernel/model/KsInteractionModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KernelSim;

class KsDriverInteraction
{
public:
    explicit KsDriverInteraction(KernelSim& sim) : sim_(sim) {}

    int32_t ExecBreak(void* executor, uint32_t argument);
    int32_t ExecFirstCompletion(void* executor, uint32_t argument);
    int32_t ExecSecondCompletion(void* executor, uint32_t argument);
    // The target reached a location: every kernel breakpoint there fires (entry 8 with its id)
    // and the core stops. Answers the kernel result of each receiver, in breakpoint order.
    std::vector<int32_t> ReachLocation(uint32_t core, const DkLocation& location);
    // Finishes the step or stop command pending on a core: its executor hears of it through
    // entry 9 (steps) or 10 (stops). Nothing when no command is pending.
    std::optional<int32_t> FinishPendingCommand(uint32_t core);

    void RegisterMacroFunctions();
    void UnregisterMacroFunctions();
    // Calls a registered function with values the stand-in makes for the arguments (released
    // by the driver) and takes the result the driver stored.
    KsMacroOutcome CallMacroFunction(const std::string& name, const std::vector<KsValue>& arguments);

    // Task entries; the list comes back through entry 21.
    int32_t GetTaskList(std::vector<uint32_t>& tasks);
    uint32_t GetCurrentTask();
    bool IsCurrentTask(uint32_t task);
    void* GetTaskContext(uint32_t task);
    void FreeTaskContext(void* taskContext);
    uint32_t TaskContextValue(void* taskContext);
    int32_t TaskContextLocation(uint32_t value, DkLocation& out, void* taskContext);
    bool TaskContextTest(uint32_t first, uint32_t second, void* taskContext);

    // Category entries.
    // The category's id ("EMUL_CODE") and the name a user reads.
    std::string CategoryName(void* category);
    std::string CategoryDisplayName(void* category);
    bool CategoryAcceptsAccessType(void* category, uint16_t accessType);
    // The expression is handed to the driver as a new handle, which the driver frees.
    DkHandle CategoryCreateBreakpointAt(void* category, const KsUle& ule, uint16_t accessType);
    DkHandle CategoryCreateBreakpoint(void* category);
    bool CategoryDeleteBreakpoint(void* category, void* breakpoint);
    bool CategoryEditBreakpoint(void* category, void* breakpoint);
    std::string CategoryMarkIcon(void* category);
    std::string CategoryDisabledMarkIcon(void* category);

    // Breakpoint entries. GetUle takes over the handle the driver hands out and frees it.
    std::optional<KsUle> BreakpointGetUle(void* breakpoint);
    void BreakpointSetUle(void* breakpoint, const KsUle& ule);
    bool BreakpointIsEnabled(void* breakpoint);
    bool BreakpointEnable(void* breakpoint, uint32_t flag);
    uint32_t BreakpointGetAccessType(void* breakpoint);
    // The breakpoint's description, short or long, as the breakpoint window shows it.
    std::string BreakpointText(void* breakpoint, bool longForm);

private:
    const PluginCallbackTable* Table() const;
    DkHandle IssueUle(const KsUle& ule);
    KernelSim& sim_;
};

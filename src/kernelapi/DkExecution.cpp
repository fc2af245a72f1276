/*
 * Issues execution commands and core queries to the kernel, each through a KernelOp lookup with a
 * neutral answer when the operation is missing. Commands that take no core find one through
 * CurrentCore, which asks for the current execution context on every call and falls back to core
 * 0. Stepping and stop commands pass DefaultExecutor as the kernel's callback target.
 * StopAllCoresAndWait combines StopCore, GetCoreCount and IsCoreRunning into a stop-then-poll
 * loop.
 */
#include "kernelapi/DkExecution.h"

#include "kernelapi/DkExecutor.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <chrono>
#include <thread>

namespace
{

// The core of the kernel's current execution context (borrowed: not freed).
uint32_t CurrentCore()
{
    // A missing operation and an absent current context both give 0, so commands then act on core
    // 0.
    const auto current = KernelOp<DkKopFn_Context_GetCurrentExecution>(DkKop_Context_GetCurrentExecution);
    const auto core = KernelOp<DkKopFn_Context_GetCore>(DkKop_Context_GetCore);
    if (!current || !core)
        return 0;
    const DkHandle context = current();
    return context ? core(context) : 0;
}

// The kernel receives the core, the caller's flag, the client id and DefaultExecutor, in that
// order.
template <typename Fn> DkStatus StepCurrent(DkKernelOp index, uint8_t flag)
{
    const auto step = KernelOp<Fn>(index);
    if (!step)
        return DkFailedReported;
    return KernelStatus(step(CurrentCore(), flag, KernelClientId,
                             static_cast<DkExecutionCallbackTarget*>(&DefaultExecutor())));
}

// The core is explicit so that StopCore can pass any core, not only the current one.
template <typename Fn> DkStatus InstructionCurrent(DkKernelOp index, uint32_t core)
{
    const auto step = KernelOp<Fn>(index);
    if (!step)
        return DkFailedReported;
    return KernelStatus(
        step(core, KernelClientId, static_cast<DkExecutionCallbackTarget*>(&DefaultExecutor())));
}

bool AnyCoreRunning()
{
    return IsCoreRunning(-1);
}

} // namespace

DkStatus Go()
{
    // The core is resolved at call time, so Go follows whatever context the kernel currently
    // reports.
    return GoCore(CurrentCore());
}

DkStatus GoCore(uint32_t core)
{
    const auto go = KernelOp<DkKopFn_Exec_Go>(DkKop_Exec_Go);
    return go ? KernelStatus(go(core)) : DkStatus{DkFailedReported};
}

DkStatus Step(uint8_t flag)
{
    return StepCurrent<DkKopFn_Exec_Step>(DkKop_Exec_Step, flag);
}

DkStatus StepOver(uint8_t flag)
{
    return StepCurrent<DkKopFn_Exec_StepOver>(DkKop_Exec_StepOver, flag);
}

DkStatus NextStatement(uint8_t flag)
{
    return StepCurrent<DkKopFn_Exec_NextStatement>(DkKop_Exec_NextStatement, flag);
}

DkStatus StepOut(uint8_t flag)
{
    return StepCurrent<DkKopFn_Exec_StepOut>(DkKop_Exec_StepOut, flag);
}

DkStatus InstructionStep()
{
    return InstructionCurrent<DkKopFn_Exec_InstructionStep>(DkKop_Exec_InstructionStep, CurrentCore());
}

DkStatus InstructionStepOver()
{
    return InstructionCurrent<DkKopFn_Exec_InstructionStepOver>(DkKop_Exec_InstructionStepOver,
                                                                CurrentCore());
}

DkStatus StopCurrentCore()
{
    return StopCore(CurrentCore());
}

DkStatus StopCore(uint32_t core)
{
    return InstructionCurrent<DkKopFn_Exec_Stop>(DkKop_Exec_Stop, core);
}

DkStatus GoToLocation(const DkLocation& location)
{
    // A single location becomes a one-element list for GoToLocations.
    return GoToLocations({location});
}

DkStatus GoToLocations(const std::vector<DkLocation>& locations)
{
    const auto goTo = KernelOp<DkKopFn_Exec_GoToLocations>(DkKop_Exec_GoToLocations);
    if (!goTo)
        return DkFailedReported;
    std::vector<DkLocation> records;
    records.reserve(locations.size());
    for (const DkLocation& location : locations)
        records.push_back({location.zone, 0, location.address});
    // An empty vector is sent as a count of 0.
    return KernelStatus(goTo(CurrentCore(), static_cast<uint32_t>(records.size()), records.data()));
}

DkStatus GoToSource(uint32_t line, uint32_t column, const std::string& file)
{
    const auto goTo = KernelOp<DkKopFn_Exec_GoToSource>(DkKop_Exec_GoToSource);
    if (!goTo)
        return DkFailedReported;
    // The record points into file's buffer; it is built and used only within this call.
    const DkSourcePositionRecord position{line, column, file.c_str()};
    return KernelStatus(goTo(CurrentCore(), &position));
}

DkStatus StopSync()
{
    const auto stop = KernelOp<DkKopFn_Exec_StopSync>(DkKop_Exec_StopSync);
    // StopSync always passes 0 to the kernel.
    return stop ? KernelStatus(stop(0)) : DkStatus{DkFailedReported};
}

bool IsCoreRunning(int32_t core)
{
    const auto running = KernelOp<DkKopFn_Exec_IsRunning>(DkKop_Exec_IsRunning);
    return running && running(core) != 0;
}

bool IsExecutionContextValid()
{
    const auto current = KernelOp<DkKopFn_Context_GetCurrentExecution>(DkKop_Context_GetCurrentExecution);
    const auto valid = KernelOp<DkKopFn_Context_IsValid>(DkKop_Context_IsValid);
    if (!current || !valid)
        return false;
    const DkHandle context = current();
    // A context handle of 0 is reported invalid without asking the kernel.
    return context && valid(context) != 0;
}

uint32_t GetCoreCount()
{
    const auto count = KernelOp<DkKopFn_Exec_GetCoreCount>(DkKop_Exec_GetCoreCount);
    return count ? static_cast<uint32_t>(count()) : 0;
}

uint32_t GetCoreState(uint32_t core)
{
    const auto state = KernelOp<DkKopFn_Exec_GetCoreState>(DkKop_Exec_GetCoreState);
    // A missing operation gives 3, as does any out-of-range answer: -1 or 4 both become 3.
    const int32_t answer = state ? state(core) : 3;
    return answer >= 0 && answer <= 2 ? static_cast<uint32_t>(answer) : 3;
}

void GetCoreName(uint32_t core, std::string& name)
{
    const auto get = KernelOp<DkKopFn_Exec_GetCoreName>(DkKop_Exec_GetCoreName);
    // The buffer starts zeroed, so a missing operation gives an empty name.
    char buffer[64] = {};
    if (get)
        get(core, buffer, sizeof buffer);
    // Forcing the last byte to NUL caps the name at 63 characters.
    buffer[sizeof buffer - 1] = '\0';
    name = buffer;
}

uint64_t GetCycleCounter()
{
    const auto read = KernelOp<DkKopFn_Exec_GetCycleCounter>(DkKop_Exec_GetCycleCounter);
    // The counter stays 0 if the operation is missing or does not write it.
    uint64_t count = 0;
    if (read)
        read(&count);
    return count;
}

uint64_t CallExecOp94()
{
    const auto op = KernelOp<DkKopFn_Exec_Op94>(DkKop_Exec_Op94);
    return op ? op() : 0;
}

bool CallExecOp9C(uint32_t core)
{
    const auto op = KernelOp<DkKopFn_Exec_Op9C>(DkKop_Exec_Op9C);
    return op && op(core) != 0;
}

bool CallExecOpA4(uint32_t core)
{
    const auto op = KernelOp<DkKopFn_Exec_OpA4>(DkKop_Exec_OpA4);
    return op && op(core) != 0;
}

DkStatus CallExecOp90(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const auto op = KernelOp<DkKopFn_Exec_Op90>(DkKop_Exec_Op90);
    return op ? KernelStatus(op(a, b, c, d)) : DkStatus{DkFailedReported};
}

DkStatus CallExecOpA8(uint32_t a, uint32_t b)
{
    const auto op = KernelOp<DkKopFn_Exec_OpA8>(DkKop_Exec_OpA8);
    // The arguments are passed as b then a.
    return op ? KernelStatus(op(b, a)) : DkStatus{DkFailedReported};
}

DkStatus StopAllCoresAndWait(int32_t milliseconds)
{
    // The count is asked again after every stop: stopping one core may change what the kernel
    // reports.
    for (uint32_t core = 0; core < GetCoreCount(); ++core)
        StopCore(core);
    // When no core runs after the stop requests, the function returns without sleeping.
    if (AnyCoreRunning())
    {
        int32_t left = milliseconds;
        // The loop sleeps at least once: with 250 ms, left goes 250, 150, 50, -50, giving three
        // sleeps and 300 ms in all; 0 or a negative value still sleeps 100 ms once.
        do
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            left -= 100;
        } while (AnyCoreRunning() && left > 0);
    }
    // The stop results are ignored; the answer is decided only by whether any core still runs.
    return AnyCoreRunning() ? DkFailedReported : DkOk;
}

DkStatus StopAllCoresWithin(int32_t seconds)
{
    // Seconds become milliseconds: 2 gives 2000.
    return StopAllCoresAndWait(seconds * 1000);
}

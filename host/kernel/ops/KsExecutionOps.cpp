// Running, stepping and stopping cores, and kernel breakpoints.
//
// On its own the stand-in only marks cores running or stopped, and step and stop commands stay
// pending until the host finishes them (KsDriverInteraction::FinishPendingCommand), which
// reports the completion to the command's executor. With a driver attached, go and step become
// DbTargetGo and DbTargetStep on the host's execution thread, a stop becomes DbTargetStop, and
// a command's executor hears of its completion once the execution thread is done with it. Every
// kind of step is one instruction step there: the stand-in does not step by statement.
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/KsSessionNotifications.h"

#include <cstring>

namespace
{

bool ValidCore(KernelSim& sim, uint32_t core)
{
    // Valid cores are numbered 0 to CoreCount - 1.
    return core < sim.Interaction().CoreCount();
}

// The attached driver's host, or null when the stand-in runs on its own.
KsDriverHost* Driven(KernelSim& sim)
{
    return sim.Host().Attached() ? &sim.Host() : nullptr;
}

// A job that tells the executor of a command that it completed, through `entry`.
KsDriverHost::Job Completion(KernelSim& sim, void* executor, uint16_t entry, uint32_t core)
{
    // The job captures `sim` by reference, so it must run while the simulator lives. `entry` picks
    // which of the executor's two completion callbacks it calls.
    return [&sim, executor, entry, core]
    {
        KsDriverInteraction host(sim);
        if (entry == DkCb_ExecFirstCompletion)
            host.ExecFirstCompletion(executor, core);
        else
            host.ExecSecondCompletion(executor, core);
    };
}

// A driven go with kernel breakpoints in the target has ended: the driver's objects that follow
// the run (a flash loader's waiter) hear that the target stopped.
void NotifyStopAtKernelBreakpoints(KernelSim& sim)
{
    // A single TargetStopped notification is sent however many breakpoints are in the target. None
    // is sent when none are.
    for (const KsKernelBreakpoint& breakpoint : sim.Interaction().KernelBreakpoints())
        if (breakpoint.inTarget)
        {
            sim.Driver().Notify(KsNotifyTargetStopped);
            return;
        }
}

int32_t Go(uint32_t core)
{
    return KsHandle<int32_t>(DkKop_Exec_Go, {KsArg::Int(core)}, -1,
                             [&](KernelSim& sim) -> int32_t
                             {
                                 if (!ValidCore(sim, core))
                                     return -1;
                                 if (KsDriverHost* host = Driven(sim))
                                     return host->Go([&sim] { NotifyStopAtKernelBreakpoints(sim); });
                                 // On its own the core simply stays marked running until Stop,
                                 // StopSync or the test changes it.
                                 sim.Interaction().SetRunning(core, true);
                                 return 0;
                             });
}

// Steps leave the core stopped and report to the executor when the host finishes them.
int32_t StepCommand(DkKernelOp index, uint32_t core, uint8_t flag, uint32_t clientId, void* executor)
{
    return KsHandle<int32_t>(
        index, {KsArg::Int(core), KsArg::Int(flag), KsArg::Int(clientId), KsArg::Ptr(executor)}, -1,
        [&](KernelSim& sim) -> int32_t
        {
            // The flag is only recorded. All four step kinds behave the same and need the
            // registered client id.
            if (!ValidCore(sim, core) || clientId != sim.Model().AssignedClientId())
                return -1;
            if (KsDriverHost* host = Driven(sim))
                return host->Step(Completion(sim, executor, DkCb_ExecFirstCompletion, core));
            sim.Interaction().SetPendingCommand(core, {executor, DkCb_ExecFirstCompletion});
            return 0;
        });
}

int32_t Step(uint32_t core, uint8_t flag, uint32_t clientId, void* executor)
{
    return StepCommand(DkKop_Exec_Step, core, flag, clientId, executor);
}
int32_t StepOver(uint32_t core, uint8_t flag, uint32_t clientId, void* executor)
{
    return StepCommand(DkKop_Exec_StepOver, core, flag, clientId, executor);
}
int32_t NextStatement(uint32_t core, uint8_t flag, uint32_t clientId, void* executor)
{
    return StepCommand(DkKop_Exec_NextStatement, core, flag, clientId, executor);
}
int32_t StepOut(uint32_t core, uint8_t flag, uint32_t clientId, void* executor)
{
    return StepCommand(DkKop_Exec_StepOut, core, flag, clientId, executor);
}

// This is the same as StepCommand but without a flag argument.
int32_t InstructionStepCommand(DkKernelOp index, uint32_t core, uint32_t clientId, void* executor)
{
    return KsHandle<int32_t>(
        index, {KsArg::Int(core), KsArg::Int(clientId), KsArg::Ptr(executor)}, -1,
        [&](KernelSim& sim) -> int32_t
        {
            if (!ValidCore(sim, core) || clientId != sim.Model().AssignedClientId())
                return -1;
            if (KsDriverHost* host = Driven(sim))
                return host->Step(Completion(sim, executor, DkCb_ExecFirstCompletion, core));
            sim.Interaction().SetPendingCommand(core, {executor, DkCb_ExecFirstCompletion});
            return 0;
        });
}

int32_t InstructionStep(uint32_t core, uint32_t clientId, void* executor)
{
    return InstructionStepCommand(DkKop_Exec_InstructionStep, core, clientId, executor);
}
int32_t InstructionStepOver(uint32_t core, uint32_t clientId, void* executor)
{
    return InstructionStepCommand(DkKop_Exec_InstructionStepOver, core, clientId, executor);
}

int32_t GoToLocations(uint32_t core, uint32_t count, const DkLocation* locations)
{
    return KsHandle<int32_t>(
        DkKop_Exec_GoToLocations, {KsArg::Int(core), KsArg::Int(count), KsArg::Ptr(locations)}, -1,
        [&](KernelSim& sim)
        {
            // Running to a location needs breakpoints in the target, which the stand-in does
            // not place through a driver.
            if (!ValidCore(sim, core) || (count > 0 && !locations) || Driven(sim))
                return -1;
            // The locations are copied, so the caller's array need not outlive the call.
            sim.Interaction().SetGoToTargets(std::vector<DkLocation>(locations, locations + count));
            sim.Interaction().SetRunning(core, true);
            return 0;
        });
}

int32_t GoToSource(uint32_t core, const DkSourcePositionRecord* position)
{
    return KsHandle<int32_t>(DkKop_Exec_GoToSource, {KsArg::Int(core), KsArg::Ptr(position)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // The position is only checked for null; its contents are not
                                 // used.
                                 if (!ValidCore(sim, core) || !position || Driven(sim))
                                     return -1;
                                 sim.Interaction().SetRunning(core, true);
                                 return 0;
                             });
}

// A core stops at once unless the test made it hang; the stop is reported to the executor when
// the host finishes the command. A driven core is asked to stop with DbTargetStop, and its
// executor hears of it after the go that runs has returned.
int32_t Stop(uint32_t core, uint32_t clientId, void* executor)
{
    return KsHandle<int32_t>(
        DkKop_Exec_Stop, {KsArg::Int(core), KsArg::Int(clientId), KsArg::Ptr(executor)}, -1,
        [&](KernelSim& sim) -> int32_t
        {
            if (!ValidCore(sim, core) || clientId != sim.Model().AssignedClientId())
                return -1;
            if (KsDriverHost* host = Driven(sim))
            {
                // The host's stop result is answered as is. The completion is posted anyway, using
                // the second completion entry.
                const int16_t stopped = host->Stop();
                host->Post(Completion(sim, executor, DkCb_ExecSecondCompletion, core));
                return stopped;
            }
            // A core the test made refuse to stop stays running, but the pending command is still
            // stored so the host can finish it later.
            if (!sim.Interaction().StopRefused(core))
                sim.Interaction().SetRunning(core, false);
            sim.Interaction().SetPendingCommand(core, {executor, DkCb_ExecSecondCompletion});
            return 0;
        });
}

int32_t StopSync(uint32_t argument)
{
    // The argument is only recorded. A driven target gets one host stop and no completion is
    // posted.
    return KsHandle<int32_t>(DkKop_Exec_StopSync, {KsArg::Int(argument)}, -1,
                             [&](KernelSim& sim) -> int32_t
                             {
                                 if (KsDriverHost* host = Driven(sim))
                                     return host->Stop();
                                 // Every core that does not refuse is marked stopped.
                                 for (uint32_t core = 0; core < sim.Interaction().CoreCount(); ++core)
                                     if (!sim.Interaction().StopRefused(core))
                                         sim.Interaction().SetRunning(core, false);
                                 return 0;
                             });
}

int32_t GetCoreCount()
{
    return KsHandle<int32_t>(DkKop_Exec_GetCoreCount, {}, 0,
                             [](KernelSim& sim)
                             { return static_cast<int32_t>(sim.Interaction().CoreCount()); });
}

// 0 stopped, 1 running; a core that does not exist answers 3.
int32_t GetCoreState(uint32_t core)
{
    return KsHandle<int32_t>(DkKop_Exec_GetCoreState, {KsArg::Int(core)}, 3,
                             [&](KernelSim& sim)
                             {
                                 if (!ValidCore(sim, core))
                                     return 3;
                                 // Driven targets have one run state for the whole host, so every
                                 // valid core answers the same.
                                 if (KsDriverHost* host = Driven(sim))
                                     return host->Running() ? 1 : 0;
                                 return sim.Interaction().IsRunning(static_cast<int32_t>(core)) ? 1 : 0;
                             });
}

void GetCoreName(uint32_t core, char* buffer, uint32_t bufferSize)
{
    KsHandleVoid(DkKop_Exec_GetCoreName, {KsArg::Int(core), KsArg::Ptr(buffer), KsArg::Int(bufferSize)},
                 [&](KernelSim& sim)
                 {
                     // A zero size writes nothing, not even a terminator.
                     if (!buffer || bufferSize == 0)
                         return;
                     const std::string name = sim.Interaction().CoreName(core);
                     // The name is cut to leave room for the zero. For example, "Core0" with size
                     // 4 gives "Cor".
                     const size_t length = std::min<size_t>(name.size(), bufferSize - 1);
                     std::memcpy(buffer, name.data(), length);
                     buffer[length] = '\0';
                 });
}

int32_t IsRunning(int32_t coreOrAny)
{
    return KsHandle<int32_t>(DkKop_Exec_IsRunning, {KsArg::Int(coreOrAny)}, 0,
                             [&](KernelSim& sim)
                             {
                                 // Driven, -1 asks about any core. Any other value must be a valid
                                 // core, and negative values other than -1 turn into huge unsigned
                                 // numbers, which answer 0.
                                 if (KsDriverHost* host = Driven(sim))
                                     return host->Running() &&
                                                    (coreOrAny == -1 ||
                                                     ValidCore(sim, static_cast<uint32_t>(coreOrAny)))
                                                ? 1
                                                : 0;
                                 return sim.Interaction().IsRunning(coreOrAny) ? 1 : 0;
                             });
}

int32_t GetCycleCounter(uint64_t* count)
{
    return KsHandle<int32_t>(DkKop_Exec_GetCycleCounter, {KsArg::Ptr(count)}, -1,
                             [&](KernelSim& sim) -> int32_t
                             {
                                 if (!count)
                                     return -1;
                                 // A driver without DbCycleCounterGet answers -1. The driver's
                                 // answer is passed on unchanged.
                                 if (KsDriverHost* host = Driven(sim))
                                     return host->Entries()->DbCycleCounterGet
                                                ? host->Entries()->DbCycleCounterGet(0, count)
                                                : -1;
                                 *count = sim.Interaction().CycleCounter();
                                 return 0;
                             });
}

// Operations the driver only forwards: recorded, answered plainly.
int32_t Op90(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The arguments are only recorded.
    return KsHandle<int32_t>(DkKop_Exec_Op90, {KsArg::Int(a), KsArg::Int(b), KsArg::Int(c), KsArg::Int(d)},
                             -1, [](KernelSim&) { return 0; });
}
uint64_t Op94()
{
    return KsHandle<uint64_t>(DkKop_Exec_Op94, {}, 0, [](KernelSim&) { return uint64_t{0}; });
}
int32_t Op9C(uint32_t core)
{
    return KsHandle<int32_t>(DkKop_Exec_Op9C, {KsArg::Int(core)}, 0, [](KernelSim&) { return 0; });
}
int32_t OpA4(uint32_t core)
{
    return KsHandle<int32_t>(DkKop_Exec_OpA4, {KsArg::Int(core)}, 0, [](KernelSim&) { return 0; });
}
int32_t OpA8(uint32_t a, uint32_t b)
{
    return KsHandle<int32_t>(DkKop_Exec_OpA8, {KsArg::Int(a), KsArg::Int(b)}, -1,
                             [](KernelSim&) { return 0; });
}

int32_t BreakpointSet(const DkKernelBreakRequest* request, uint32_t clientId, void* receiver, uint32_t* id)
{
    return KsHandle<int32_t>(
        DkKop_Breakpoint_Set,
        {KsArg::Ptr(request), KsArg::Int(clientId), KsArg::Ptr(receiver), KsArg::Ptr(id),
         KsArg::Int(request ? request->kind : -1), KsArg::Str(request ? request->name : nullptr),
         KsArg::Int(request ? static_cast<int64_t>(request->location.address) : -1)},
        -1,
        [&](KernelSim& sim)
        {
            // Kinds above 2, a wrong client id and kinds the test refuses all answer -1 before
            // anything is stored.
            if (!request || !id || clientId != sim.Model().AssignedClientId() || request->kind > 2 ||
                sim.Interaction().KernelBreakpointKindRefused(request->kind))
                return -1;
            KsKernelBreakpoint breakpoint;
            breakpoint.location = request->location;
            breakpoint.kind = request->kind;
            // A null name is stored as empty, while the driver's descriptor gets the pointer as
            // passed.
            breakpoint.name = request->name ? request->name : "";
            breakpoint.request = request->request;
            breakpoint.receiver = receiver;
            // A driven target holds the breakpoint itself; the driver's hit of it is the kernel's.
            if (KsDriverHost* host = Driven(sim))
            {
                if (!host->Entries()->DbBreakSet)
                    return -1;
                DkBreakDescriptor descriptor{};
                descriptor.location = request->location;
                descriptor.name = request->name;
                // If the driver refuses, no kernel breakpoint is kept and `id` is not written.
                if (host->Entries()->DbBreakSet(&descriptor, &breakpoint.driverHandle) != 0)
                    return -1;
                breakpoint.inTarget = true;
            }
            *id = sim.Interaction().AddKernelBreakpoint(breakpoint);
            return 0;
        });
}

int32_t BreakpointClear(uint32_t id)
{
    return KsHandle<int32_t>(DkKop_Breakpoint_Clear, {KsArg::Int(id)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<KsKernelBreakpoint> breakpoint =
                                     sim.Interaction().KernelBreakpoint(id);
                                 // The driver's breakpoint is cleared only while still attached
                                 // and only if the entry exists; its result is ignored. The kernel
                                 // record is removed either way, and an unknown id answers -1.
                                 if (breakpoint && breakpoint->inTarget && sim.Host().Attached() &&
                                     sim.Host().Entries()->DbBreakClear)
                                     sim.Host().Entries()->DbBreakClear(breakpoint->driverHandle);
                                 return sim.Interaction().RemoveKernelBreakpoint(id) ? 0 : -1;
                             });
}

} // namespace

// Each entry binds a kernel operation index to its handler in this file.
void KsRegisterExecutionOps(KsOpRegistry& registry)
{
    KS_OP(registry, Exec_Go, Go);
    KS_OP(registry, Exec_Step, Step);
    KS_OP(registry, Exec_StepOver, StepOver);
    KS_OP(registry, Exec_NextStatement, NextStatement);
    KS_OP(registry, Exec_StepOut, StepOut);
    KS_OP(registry, Exec_InstructionStep, InstructionStep);
    KS_OP(registry, Exec_InstructionStepOver, InstructionStepOver);
    KS_OP(registry, Exec_GoToLocations, GoToLocations);
    KS_OP(registry, Exec_GoToSource, GoToSource);
    KS_OP(registry, Exec_Stop, Stop);
    KS_OP(registry, Exec_StopSync, StopSync);
    KS_OP(registry, Exec_GetCoreCount, GetCoreCount);
    KS_OP(registry, Exec_GetCoreState, GetCoreState);
    KS_OP(registry, Exec_GetCoreName, GetCoreName);
    KS_OP(registry, Exec_Op90, Op90);
    KS_OP(registry, Exec_Op94, Op94);
    KS_OP(registry, Exec_IsRunning, IsRunning);
    KS_OP(registry, Exec_Op9C, Op9C);
    KS_OP(registry, Exec_OpA4, OpA4);
    KS_OP(registry, Exec_OpA8, OpA8);
    KS_OP(registry, Exec_GetCycleCounter, GetCycleCounter);
    KS_OP(registry, Breakpoint_Set, BreakpointSet);
    KS_OP(registry, Breakpoint_Clear, BreakpointClear);
}

/*
 * Checks the driver's execution binding against the kernel simulation that BoundKernel binds. It
 * covers breakpoint and executor callbacks coming back from the kernel, the step, stop and go
 * commands going out, and the breakpoint lifecycle. Each test drives the driver objects, then
 * inspects what the simulation recorded (Recorder calls and their arguments) or holds
 * (Interaction's kernel breakpoints and go-to targets). KsDriverInteraction plays the kernel's
 * side and invokes the callbacks the driver registered. Breakpoints are cleared when destroyed, so
 * scoped objects keep one case from leaving kernel breakpoints behind for the next.
 */
#include "KernelFixture.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkBreakpoint.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkExecutor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Breakpoint at address 0x100 of zone 0 with kind 1. Its break callback answers a chosen driver
// result and counts how often the kernel called it.
struct ResultHook : DkBreakpoint
{
    explicit ResultHook(int32_t result) : DkBreakpoint({0, 0, 0x100}, 1), result(result) {}
    int32_t BreakCallback() override
    {
        ++breaks;
        return result;
    }
    int32_t result;
    int breaks = 0;
};

// Executor whose two completion callbacks count their calls. The first answers driver value 4,
// which the kernel should see as 5; the second answers 0.
struct CountingExecutor : DkExecutor
{
    int32_t FirstCallback() override
    {
        ++first;
        return 4;
    }
    int32_t SecondCallback() override
    {
        ++second;
        return 0;
    }
    int first = 0;
    int second = 0;
};

using ExecutionTest = BoundKernel;

TEST_F(ExecutionTest, BreakCallbackResultsReachTheKernelMapped)
{
    // Driver results 0 and 1 pass unchanged, and 2 to 7 reach the kernel one higher (5 becomes 6).
    // Anything else, here 8, 9 and -1, becomes 1.
    const struct
    {
        int32_t driver;
        int32_t kernel;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {5, 6}, {7, 8}, {8, 1}, {9, 1}, {-1, 1}};
    KsDriverInteraction host(sim);
    for (const auto& c : cases)
    {
        // A fresh breakpoint per case, cleared when it leaves scope at the end of the iteration,
        // so ReachLocation finds exactly one breakpoint at 0x100 each time.
        ResultHook breakpoint(c.driver);
        ASSERT_EQ(breakpoint.Set(), DkOk);
        const std::vector<int32_t> results = host.ReachLocation(0, {0, 0, 0x100});
        ASSERT_EQ(results.size(), 1u) << c.driver;
        EXPECT_EQ(results[0], c.kernel) << c.driver;
        EXPECT_EQ(breakpoint.breaks, 1);
    }
    // The base executor answers 1 for all three entries.
    EXPECT_EQ(host.ExecBreak(static_cast<DkExecutionCallbackTarget*>(&DefaultExecutor()), 0), 1);
    EXPECT_EQ(host.ExecFirstCompletion(static_cast<DkExecutionCallbackTarget*>(&DefaultExecutor()), 0), 1);
    EXPECT_EQ(host.ExecSecondCompletion(static_cast<DkExecutionCallbackTarget*>(&DefaultExecutor()), 0), 1);
}

TEST_F(ExecutionTest, StepAndStopCompletionsReachTheirExecutor)
{
    KsDriverInteraction host(sim);
    CountingExecutor executor;
    // Step and Stop each leave a pending command. FinishPendingCommand completes it and returns
    // the kernel-side result, or nothing once none is pending.
    ASSERT_EQ(executor.Step(0, 1), DkOk);
    EXPECT_EQ(host.FinishPendingCommand(0), 5); // driver 4 is kernel 5
    EXPECT_EQ(executor.first, 1);
    ASSERT_EQ(executor.Stop(0), DkOk);
    EXPECT_EQ(host.FinishPendingCommand(0), 0);
    EXPECT_EQ(executor.second, 1);
    EXPECT_FALSE(host.FinishPendingCommand(0).has_value());

    const std::vector<KsCall> steps = sim.Recorder().CallsTo(DkKop_Exec_Step);
    ASSERT_EQ(steps.size(), 1u);
    // Step's recorded arguments: the second argument of the Step call, the client id assigned at
    // binding, and the executor as callback target.
    EXPECT_EQ(steps[0].args[1].integer, 1);
    EXPECT_EQ(steps[0].args[2].integer, KsSessionModel::kAssignedClientId);
    EXPECT_EQ(steps[0].args[3].pointer, static_cast<DkExecutionCallbackTarget*>(&executor));
}

TEST_F(ExecutionTest, CurrentCoreCommandsPassTheDefaultExecutor)
{
    // Commands without an executor go through DefaultExecutor, and core index -1 follows the
    // current core (core 0 here). A state query for an index with no core (7) answers 3, while the
    // running core answers 1.
    sim.Interaction().SetCores({"Cortex-M4"});
    ASSERT_EQ(Go(), DkOk);
    EXPECT_TRUE(IsCoreRunning(0));
    EXPECT_TRUE(IsCoreRunning(-1));
    EXPECT_EQ(GetCoreState(0), 1u);
    EXPECT_EQ(GetCoreState(7), 3u);
    ASSERT_EQ(StopCurrentCore(), DkOk);
    EXPECT_FALSE(IsCoreRunning(-1));
    ASSERT_EQ(InstructionStep(), DkOk);
    const std::vector<KsCall> stops = sim.Recorder().CallsTo(DkKop_Exec_Stop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args[2].pointer, static_cast<DkExecutionCallbackTarget*>(&DefaultExecutor()));
    std::string name;
    GetCoreName(0, name);
    EXPECT_EQ(name, "Cortex-M4");
    EXPECT_EQ(GetCoreCount(), 1u);
    EXPECT_TRUE(IsExecutionContextValid());
}

TEST_F(ExecutionTest, GoToLocationsSendsRecordsInVectorOrder)
{
    // Targets are forwarded in the caller's order, not sorted by address (0x200 stays before
    // 0x80), and GoToLocation sends a one-element list.
    ASSERT_EQ(GoToLocations({{0, 0, 0x200}, {0, 0, 0x80}}), DkOk);
    const std::vector<DkLocation> targets = sim.Interaction().GoToTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].address, 0x200u);
    EXPECT_EQ(targets[1].address, 0x80u);
    ASSERT_EQ(GoToLocation({0, 0, 0x44}), DkOk);
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Exec_GoToLocations).back().args[1].integer, 1);
}

TEST_F(ExecutionTest, OpA8ReversesItsArguments)
{
    ASSERT_EQ(CallExecOpA8(1, 2), DkOk);
    const KsCall call = sim.Recorder().CallsTo(DkKop_Exec_OpA8).back();
    EXPECT_EQ(call.args[0].integer, 2);
    EXPECT_EQ(call.args[1].integer, 1);
}

TEST_F(ExecutionTest, StopAllCoresDoesNotPollWhenTheCoresStopAtOnce)
{
    sim.Interaction().SetCores({"a", "b"});
    GoCore(0);
    GoCore(1);
    // Both cores report stopped on the first check, so no poll delay is taken and the 250 ms
    // budget goes unused.
    EXPECT_EQ(StopAllCoresAndWait(250), DkOk);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Exec_Stop), 2u);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Exec_IsRunning), 2u); // the first test and the answer
}

TEST_F(ExecutionTest, StopAllCoresGivesUpOnACoreThatNeverStops)
{
    sim.Interaction().SetCores({"hung"});
    GoCore(0);
    // SetStopRefused keeps the single core running, so polling runs past the 250 ms budget before
    // the call gives up with DkFailedReported.
    sim.Interaction().SetStopRefused(0, true);
    EXPECT_EQ(StopAllCoresAndWait(250), DkFailedReported);
    // the first test, three polls (after 100, 200 and 300 ms), and the answer
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Exec_IsRunning), 5u);
}

TEST_F(ExecutionTest, UnnamedBreakpointIsSentUnderTheDriverName)
{
    // Kind 2 is sent as kernel kind 1 under the name GetName reports. Renaming afterwards changes
    // only the local name.
    DkBreakpoint breakpoint({0, 0, 0x400}, 2);
    breakpoint.SetRequestFlag(1);
    ASSERT_EQ(breakpoint.Set(), DkOk);
    const std::vector<KsKernelBreakpoint> set = sim.Interaction().KernelBreakpoints();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_FALSE(set[0].name.empty());
    EXPECT_EQ(set[0].name, breakpoint.GetName());
    EXPECT_EQ(set[0].kind, 1u);
    EXPECT_EQ(set[0].request, 1);
    EXPECT_EQ(set[0].location.address, 0x400u);
    breakpoint.SetName("reapply");
    EXPECT_EQ(breakpoint.GetName(), "reapply");
}

TEST_F(ExecutionTest, SetBreakpointRefusesChangesAndSecondSet)
{
    DkBreakpoint breakpoint({0, 0, 0x10}, 1);
    ASSERT_EQ(breakpoint.Set(), DkOk);
    // A second Set on a set breakpoint answers DkOk without another kernel call. Location and kind
    // changes are refused until Clear, and a location in zone 200 is refused even then.
    EXPECT_EQ(breakpoint.Set(), DkOk);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Breakpoint_Set), 1u);
    EXPECT_EQ(breakpoint.SetLocation({0, 0, 0x20}), DkFailedReported);
    EXPECT_EQ(breakpoint.SetKind(3), DkFailedReported);
    EXPECT_EQ(breakpoint.GetLocation().address, 0x10u);
    ASSERT_EQ(breakpoint.Clear(), DkOk);
    EXPECT_EQ(breakpoint.SetLocation({0, 0, 0x20}), DkOk);
    EXPECT_EQ(breakpoint.SetLocation({200, 0, 0x20}), DkFailedReported); // no such zone
    EXPECT_TRUE(sim.Interaction().KernelBreakpoints().empty());
}

TEST_F(ExecutionTest, PairWhoseSecondHalfFailsLeavesNothingBehind)
{
    // With kernel kind 2 refused, a kind-4 breakpoint sets its first half and fails on the second.
    // It then clears the first half again, leaving nothing set.
    sim.Interaction().RefuseKernelBreakpointKind(2);
    DkBreakpoint breakpoint({0, 0, 0x30}, 4);
    EXPECT_NE(breakpoint.Set(), DkOk);
    EXPECT_FALSE(breakpoint.IsSet());
    EXPECT_TRUE(sim.Interaction().KernelBreakpoints().empty());
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Breakpoint_Clear), 1u);
}

TEST_F(ExecutionTest, PairSetsTwoKernelBreakpointsAndDestructionClearsThem)
{
    {
        // Kind 4 becomes a pair of kernel breakpoints of kinds 1 and 2, and leaving the scope
        // clears both.
        DkBreakpoint breakpoint({0, 0, 0x30}, 4);
        ASSERT_EQ(breakpoint.Set(), DkOk);
        const std::vector<KsKernelBreakpoint> set = sim.Interaction().KernelBreakpoints();
        ASSERT_EQ(set.size(), 2u);
        EXPECT_EQ(set[0].kind, 1u);
        EXPECT_EQ(set[1].kind, 2u);
    }
    EXPECT_TRUE(sim.Interaction().KernelBreakpoints().empty());
}

TEST_F(ExecutionTest, HalfClearedPairNeverSendsItsClearedFirstIdAgain)
{
    DkBreakpoint breakpoint({0, 0, 0x30}, 4);
    ASSERT_EQ(breakpoint.Set(), DkOk);
    const std::vector<KsKernelBreakpoint> set = sim.Interaction().KernelBreakpoints();
    ASSERT_EQ(set.size(), 2u);
    // The kernel removes the first half but refuses the second.
    sim.ScriptAnswerOnce(DkKop_Breakpoint_Clear, 0);
    sim.ScriptAnswerOnce(DkKop_Breakpoint_Clear, 5);
    EXPECT_EQ(breakpoint.Clear(), 5);
    EXPECT_TRUE(breakpoint.IsSet());

    // The retry must send only the second id, so the recorded ids are first, second, second.
    EXPECT_EQ(breakpoint.Clear(), DkOk);
    EXPECT_FALSE(breakpoint.IsSet());
    std::vector<int64_t> cleared;
    for (const KsCall& call : sim.Recorder().CallsTo(DkKop_Breakpoint_Clear))
        cleared.push_back(call.args[0].integer);
    EXPECT_EQ(cleared, (std::vector<int64_t>{set[0].id, set[1].id, set[1].id}));
}

TEST_F(ExecutionTest, BreakpointTheKernelKeepsAfterItsDestructionIsAnsweredWithoutTheObject)
{
    KsDriverInteraction host(sim);
    auto breakpoint = std::make_unique<ResultHook>(0);
    ASSERT_EQ(breakpoint->Set(), DkOk);
    // The clear made on destruction is answered with 5, so the kernel keeps its breakpoint after
    // the object is gone.
    sim.ScriptAnswerOnce(DkKop_Breakpoint_Clear, 5);
    breakpoint.reset();
    ASSERT_EQ(sim.Interaction().KernelBreakpoints().size(), 1u);

    // The kernel still calls back when the target reaches it; the base executor's answer.
    EXPECT_EQ(host.ReachLocation(0, {0, 0, 0x100}), std::vector<int32_t>{1});
}

TEST_F(ExecutionTest, KindOutsideOneToFourSendsNothing)
{
    // Kind 5 is outside the accepted 1 to 4 and is refused before any kernel call.
    DkBreakpoint breakpoint({0, 0, 0x30}, 5);
    EXPECT_EQ(breakpoint.Set(), DkFailedReported);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Breakpoint_Set), 0u);
}

TEST_F(ExecutionTest, RegistryListsBreakpointsInConstructionOrder)
{
    std::vector<DkBreakpoint*> all;
    {
        // The registry lists live breakpoints in construction order and drops each one when it is
        // destroyed.
        DkBreakpoint first;
        DkBreakpoint second;
        DkBreakpoint::GetAllBreakpoints(all);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0], &first);
        EXPECT_EQ(all[1], &second);
    }
    all.clear();
    DkBreakpoint::GetAllBreakpoints(all);
    EXPECT_TRUE(all.empty());
}

} // namespace

// Which hits of a conditional breakpoint stop the target: the task filter, the condition (one
// that must hold, or one whose value must have changed), the skip count and its reload, and the
// action run at a stop. The condition reads the firmware's variables from the stand-in's memory.
#include "UbreaksSupport.h"

#include "breakpoints/DbpStandardBreakpoints.h"
#include "kernelapi/DkNotifications.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

// Tests which hits of a code breakpoint without size stop the target, by calling OnHit directly
// and collecting the answer digits. The fixture creates the category, toggles a breakpoint at
// Accumulate and zeroes g_counter in target memory. Set rewrites the condition, condition type and
// skip count through the descriptor, Counter writes g_counter, Hits concatenates the answers of
// consecutive hits, ActionRuns counts parses of the action text, and NewRun dispatches the
// notification that reloads the skips. Answer 0 lets the run go on and 2 stops it; one test
// dispatches a physical hit and checks how the answers of several owners at one address combine.
class Conditions : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        CreateBreakpointCategory("zel_std_breakpoint_code_nosize");
        breakpoint = dynamic_cast<Dbp::CodeBreakpointWithoutSize*>(
            ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate"));
        ASSERT_NE(breakpoint, nullptr);
        counter = CodeOf("g_counter");
        Counter(0);
    }
    // Reads the current descriptor first, so location, action and task filter stay as they are and
    // only these three fields change.
    void Set(const std::string& condition, bool conditionType = true, uint32_t skipCount = 0)
    {
        Dbp::LocEtcWithoutSizeDescriptor d;
        breakpoint->GetDescriptor(d);
        d.condition = condition;
        d.conditionType = conditionType;
        d.skipCount = skipCount;
        breakpoint->SetDescriptor(d);
    }
    void Counter(int32_t value)
    {
        // Writes 32 bits at g_counter's address in space 0; a negative value goes in as its two's
        // complement pattern.
        kernel.Target().Route().Store().Put32(0, counter, static_cast<uint32_t>(value));
    }
    // The answers of consecutive hits.
    std::string Hits(int count)
    {
        std::string answers;
        for (int i = 0; i < count; ++i)
            answers += std::to_string(breakpoint->OnHit(0));
        return answers;
    }
    // How often the action was evaluated.
    size_t ActionRuns()
    {
        size_t runs = 0;
        // Only parse calls whose first argument is the action text count; the empty check keeps
        // args[0] in range.
        for (const KsCall& call : kernel.Recorder().CallsTo(DkKop_Expression_Parse))
            runs += !call.args.empty() && call.args[0].text == "g_calls + 40";
        return runs;
    }
    // The run's start, as the kernel announces it.
    static void NewRun() { DispatchKernelNotification(4); }

    Dbp::CodeBreakpointWithoutSize* breakpoint = nullptr;
    // Code address of g_counter, which Counter writes and the conditions read.
    uint64_t counter = 0;
};

TEST_F(Conditions, ASkipCountLetsThatManyHitsGoOnUntilItIsReloaded)
{
    ZEL_IN_OWN_PROCESS();
    Set("", true, 2);
    // With a skip count of 2, the first two hits use up the skips and go on, and every later hit
    // stops.
    EXPECT_EQ(Hits(4), "0022");
    EXPECT_EQ(breakpoint->condition.RemainingSkips(), 0u);
    NewRun();
    // The run-start notification reloads the full skip count.
    EXPECT_EQ(breakpoint->condition.RemainingSkips(), 2u);
    EXPECT_EQ(Hits(3), "002");
    DispatchKernelNotification(5);
    EXPECT_EQ(Hits(1), "2") << "other notifications leave the counter alone";
}

TEST_F(Conditions, AConditionThatMustHoldReadsTheFirmwareVariable)
{
    ZEL_IN_OWN_PROCESS();
    Set("g_counter > 3", true, 1);
    Counter(2);
    EXPECT_EQ(Hits(2), "00") << "a false condition does not use up a skip";
    EXPECT_EQ(breakpoint->condition.RemainingSkips(), 1u);
    Counter(5);
    // With g_counter at 5 the condition holds: the first hit uses the one skip and the second
    // stops.
    EXPECT_EQ(Hits(2), "02");
    // GetHitBreakpointIds with no buffer answers how many hit ids there are.
    EXPECT_EQ(GetHitBreakpointIds(nullptr, 0), 1u) << "the stop is recorded for the host";
    // The shown output must contain the resource 25614 message formatted with the breakpoint's
    // text.
    EXPECT_NE(Shown().find((ResFormat(25614) % breakpoint->GetText(0)).Str()), std::string::npos) << Shown();
}

TEST_F(Conditions, AChangedConditionStopsOnlyWhenTheValueDiffersFromTheLastHit)
{
    ZEL_IN_OWN_PROCESS();
    // conditionType false makes g_counter a condition whose value must change, not one that must
    // hold.
    Set("g_counter", false);
    Counter(1);
    EXPECT_EQ(Hits(1), "0") << "the first hit only takes the value";
    EXPECT_EQ(Hits(1), "0");
    Counter(2);
    EXPECT_EQ(Hits(1), "2");
    EXPECT_EQ(Hits(1), "0");
    // A change to -7 differs from the 2 of the last hit, so this hit stops.
    Counter(-7);
    EXPECT_EQ(Hits(1), "2");
    NewRun();
    Counter(9);
    EXPECT_EQ(Hits(1), "0") << "a new run forgets the value";
}

TEST_F(Conditions, AConditionThatCannotBeParsedOrEvaluatedStopsEveryHit)
{
    ZEL_IN_OWN_PROCESS();
    // A dangling operator, an unknown name and a read from address 0x70000000, none of which the
    // condition can evaluate.
    for (const char* broken : {"g_counter +", "no_such_variable == 1", "*(int*)0x70000000 == 1"})
    {
        Set(broken);
        EXPECT_EQ(Hits(2), "22") << broken;
    }
}

TEST_F(Conditions, AHitInAnotherTaskNeitherStopsNorRunsTheActionNorUsesASkip)
{
    ZEL_IN_OWN_PROCESS();
    // The current task is 1 while the filter below asks for task 2.
    kernel.Interaction().SetTasks({{1, "Idle"}, {2, "Worker"}}, 1);
    Dbp::LocEtcWithoutSizeDescriptor d;
    breakpoint->GetDescriptor(d);
    d.taskSpecific = true;
    d.taskId = 2;
    d.skipCount = 1;
    d.action = "g_calls + 40";
    breakpoint->SetDescriptor(d);
    EXPECT_EQ(Hits(3), "000");
    EXPECT_EQ(breakpoint->condition.RemainingSkips(), 1u);
    EXPECT_EQ(ActionRuns(), 0u);

    // Once task 2 is current, the first hit uses the skip and the second stops, running the
    // action.
    kernel.Interaction().SetTasks({{1, "Idle"}, {2, "Worker"}}, 2);
    EXPECT_EQ(Hits(2), "02");
    EXPECT_EQ(ActionRuns(), 1u) << "the action runs at the stop only";
}

// The physical table asks every owner at the address; a rejected user hit leaves the decision to
// the others.
TEST_F(Conditions, ARejectedHitLetsTheOtherOwnersOfTheAddressDecide)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    // Live and enabled, the breakpoint owns an entry at Accumulate that the dispatched hit
    // reaches.
    ASSERT_TRUE(breakpoint->SetLive(true));
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    Set("g_counter > 3");
    TdBreakRecord hit;
    hit.location = DkLocation{0, 0, CodeOf("Accumulate")};
    auto dispatch = [&]
    {
        // Clearing the earlier answers first, so each dispatch reads only its own.
        ResetBreakHits(0);
        DispatchPhysicalHit(hit, 0);
        return GetBreakHitAction(0);
    };
    EXPECT_EQ(dispatch(), Dbp::kResume) << "the only owner rejected the hit: the run goes on";

    uint32_t system = 0;
    // Adds a system owner at the same address; 0 means success, and the helper clears it again at
    // the end.
    ASSERT_EQ(DbBreakSetHelper(hit, system), 0);
    EXPECT_EQ(dispatch(), Dbp::kStopForDriver) << "the system owner at the same address still stops";
    Counter(5);
    // Once the user condition holds, its stop outranks the system owner's stop.
    EXPECT_EQ(dispatch(), Dbp::kStopForUser) << "the largest answer counts";
    ASSERT_EQ(DbBreakClearHelper(system), 0);
}

TEST_F(Conditions, TheDescriptorCarriesTheConditionInAndOut)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithoutSizeDescriptor d;
    d.location = "LoopBody";
    d.condition = "g_calls == 3";
    d.conditionType = false;
    d.skipCount = 4;
    d.action = "g_calls = 0";
    d.taskSpecific = true;
    d.taskId = 9;
    // Every field, the task filter and action included, must come back equal.
    breakpoint->SetDescriptor(d);
    Dbp::LocEtcWithoutSizeDescriptor back;
    breakpoint->GetDescriptor(back);
    EXPECT_TRUE(back == d);

    d.location = "main.c:0";
    breakpoint->SetDescriptor(d);
    breakpoint->GetDescriptor(back);
    EXPECT_EQ(back.location, "LoopBody") << "a location that does not parse keeps the earlier text";
}

} // namespace

// User breakpoints on the simulated board through the ST-LINK probe driver: a code breakpoint
// created through the kernel's category callbacks is armed in the board's debug hardware, the
// firmware runs into it, and the hit goes through the physical table to the breakpoint, whose
// condition and skip count read the firmware's own variable from the board.
#include "../common/ZelOwnProcess.h"
#include "BoardBreakpointSupport.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdPhysicalBreaks.h"
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class UserBreakpointsOnBoard : public BoardBreakpointTest
{
protected:
    Dbp::CodeBreakpointWithoutSize* ToggleAt(const std::string& location)
    {
        return dynamic_cast<Dbp::CodeBreakpointWithoutSize*>(BoardBreakpointTest::ToggleAt(location));
    }
    // Runs until the board halts at a breakpoint; false when it did not within the budget.
    bool RunToHalt(uint64_t budget = 2000000)
    {
        EXPECT_EQ(ApplyComparators(false), 0);
        EXPECT_EQ(JtagGo(), 0);
        const bool halted = m_board->WaitForHalt(budget);
        ResetComparators();
        return halted;
    }
    // What the owners of the breakpoint at the PC want, as the stop report asks them.
    int32_t DispatchHitAtPc()
    {
        ResetBreakHits(0);
        TdBreakRecord hit;
        hit.location = DkLocation{0, 0, Pc()};
        hit.type = TdBreakType::Code;
        DispatchPhysicalHit(hit, 0);
        return GetBreakHitAction(0);
    }
    // Off the breakpoint, so that the next run does not stop where it stands.
    void StepOff()
    {
        EXPECT_EQ(JtagStep(), 0);
        EXPECT_TRUE(m_board->WaitForHalt(100000));
    }
    uint32_t Calls() { return BoardRead32(Sym("g_calls")); }
};

TEST_F(UserBreakpointsOnBoard, AConditionAndASkipCountReadTheFirmwareVariableBeforeTheTargetStaysStopped)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::CodeBreakpointWithoutSize* breakpoint = ToggleAt("Accumulate");
    ASSERT_NE(breakpoint, nullptr);
    ASSERT_TRUE(breakpoint->SetEnabled(true)) << HostLog::Instance().All();
    const uint32_t accumulate = Sym("Accumulate") & ~1u;
    EXPECT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{accumulate});

    // The first stop, unconditioned, tells where the firmware's count of calls stands.
    ASSERT_TRUE(RunToHalt());
    ASSERT_EQ(Pc(), accumulate);
    ASSERT_EQ(DispatchHitAtPc(), Dbp::kStopForUser);
    const uint32_t first = Calls();

    // From now on: a hit counts once the count has gone past the first one, and one such hit
    // is skipped.
    Dbp::LocEtcWithoutSizeDescriptor d;
    breakpoint->GetDescriptor(d);
    d.condition = "g_calls > " + std::to_string(first + 1);
    d.skipCount = 1;
    breakpoint->SetDescriptor(d);

    std::vector<std::pair<uint32_t, int32_t>> hits; // the count at each hit, and the answer
    for (int run = 0; run < 6; ++run)
    {
        StepOff();
        ASSERT_TRUE(RunToHalt()) << run;
        ASSERT_EQ(Pc(), accumulate);
        const uint32_t calls = Calls();
        const int32_t action = DispatchHitAtPc();
        hits.emplace_back(calls, action);
        if (action == Dbp::kStopForUser)
            break;
    }
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {first + 1, Dbp::kResume},     // the condition does not hold
        {first + 2, Dbp::kResume},     // it holds, and the one skip is used up
        {first + 3, Dbp::kStopForUser} // it holds, and the target stays stopped
    };
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(GetHitBreakpointIds(nullptr, 0), 1u);

    ASSERT_TRUE(breakpoint->SetEnabled(false));
    EXPECT_TRUE(m_driver->CodeBreaks().empty());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

TEST_F(UserBreakpointsOnBoard, AnEditedBreakpointLeavesItsOldPlaceInTheBoard)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::CodeBreakpointWithoutSize* breakpoint = ToggleAt("Accumulate");
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    // The settings the dialog would carry in: disable, new settings, enable.
    Dbp::LocEtcWithoutSizeDescriptor d;
    breakpoint->GetDescriptor(d);
    d.location = "LoopBody";
    ASSERT_TRUE(breakpoint->SetEnabled(false));
    breakpoint->SetDescriptor(d);
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    const uint32_t loopBody = Sym("LoopBody") & ~1u;
    EXPECT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{loopBody});

    // Made live again, as after the next debug-file load: still one breakpoint, still there.
    ASSERT_TRUE(breakpoint->SetLive(true));
    EXPECT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{loopBody});
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);

    ASSERT_TRUE(RunToHalt());
    EXPECT_EQ(Pc(), loopBody);
    EXPECT_EQ(DispatchHitAtPc(), Dbp::kStopForUser);
}

} // namespace

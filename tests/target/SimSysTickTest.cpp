#include "BoardFixture.h"

using namespace debugreg;

namespace
{
class SimSysTickTest : public BoardFixture
{
protected:
    // The firmware runs into a WFI with SysTick stopped: nothing wakes the core.
    void SleepWithNothingToWake()
    {
        StartHaltedAtReset();
        RunFor(5000);
        Write32(kSystCsr, 0);
        Write32(Sym("g_sleepRequest"), 1);
        Run();
        EXPECT_FALSE(m_board->WaitForHalt(kBudget));
    }
};

TEST_F(SimSysTickTest, SysTickFiresOncePerReloadPeriod)
{
    StartHaltedAtReset();
    uint64_t cyclesBefore = m_board->Cycles();
    RunFor(300000);
    uint64_t expected = (m_board->Cycles() - cyclesBefore) / 1000;
    uint32_t ticks = Read32(Sym("g_tickCount"));
    EXPECT_GE(ticks + 2, expected);
    EXPECT_LE(ticks, expected);
    // The interrupted loop kept its state across all those handler runs.
    ExpectLoopStateConsistent();
}

TEST_F(SimSysTickTest, WfiWithNothingToWakeItSleepsUntilHalted)
{
    SleepWithNothingToWake();
    EXPECT_NE(Read32(kDhcsr) & kSSleep, 0u);
    Halt();
    EXPECT_EQ(Read32(kDhcsr) & kSSleep, 0u);
    uint16_t previous = 0;
    ASSERT_EQ(m_port->Read16(ReadReg(kRegPc) - 2, previous), SimAccessResult::Ok);
    EXPECT_EQ(previous, 0xBF30) << "halted right after the WFI";
}

// A halting step is a debug event, which wakes the core: a step over a WFI with nothing else to
// wake the core halts right after it.
TEST_F(SimSysTickTest, AStepOverWfiWithNothingToWakeTheCoreHaltsAfterIt)
{
    SleepWithNothingToWake();
    Halt();
    const uint32_t afterWfi = ReadReg(kRegPc);
    for (const uint32_t mask : {kMaskInts, 0u})
    {
        SCOPED_TRACE(mask);
        WriteReg(kRegPc, afterWfi - 2);
        Step(mask);
        EXPECT_EQ(ReadReg(kRegPc), afterWfi);
        EXPECT_EQ(Read32(kDhcsr) & kSSleep, 0u);
    }
}

TEST_F(SimSysTickTest, WfiWakesOnTheNextTick)
{
    StartHaltedAtReset();
    RunFor(5000);
    uint32_t ticks = Read32(Sym("g_tickCount"));
    Write32(Sym("g_sleepRequest"), 1);
    RunFor(20000);
    EXPECT_GT(Read32(Sym("g_tickCount")), ticks);
    EXPECT_EQ(Read32(Sym("g_sleepRequest")), 0u);
}
} // namespace

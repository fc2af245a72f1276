/*
 * SimExceptionTest checks the simulated board's exceptions against the test firmware: SysTick
 * ticks, a PendSV the firmware sets, WFI sleep and wake-up, and a bus fault escalating to
 * HardFault with and without vector catch. Each test halts at reset, lets the firmware run into
 * its main loop, then pokes a firmware request variable or a debug register over the port and
 * inspects memory and core registers afterwards.
 */
#include "BoardFixture.h"

using namespace debugreg;

namespace
{
class SimExceptionTest : public BoardFixture
{
};

TEST_F(SimExceptionTest, SysTickFiresOncePerReloadPeriod)
{
    StartHaltedAtReset();
    uint64_t cyclesBefore = m_board->Cycles();
    RunFor(300000);
    // The cycle count elapsed, divided by the reload period taken as 1000 cycles, is the number of
    // ticks the run should have produced. For example, 300000 cycles give 300, so ticks must lie
    // between 298 and 300.
    uint64_t expected = (m_board->Cycles() - cyclesBefore) / 1000;
    uint32_t ticks = Read32(Sym("g_tickCount"));
    EXPECT_GE(ticks + 2, expected);
    EXPECT_LE(ticks, expected);
    // The interrupted loop kept its state across all those handler runs.
    ExpectLoopStateConsistent();
}

TEST_F(SimExceptionTest, PendSvSetByTheFirmwareRunsItsHandler)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(Sym("g_pendSvRequest"), 1);
    RunFor(5000);
    EXPECT_EQ(Read32(Sym("g_pendSvCount")), 1u);
}

TEST_F(SimExceptionTest, WfiWithNothingToWakeItSleepsUntilHalted)
{
    StartHaltedAtReset();
    RunFor(5000);
    // Clearing SYST_CSR stops SysTick, so the WFI has nothing left to wake it.
    Write32(kSystCsr, 0);
    Write32(Sym("g_sleepRequest"), 1);
    Run();
    // The core sleeps, so no halt comes within the budget.
    EXPECT_FALSE(m_board->WaitForHalt(kBudget));
    EXPECT_NE(Read32(kDhcsr) & kSSleep, 0u);
    Halt();
    // The halt ends the sleep, so S_SLEEP reads clear again.
    EXPECT_EQ(Read32(kDhcsr) & kSSleep, 0u);
    uint16_t previous = 0;
    // The halfword just before the PC is the instruction the core stopped after.
    ASSERT_EQ(m_port->Read16(ReadReg(kRegPc) - 2, previous), SimAccessResult::Ok);
    EXPECT_EQ(previous, 0xBF30) << "halted right after the WFI";
}

TEST_F(SimExceptionTest, WfiWakesOnTheNextTick)
{
    StartHaltedAtReset();
    RunFor(5000);
    uint32_t ticks = Read32(Sym("g_tickCount"));
    Write32(Sym("g_sleepRequest"), 1);
    RunFor(20000);
    EXPECT_GT(Read32(Sym("g_tickCount")), ticks);
    EXPECT_EQ(Read32(Sym("g_sleepRequest")), 0u);
}

TEST_F(SimExceptionTest, BusFaultEscalatesToHardFaultAndVectorCatchHalts)
{
    StartHaltedAtReset();
    RunFor(5000);
    // TRCENA together with VC_HARDERR makes entry to HardFault halt the core.
    Write32(kDemcr, kVcHardErr | kTrcEna);
    Write32(Sym("g_faultRequest"), 1);
    RunToHalt();
    EXPECT_EQ(ReadReg(kRegPc), Sym("HardFaultHandler"));
    // The low nine bits of xPSR are the active exception number, and 3 is HardFault.
    EXPECT_EQ(ReadReg(kRegXpsr) & 0x1FF, 3u);
    EXPECT_NE(Read32(kDfsr) & kDfsrVCatch, 0u);
    EXPECT_NE(Read32(0xE000ED2C) & (1u << 30), 0u) << "HFSR.FORCED";
}

TEST_F(SimExceptionTest, HardFaultWithoutVectorCatchParksInTheHandler)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(Sym("g_faultRequest"), 1);
    RunFor(20000);
    // Without vector catch nothing halts the core, so after 20000 instructions the PC is still at
    // the handler's entry.
    EXPECT_EQ(ReadReg(kRegPc), Sym("HardFaultHandler"));
}
} // namespace

#include "BoardFixture.h"

using namespace debugreg;

namespace
{
class SimNvicTest : public BoardFixture
{
};

TEST_F(SimNvicTest, PendSvSetByTheFirmwareRunsItsHandler)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(Sym("g_pendSvRequest"), 1);
    RunFor(5000);
    EXPECT_EQ(Read32(Sym("g_pendSvCount")), 1u);
}

TEST_F(SimNvicTest, BusFaultEscalatesToHardFaultAndVectorCatchHalts)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(kDemcr, kVcHardErr | kTrcEna);
    Write32(Sym("g_faultRequest"), 1);
    RunToHalt();
    EXPECT_EQ(ReadReg(kRegPc), Sym("HardFaultHandler"));
    EXPECT_EQ(ReadReg(kRegXpsr) & 0x1FF, 3u);
    EXPECT_NE(Read32(kDfsr) & kDfsrVCatch, 0u);
    EXPECT_NE(Read32(0xE000ED2C) & (1u << 30), 0u) << "HFSR.FORCED";
}

TEST_F(SimNvicTest, HardFaultWithoutVectorCatchParksInTheHandler)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(Sym("g_faultRequest"), 1);
    RunFor(20000);
    EXPECT_EQ(ReadReg(kRegPc), Sym("HardFaultHandler"));
}

TEST_F(SimNvicTest, InterruptsTakenOnTheProcessStackReturnToIt)
{
    StartHaltedAtReset();
    RunToLoopBody();
    uint32_t msp = ReadReg(kRegMsp);
    WriteReg(18, 0x20008000); // PSP
    WriteReg(20, 2u << 24);   // CONTROL.SPSEL: thread mode uses the process stack
    EXPECT_EQ(ReadReg(13), 0x20008000u);
    uint32_t ticks = Read32(Sym("g_tickCount"));
    RunFor(50000);
    EXPECT_GT(Read32(Sym("g_tickCount")), ticks + 40);
    ExpectLoopStateConsistent();
    EXPECT_EQ(ReadReg(kRegMsp), msp) << "handlers left the main stack balanced";
    uint32_t psp = ReadReg(18);
    EXPECT_LE(psp, 0x20008000u);
    EXPECT_GT(psp, 0x20007F00u);
    EXPECT_EQ((ReadReg(20) >> 24) & 2u, 2u);
}

TEST_F(SimNvicTest, FaultInsideTheHardFaultHandlerLocksTheCoreUp)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(kDemcr, kVcHardErr | kTrcEna);
    Write32(Sym("g_faultRequest"), 1);
    RunToHalt();
    ASSERT_EQ(ReadReg(kRegXpsr) & 0x1FF, 3u);
    WriteReg(kRegPc, 0x70000000); // nothing to fetch there
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(kBudget));
    EXPECT_NE(Read32(kDhcsr) & (1u << 19), 0u) << "S_LOCKUP";
    Halt();
    // A reset ends the lockup.
    Write32(kDemcr, kVcCoreReset | kTrcEna);
    ASSERT_EQ(m_port->PulseReset(), SimAccessResult::Ok);
    EXPECT_EQ(Read32(kDhcsr) & (1u << 19), 0u);
    EXPECT_EQ(ReadReg(kRegPc), Sym("ResetHandler"));
}
} // namespace

#include "BoardFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace debugreg;

namespace
{
class SimCoreDebugTest : public BoardFixture
{
};

TEST_F(SimCoreDebugTest, ResetWithVectorCatchHaltsOnTheResetHandler)
{
    StartHaltedAtReset();
    EXPECT_EQ(ReadReg(kRegPc), Sym("ResetHandler"));
    EXPECT_EQ(ReadReg(kRegMsp), 0x20010000u);
    EXPECT_EQ(ReadReg(kRegXpsr), 0x01000000u);
    EXPECT_NE(Read32(kDfsr) & kDfsrVCatch, 0u);
    Write32(kDfsr, kDfsrVCatch);
    EXPECT_EQ(Read32(kDfsr) & kDfsrVCatch, 0u) << "DFSR bits clear when written with one";
}

TEST_F(SimCoreDebugTest, StickyStatusBitsClearOnRead)
{
    StartHaltedAtReset();
    // First read after the reset shows it; the second does not.
    EXPECT_NE(Read32(kDhcsr) & kSResetSt, 0u);
    EXPECT_EQ(Read32(kDhcsr) & kSResetSt, 0u);
    Step();
    EXPECT_NE(Read32(kDhcsr) & kSRetireSt, 0u);
    EXPECT_EQ(Read32(kDhcsr) & kSRetireSt, 0u) << "no instruction retired while halted";
    // A running core retires instructions between any two reads a probe makes, however quickly
    // the reads follow each other (here a burst, the core having run long enough to let a probe
    // command's accesses through at once).
    Run();
    ASSERT_TRUE(m_board->WaitForInstructions(200000));
    for (int read = 0; read < 100; ++read)
        ASSERT_NE(Read32(kDhcsr) & kSRetireSt, 0u) << "read " << read;
    Halt();
}

TEST_F(SimCoreDebugTest, HaltStopsTheCoreAndRunResumesIt)
{
    StartHaltedAtReset();
    RunFor(20000);
    EXPECT_NE(Read32(kDfsr) & kDfsrHalted, 0u);
    uint64_t atHalt = m_board->Instructions();
    int32_t counterAtHalt = static_cast<int32_t>(Read32(Sym("g_counter")));
    EXPECT_EQ(m_board->Instructions(), atHalt);
    EXPECT_EQ(static_cast<int32_t>(Read32(Sym("g_counter"))), counterAtHalt);
    RunFor(20000);
    EXPECT_GT(static_cast<int32_t>(Read32(Sym("g_counter"))), counterAtHalt);
    ExpectLoopStateConsistent();
}

TEST_F(SimCoreDebugTest, AnArmedHaltStopsTheCoreAfterExactlyItsInstructions)
{
    StartHaltedAtReset();
    // Long enough for SysTick interrupts on the way; the count is exact whatever the host's load.
    for (uint64_t count : {uint64_t{1}, uint64_t{25000}})
    {
        SCOPED_TRACE(count);
        const uint64_t before = m_board->Instructions();
        m_board->HaltAfterInstructions(count);
        Run();
        ASSERT_TRUE(m_board->WaitForHalt(count + 100000));
        EXPECT_EQ(m_board->Instructions(), before + count);
        EXPECT_NE(Read32(kDfsr) & kDfsrHalted, 0u);
        Write32(kDfsr, kDfsrHalted);
    }
    // A halt that came first spends it: the next run goes on until halted again.
    m_board->HaltAfterInstructions(50000);
    Run();
    Halt();
    const uint64_t atHalt = m_board->Instructions();
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(60000));
    EXPECT_GT(m_board->Instructions(), atHalt + 50000);
    Halt();
}

TEST_F(SimCoreDebugTest, ProbePollingInATightLoopDoesNotStarveTheCore)
{
    StartHaltedAtReset();
    Run();
    uint64_t before = m_board->Instructions();
    constexpr int kPolls = 500;
    for (int poll = 0; poll < kPolls; ++poll)
        ASSERT_EQ(Read32(kDhcsr) & kSHalt, 0u);
    // Each access after the first lets the core run a quantum of instructions first.
    EXPECT_GE(m_board->Instructions() - before, uint64_t{(kPolls - 1) * 1000});
    Halt();
}

TEST_F(SimCoreDebugTest, DhcsrWriteWithoutTheKeyIsIgnored)
{
    StartHaltedAtReset();
    RunFor(1000);
    Run();
    Write32(kDhcsr, kDebugEn | kHalt);
    EXPECT_EQ(Read32(kDhcsr) & kSHalt, 0u);
    Halt();
}

TEST_F(SimCoreDebugTest, SingleStepRetiresExactlyOneInstruction)
{
    StartHaltedAtReset();
    uint32_t previousPc = ReadReg(kRegPc);
    for (int step = 0; step < 50; ++step)
    {
        uint64_t before = m_board->Instructions();
        Step();
        EXPECT_EQ(m_board->Instructions(), before + 1);
        uint32_t pc = ReadReg(kRegPc);
        EXPECT_NE(pc, previousPc);
        previousPc = pc;
    }
    EXPECT_NE(Read32(kDfsr) & kDfsrHalted, 0u);
}

// A probe waits, after its write to DHCSR, for what the core has not carried out yet, and only in
// time: a halt, taken or refused, is carried out as it is written, so nothing is left to wait for
// even on a core the host gives no time; a step waits for the core to take its instruction and
// halt, or, on a core that ignores halts, to run on past the step's halt.
TEST_F(SimCoreDebugTest, AProbeWaitsForTheRequestsTheCoreHasNotCarriedOut)
{
    using namespace std::chrono_literals;
    constexpr auto kHangBound = std::chrono::minutes(2);
    StartHaltedAtReset();
    RunFor(5000);
    struct Case
    {
        const char* name;
        bool refusesHalt;
        uint32_t request;
        bool halted;
        bool starvedAfterTheWrite;
    };
    const Case cases[] = {
        {"a halt", false, kHalt, true, true},
        {"a halt the core ignores", true, kHalt, false, true},
        {"a step", false, kStep, true, false},
        {"a step the core ignores the halt of", true, kStep, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.request == kHalt)
            Run();
        m_board->Faults().SetRefusesHalt(c.refusesHalt);
        const uint64_t before = m_board->Instructions();
        Write32(kDhcsr, kKey | kDebugEn | c.request);
        if (c.starvedAfterTheWrite)
            m_board->StarveCore(true);
        WithinHangBound([&] { EXPECT_EQ(m_board->WaitForRequestsServed(kHangBound), c.halted); });
        m_board->StarveCore(false);
        if (c.request == kStep && c.halted)
            EXPECT_EQ(m_board->Instructions(), before + 1);
        EXPECT_EQ((Read32(kDhcsr) & kSHalt) != 0, c.halted);
        m_board->Faults().SetRefusesHalt(false);
        Halt();
    }
}

// A core the host gives no time executes nothing: a step written to it stays pending, and the
// probe's wait for it ends at the probe's own limit, with the core not halted; a debug access to it
// while it runs waits for it. Once the core runs again it takes the step, and the access goes
// through.
TEST_F(SimCoreDebugTest, AStarvedCoreTakesItsStepAndLetsAccessesThroughOnceItRunsAgain)
{
    using namespace std::chrono_literals;
    StartHaltedAtReset();
    const uint64_t before = m_board->Instructions();
    // A halted core's thread has nothing to let through: the access goes ahead.
    m_board->StarveCore(true);
    Write32(kDhcsr, kKey | kDebugEn | kStep);
    EXPECT_FALSE(m_board->WaitForRequestsServed(50ms));
    EXPECT_EQ(m_board->Instructions(), before);
    m_board->StarveCore(false);
    WithinHangBound([&] { EXPECT_TRUE(m_board->WaitForRequestsServed(std::chrono::minutes(2))); });
    EXPECT_EQ(m_board->Instructions(), before + 1);

    Run();
    m_board->StarveCore(true);
    std::atomic<bool> accessed{false};
    std::thread access(
        [&]
        {
            Read32(kCpuid);
            accessed = true;
        });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(accessed) << "the access went ahead of the starved core";
    m_board->StarveCore(false);
    access.join();
    EXPECT_TRUE(accessed);
    Halt();
}

TEST_F(SimCoreDebugTest, StepWithMaskedInterruptsStaysOutOfTheTickHandler)
{
    StartHaltedAtReset();
    RunFor(30000);
    // The halt can land inside the tick handler; stepping from there would finish its count.
    RunToLoopBody();
    uint32_t handler = Sym("SysTickHandler");
    uint32_t ticks = Read32(Sym("g_tickCount"));
    for (int step = 0; step < 3000; ++step)
    {
        Step(kMaskInts);
        ASSERT_NE(ReadReg(kRegPc), handler);
    }
    EXPECT_EQ(Read32(Sym("g_tickCount")), ticks);
}

TEST_F(SimCoreDebugTest, UnmaskedStepIntoAPendingInterruptHaltsOnItsHandler)
{
    constexpr uint32_t kIcsr = 0xE000ED04;
    constexpr uint32_t kPendStSet = 1u << 26;
    struct Case
    {
        uint32_t mask;
        unsigned instructions;
        const char* haltsIn;
        bool stillPending;
    };
    const Case cases[] = {{kMaskInts, 1, "LoopBody", true}, {0, 0, "SysTickHandler", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask ? "masked" : "unmasked");
        StartHaltedAtReset();
        RunToLoopBody();
        Write32(kSystCsr, 0);
        Write32(kIcsr, kPendStSet);
        uint64_t before = m_board->Instructions();
        Step(c.mask);
        EXPECT_EQ(m_board->Instructions() - before, c.instructions);
        uint32_t pc = ReadReg(kRegPc);
        uint32_t function = Sym(c.haltsIn);
        EXPECT_GE(pc, function);
        EXPECT_LE(pc, function + 4);
        EXPECT_EQ((Read32(kIcsr) & kPendStSet) != 0, c.stillPending);
    }
}

TEST_F(SimCoreDebugTest, RegisterTransferWritesAndReadsBack)
{
    StartHaltedAtReset();
    struct Case
    {
        uint32_t regsel;
        uint32_t value;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0x11111111, 0x11111111},  {7, 0x77777777, 0x77777777},  {12, 0xCCCCCCCC, 0xCCCCCCCC},
        {14, 0x0800FFF1, 0x0800FFF1}, {17, 0x20008000, 0x20008000}, {18, 0x20004000, 0x20004000},
        {16, 0xF1000000, 0xF1000000}, {20, 0x00000001, 0x00000001}, {20, 0x0000A000, 0x0000A000},
        {64, 0x3FC00000, 0x3FC00000}, {95, 0xDEADBEEF, 0xDEADBEEF}, {33, 0x03C00000, 0x03C00000},
    };
    for (const auto& c : cases)
    {
        WriteReg(c.regsel, c.value);
        EXPECT_EQ(ReadReg(c.regsel), c.expected) << "regsel " << c.regsel;
    }
    WriteReg(13, 0x20002000);
    EXPECT_EQ(ReadReg(kRegMsp), 0x20002000u) << "SP is the main stack in thread mode";
}

TEST_F(SimCoreDebugTest, PcWrittenByTheDebuggerIsWhereExecutionContinues)
{
    StartHaltedAtReset();
    RunFor(5000);
    uint32_t accumulate = Sym("Accumulate");
    WriteReg(kRegPc, accumulate);
    uint64_t before = m_board->Instructions();
    Step();
    EXPECT_EQ(m_board->Instructions(), before + 1);
    uint32_t pc = ReadReg(kRegPc);
    EXPECT_GT(pc, accumulate);
    EXPECT_LT(pc, accumulate + 8);
}

TEST_F(SimCoreDebugTest, FloatingPointRegistersExistOnlyOnTheM4)
{
    SimBoardConfig config;
    config.core = SimCoreType::CortexM3;
    StartHaltedAtReset(config);
    WriteReg(0, 0x12345678);
    WriteReg(64, 0xDEADBEEF);
    Write32(kDcrsr, 64);
    EXPECT_EQ(Read32(kDcrdr), 0xDEADBEEFu) << "no transfer: DCRDR keeps what was written";
    EXPECT_EQ(ReadReg(0), 0x12345678u);
}

TEST_F(SimCoreDebugTest, SystemResetRequestResetsTheCore)
{
    StartHaltedAtReset();
    RunFor(20000);
    Write32(kAircr, 0x12340004); // wrong key: nothing happens
    EXPECT_NE(ReadReg(kRegPc), Sym("ResetHandler"));
    Read32(kDhcsr);
    Write32(kAircr, 0x05FA0004);
    EXPECT_NE(Read32(kDhcsr) & kSResetSt, 0u);
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_EQ(ReadReg(kRegPc), Sym("ResetHandler"));
}

TEST_F(SimCoreDebugTest, ResetPinHoldsTheCoreUntilReleased)
{
    StartHaltedAtReset();
    Write32(kDemcr, kTrcEna); // no vector catch
    Run();
    ASSERT_EQ(m_port->AssertReset(), SimAccessResult::Ok);
    EXPECT_TRUE(m_board->ResetAsserted());
    EXPECT_NE(Read32(kDhcsr) & kSResetSt, 0u);
    EXPECT_FALSE(m_board->WaitForInstructions(1000)) << "a core held in reset makes no progress";
    // Vector catch set while the pin is held takes effect at release.
    Write32(kDemcr, kVcCoreReset | kTrcEna);
    ASSERT_EQ(m_port->ReleaseReset(), SimAccessResult::Ok);
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_EQ(ReadReg(kRegPc), Sym("ResetHandler"));
}

TEST_F(SimCoreDebugTest, ResetWithoutVectorCatchRunsTheFirmware)
{
    Start();
    EXPECT_TRUE(m_board->WaitForInstructions(50000));
    EXPECT_FALSE(m_board->IsHalted());
    EXPECT_GT(static_cast<int32_t>(Read32(Sym("g_counter"))), 0);
}
} // namespace

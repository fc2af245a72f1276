// Debug mode, run control, reset with vector catch and code breakpoints of the device layer,
// driving the test firmware on the simulated board.
#include "BoardAddresses.h"
#include "StlinkFixture.h"

#include "win/WinSleep.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace
{
constexpr uint32_t kKey = 0xA05F0000;
constexpr uint32_t kDfsr = 0xE000ED30;
constexpr uint32_t kIcsr = 0xE000ED04;
constexpr uint32_t kIcsrPendStClr = 1u << 25;
} // namespace

using DbgDevTargetControlTest = StlinkFixture;

TEST_F(DbgDevTargetControlTest, InitDebugHaltsOnTheResetVectorAndClearsTheCatch)
{
    StartBoard();
    ASSERT_TRUE(m_board->WaitForInstructions(10000)); // the firmware is well under way
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(m_dev->InitDebug(true, false, false, 0, true), 0);
    EXPECT_TRUE(m_dev->InDebugMode());
    EXPECT_EQ(StlinkSim_Mode(0), 2);
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_EQ(Pc(), Sym("ResetHandler"));
    EXPECT_EQ(BoardRead32(DbgDev::kDemcr), 0u);
    EXPECT_NE(BoardRead32(kDfsr) & (1u << 3), 0u); // halted by the vector catch
    auto aircr = BlocksOf(DbgCommandId::WriteDebug32);
    EXPECT_TRUE(std::any_of(aircr.begin(), aircr.end(),
                            [](const StlinkSimBlock& b)
                            { return b.Word(2) == DbgDev::kAircr && b.Word(6) == 0x05FA0004; }));
    auto enter = BlocksOf(DbgCommandId::EnterDebugMode);
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_EQ(enter[0].cdb[2], 0xA3);
}

TEST_F(DbgDevTargetControlTest, InitDebugLeavesTheProbesOtherModesFirst)
{
    struct Case
    {
        uint8_t mode;
        uint8_t extra;
        std::optional<DbgCommandId> exit;
        int expected;
    };
    const Case cases[] = {{1, 0, std::nullopt, 0},
                          {3, 0, DbgCommandId::ExitModeF4, 0},
                          {0, 0, DbgCommandId::ExitModeF3, 0},
                          {0, 2, std::nullopt, DbgResult::ExitRefused}};
    for (const auto& c : cases)
    {
        StlinkSimProbe probe;
        probe.mode = c.mode, probe.modeExtra = c.extra;
        m_dev.reset();
        StartBoard({}, probe);
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(m_dev->InitDebug(true, false, false, 0, true), c.expected) << int(c.mode);
        for (DbgCommandId exit : {DbgCommandId::ExitModeF3, DbgCommandId::ExitModeF4})
        {
            EXPECT_EQ(BlocksOf(exit).size(), exit == c.exit ? 1u : 0u) << int(c.mode);
        }
        EXPECT_EQ(m_dev->InDebugMode(), c.expected == 0);
    }
}

TEST_F(DbgDevTargetControlTest, AttachEnablesDebugWithoutHaltOrReset)
{
    StartBoard();
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(m_dev->InitDebug(true, false, true, 0, true), 0);
    EXPECT_EQ(DhcsrWrites(), std::vector<uint32_t>{kKey | 1});
    EXPECT_TRUE(BlocksOf(DbgCommandId::TargetHardReset).empty());
    EXPECT_TRUE(m_board->WaitForInstructions(1000));
    // The first look shows the power-on reset that happened before; the core runs on.
    CoreState state = CoreState::Halted;
    ASSERT_EQ(m_dev->ReadCoreStatus(&state, 0), 0);
    EXPECT_EQ(state, CoreState::InReset);
    ASSERT_EQ(m_dev->ReadCoreStatus(&state, 0), 0);
    EXPECT_EQ(state, CoreState::Running);
}

TEST_F(DbgDevTargetControlTest, ConnectUnderResetHoldsThePinThroughDebugEntry)
{
    StartBoard();
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(m_dev->InitDebug(true, true, false, 0, true), 0);
    auto pin = BlocksOf(DbgCommandId::TargetHardReset);
    ASSERT_EQ(pin.size(), 2u);
    EXPECT_EQ(pin[0].cdb[2], 0); // asserted before debug mode
    EXPECT_EQ(pin[1].cdb[2], 1); // released after
    EXPECT_FALSE(m_board->ResetAsserted());
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_EQ(Pc(), Sym("ResetHandler"));
}

TEST_F(DbgDevTargetControlTest, HaltRunAndStepDriveTheCore)
{
    Connect();
    ASSERT_EQ(m_dev->RunCore(false, 0), 0);
    ASSERT_TRUE(m_board->WaitForInstructions(5000));
    CoreState state = CoreState::Halted;
    ASSERT_EQ(m_dev->ReadCoreStatus(&state, 0), 0);
    EXPECT_EQ(state, CoreState::Running);
    ASSERT_EQ(m_dev->HaltCore(true, 0), 0);
    EXPECT_TRUE(m_board->IsHalted());

    // The firmware's SysTick fires every 1000 cycles. A tick pending when the unmasked step
    // starts is taken by it, and the core halts on the handler's first instruction without
    // retiring one of the interrupted code's: with the timer stopped and nothing pending, each
    // step retires exactly one instruction.
    ASSERT_TRUE(m_board->WriteMemory(kSystCsr, 4, 0));
    ASSERT_TRUE(m_board->WriteMemory(kIcsr, 4, kIcsrPendStClr));

    for (bool mask : {true, false})
    {
        uint64_t before = m_board->Instructions();
        StlinkSim_ClearBlocks();
        ASSERT_EQ(m_dev->StepCore(mask, 0), 0);
        EXPECT_EQ(m_board->Instructions(), before + 1);
        EXPECT_TRUE(m_board->IsHalted());
        auto writes = DhcsrWrites();
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(writes[1], mask ? 0xA05F000Du : 0xA05F0005u);
        // The step and masking are taken back afterwards.
        EXPECT_EQ(BoardRead32(DbgDev::kDhcsr) & 0xC, 0u);
    }
}

TEST_F(DbgDevTargetControlTest, StepWithoutAnyStatusBitIsReported)
{
    Connect();
    // A probe answering DHCSR reads with zeros: the step cannot have happened.
    m_board->Faults().SetFaultingRange(DbgDev::kDhcsr, DbgDev::kDhcsr + 4);
    EXPECT_EQ(m_dev->StepCore(true, 0), DbgResult::TargetFault);
    m_board->Faults().ClearFaultingRange();
    EXPECT_EQ(m_dev->StepCore(true, 0), 0);
}

TEST_F(DbgDevTargetControlTest, CoreStateFollowsDhcsr)
{
    Connect();
    CoreState state = CoreState::Running;
    ASSERT_EQ(m_dev->ReadCoreStatus(&state, 0), 0);
    EXPECT_EQ(state, CoreState::Halted);
    m_board->AssertReset();
    ASSERT_EQ(m_dev->ReadCoreStatus(&state, 0), 0);
    EXPECT_EQ(state, CoreState::InReset);
    EXPECT_EQ(m_dev->WaitForReset(0, 0), 0);
    m_board->ReleaseReset();
    EXPECT_EQ(m_dev->ReadCoreStatus(nullptr, 0), DbgResult::BadArgument);
}

TEST_F(DbgDevTargetControlTest, WaitForResetWithNoTimeReadsOnce)
{
    Connect();
    EXPECT_EQ(m_dev->WaitForReset(0, 0), DbgResult::ResetTimeout);
    EXPECT_EQ(BlocksOf(DbgCommandId::ReadDebug32).size(), 1u);
}

TEST_F(DbgDevTargetControlTest, WaitsEndWithinTheirTimeLimits)
{
    Connect();
    WinSetTickSource(&FastClock);
    // A core that ignores halt requests.
    ASSERT_EQ(m_dev->RunCore(false, 0), 0);
    m_board->Faults().SetRefusesHalt(true);
    EXPECT_EQ(m_dev->HaltCore(true, 0), DbgResult::NotHalted);
    EXPECT_EQ(m_dev->WaitForReset(2, 0), DbgResult::ResetTimeout);
    m_board->Faults().SetRefusesHalt(false);
    ASSERT_EQ(m_dev->HaltCore(true, 0), 0);
    // A step of such a core: the probe's write of DHCSR returns, and the core, which runs on,
    // retires instructions at every look the step's wait takes.
    m_board->Faults().SetRefusesHalt(true);
    EXPECT_EQ(m_dev->StepCore(true, 0), DbgResult::UnknownStatus);
    EXPECT_FALSE(m_board->IsHalted());
    m_board->Faults().SetRefusesHalt(false);
    ASSERT_EQ(m_dev->HaltCore(true, 0), 0);

    // A core the pin holds in reset while a reset without the pin is requested.
    m_board->AssertReset();
    EXPECT_EQ(m_dev->HaltCore(true, 0), DbgResult::StillInReset);
    EXPECT_EQ(m_dev->ResetCore(false, 0, true), DbgResult::StillInReset);
    // The catch is cleared all the same.
    EXPECT_EQ(BoardRead32(DbgDev::kDemcr), 0u);
    m_board->ReleaseReset();
}

namespace
{
// A clock that moves only while the code under test sleeps; a loop that never sleeps still sees
// its time run out once it has read the clock very often, so that it ends rather than hangs.
std::atomic<uint64_t> g_pacedNow{0};
std::atomic<uint64_t> g_pacedReads{0};
uint64_t PacedClock()
{
    if (++g_pacedReads % 100000 == 0)
        g_pacedNow += 1000;
    return g_pacedNow;
}
void PacedSleep(uint32_t milliseconds)
{
    g_pacedNow += milliseconds;
}
} // namespace

// A core held in reset never halts: the halt loop asks again once per round trip of a real
// probe until its time limit, not as often as the host can send.
TEST_F(DbgDevTargetControlTest, TheHaltLoopWaitsARoundTripBetweenItsPolls)
{
    Connect();
    m_board->AssertReset();
    g_pacedNow = 0;
    g_pacedReads = 0;
    WinSetTickSource(&PacedClock);
    WinSetSleepHook(&PacedSleep);
    StlinkSim_ClearBlocks();
    EXPECT_EQ(m_dev->HaltCore(true, 0), DbgResult::StillInReset);
    WinSetSleepHook(nullptr);
    WinSetTickSource(nullptr);
    // Each look is a halt request and a read of DHCSR: two requests to the probe.
    const uint64_t looks = StlinkSim_BlockCount() / 2;
    EXPECT_GE(looks, 1900u) << "it keeps asking for the whole two seconds";
    EXPECT_LE(looks, 2100u) << "about one look a millisecond";
    m_board->ReleaseReset();
}

TEST_F(DbgDevTargetControlTest, ResetFollowsTheProbesFamily)
{
    struct Case
    {
        const char* what;
        uint8_t v, j;
        uint16_t pid;
        int expected;
        size_t pinBlocks;
        bool aircrReadBack;
    };
    const Case cases[] = {
        {"V1: no pin release, AIRCR read back", 1, 13, 0x3744, 0, 0, true},
        {"V2 below J13: the pin cannot be released", 2, 12, 0x3748, DbgResult::NotSupported, 0, false},
        {"V2: the pin is released", 2, 37, 0x3748, 0, 1, false},
    };
    for (const auto& c : cases)
    {
        StlinkSimProbe probe;
        probe.v = c.v, probe.j = c.j, probe.pid = c.pid;
        m_dev.reset();
        StartBoard({}, probe);
        ASSERT_NE(Open(), DbgResult::FirmwareTooOld);
        StlinkSim_ClearBlocks();
        EXPECT_EQ(m_dev->InitDebug(true, false, false, 0, true), c.expected) << c.what;
        EXPECT_EQ(BlocksOf(DbgCommandId::TargetHardReset).size(), c.pinBlocks) << c.what;
        auto reads = BlocksOf(DbgCommandId::ReadDebug32);
        bool readBack = std::any_of(reads.begin(), reads.end(),
                                    [](const StlinkSimBlock& b) { return b.Word(2) == DbgDev::kAircr; });
        EXPECT_EQ(readBack, c.aircrReadBack) << c.what;
        if (c.expected == 0)
        {
            EXPECT_EQ(Pc(), Sym("ResetHandler")) << c.what;
        }
    }
}

TEST_F(DbgDevTargetControlTest, CoreResetByVectResetHaltsOnTheVector)
{
    Connect();
    ASSERT_EQ(m_dev->RunCore(false, 0), 0);
    ASSERT_TRUE(m_board->WaitForInstructions(5000));
    ASSERT_EQ(m_dev->HaltCore(true, 0), 0);
    StlinkSim_ClearBlocks();
    ASSERT_EQ(m_dev->ResetCore(false, 0, false), 0);
    auto writes = BlocksOf(DbgCommandId::WriteDebug32);
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(),
                            [](const StlinkSimBlock& b)
                            { return b.Word(2) == DbgDev::kAircr && b.Word(6) == 0x05FA0001; }));
    EXPECT_EQ(Pc(), Sym("ResetHandler"));
}

TEST_F(DbgDevTargetControlTest, FpbBreakpointStopsTheFirmwareAtItsAddress)
{
    for (unsigned revision : {1u, 2u})
    {
        SimBoardConfig config;
        config.fpbRevision = revision;
        m_dev.reset();
        Connect(config);
        const uint32_t target = Sym("Accumulate");
        ASSERT_EQ(m_dev->SetBreakpoint(target, true, 0), 0);
        EXPECT_EQ(m_dev->FpbRevision2(), revision == 2);
        EXPECT_EQ(m_dev->ComparatorCount(), 6);
        ASSERT_EQ(m_dev->RunCore(false, 0), 0);
        ASSERT_TRUE(m_board->WaitForHalt(1000000)) << revision;
        EXPECT_EQ(Pc(), target) << revision;

        // Taken out, the firmware runs on past it.
        ASSERT_EQ(m_dev->ClearBreakpoint(target, true, 0), 0);
        ASSERT_EQ(m_dev->RunCore(false, 0), 0);
        EXPECT_FALSE(m_board->WaitForHalt(20000));
        ASSERT_EQ(m_dev->HaltCore(true, 0), 0);
    }
}

TEST_F(DbgDevTargetControlTest, RevisionOneSharesAComparatorBetweenHalfwordsOfAWord)
{
    Connect();
    ASSERT_EQ(m_dev->SetBreakpoint(0x08000100, true, 0), 0);
    ASSERT_EQ(m_dev->SetBreakpoint(0x08000102, true, 0), 0);
    const auto& entries = m_dev->FpbEntries();
    EXPECT_EQ(entries[0].state, 2);
    EXPECT_EQ(entries[1].state, 0);
    EXPECT_EQ(BoardRead32(DbgDev::kFpComp0), 0xC8000101u);

    ASSERT_EQ(m_dev->ClearBreakpoint(0x08000100, true, 0), 0);
    EXPECT_EQ(entries[0].state, 1);
    EXPECT_EQ(entries[0].address, 0x08000102u);
    EXPECT_EQ(BoardRead32(DbgDev::kFpComp0), 0x88000101u);
    ASSERT_EQ(m_dev->ClearBreakpoint(0x08000102, true, 0), 0);
    EXPECT_EQ(entries[0].state, 0);
    EXPECT_EQ(BoardRead32(DbgDev::kFpComp0), 0u);
}

TEST_F(DbgDevTargetControlTest, RevisionTwoTakesOneComparatorPerBreakpoint)
{
    SimBoardConfig config;
    config.fpbRevision = 2;
    Connect(config);
    ASSERT_EQ(m_dev->SetBreakpoint(0x08000100, true, 0), 0);
    ASSERT_EQ(m_dev->SetBreakpoint(0x08000102, true, 0), 0);
    EXPECT_EQ(BoardRead32(DbgDev::kFpComp0), 0x08000101u);
    EXPECT_EQ(BoardRead32(DbgDev::kFpComp0 + 4), 0x08000103u);
}

TEST_F(DbgDevTargetControlTest, ComparatorsRunOut)
{
    Connect();
    for (uint32_t i = 0; i < 6; ++i)
    {
        ASSERT_EQ(m_dev->SetBreakpoint(0x08000100 + 8 * i, false, 0), 0) << i;
    }
    EXPECT_EQ(m_dev->SetBreakpoint(0x08000200, false, 0), DbgResult::NoComparator);
    // A halfword of a word already held still fits.
    EXPECT_EQ(m_dev->SetBreakpoint(0x08000102, false, 0), 0);
    EXPECT_EQ(m_dev->ProgramComparator(6, 0), DbgResult::BadArgument);
}

TEST_F(DbgDevTargetControlTest, BkptInRamIsPlantedOnlyWhenAppliedAndStopsTheCore)
{
    Connect();
    for (size_t i = 0; i < std::size(kRamLoop); ++i)
    {
        ASSERT_TRUE(m_board->WriteMemory(kRamCode + 2 * static_cast<uint32_t>(i), 2, kRamLoop[i]));
    }
    ASSERT_EQ(m_dev->WriteCoreRegister(15, kRamCode, 0), 0);

    const uint32_t target = kRamCode + 2;
    ASSERT_EQ(m_dev->SetBreakpoint(target, false, 0), 0);
    ASSERT_EQ(m_dev->SoftwareBreakpoints().size(), 1u);
    EXPECT_EQ(m_dev->SoftwareBreakpoints()[0].saved, kRamLoop[1]);
    uint32_t word = 0;
    ASSERT_TRUE(m_board->ReadMemory(target, 2, word));
    EXPECT_EQ(word, kRamLoop[1]);

    ASSERT_EQ(m_dev->ApplyBreakpoints(0), 0);
    ASSERT_TRUE(m_board->ReadMemory(target, 2, word));
    EXPECT_EQ(word, 0xBEBEu);
    ASSERT_EQ(m_dev->RunCore(false, 0), 0);
    ASSERT_TRUE(m_board->WaitForHalt(100000));
    EXPECT_EQ(Pc(), target);

    ASSERT_EQ(m_dev->RemoveBreakpoints(0), 0);
    EXPECT_TRUE(m_dev->SoftwareBreakpoints().empty());
    ASSERT_TRUE(m_board->ReadMemory(target, 2, word));
    EXPECT_EQ(word, kRamLoop[1]);
    EXPECT_EQ(m_dev->ClearBreakpoint(target, false, 0), DbgResult::NotListed);
}

// Start-up code that copies a function to RAM writes over a BKPT armed before the copy: the
// halfword saved when the breakpoint was recorded is then stale. Taking the breakpoints out
// leaves the copied code alone, whichever way they go, and arming them again plants over the
// copied code and brings that back when they come out.
TEST_F(DbgDevTargetControlTest, ARamBreakpointTheProgramWroteOverNeverPutsItsStaleHalfwordBack)
{
    Connect();
    const uint32_t target = kRamCode + 2;
    for (const bool byClear : {false, true})
    {
        SCOPED_TRACE(byClear ? "cleared" : "all removed");
        for (uint32_t i = 0; i < std::size(kRamLoop); ++i)
            ASSERT_TRUE(m_board->WriteMemory(kRamCode + 2 * i, 2, 0));
        ASSERT_EQ(m_dev->SetBreakpoint(target, true, 0), 0);
        for (uint32_t i = 0; i < std::size(kRamLoop); ++i)
            ASSERT_TRUE(m_board->WriteMemory(kRamCode + 2 * i, 2, kRamLoop[i]));

        auto takeOut = [&]
        { return byClear ? m_dev->ClearBreakpoint(target, false, 0) : m_dev->RemoveBreakpoints(0); };
        ASSERT_EQ(takeOut(), 0);
        uint32_t word = 0;
        ASSERT_TRUE(m_board->ReadMemory(target, 2, word));
        EXPECT_EQ(word, kRamLoop[1]) << "the copied code stays";

        // Recorded again with the copied code, and armed over it.
        ASSERT_EQ(m_dev->SetBreakpoint(target, false, 0), 0);
        ASSERT_EQ(m_dev->ApplyBreakpoints(0), 0);
        ASSERT_EQ(m_dev->WriteCoreRegister(15, kRamCode, 0), 0);
        ASSERT_EQ(m_dev->RunCore(false, 0), 0);
        ASSERT_TRUE(m_board->WaitForHalt(100000));
        EXPECT_EQ(Pc(), target);
        ASSERT_EQ(takeOut(), 0);
        ASSERT_TRUE(m_board->ReadMemory(target, 2, word));
        EXPECT_EQ(word, kRamLoop[1]);
        EXPECT_TRUE(m_dev->SoftwareBreakpoints().empty());
    }
}

// Whether the program wrote over a planted BKPT is seen when the BKPT comes out at a halt or is
// planted again, also where the program wrote the very code the BKPT had replaced (start-up code
// copying a function to RAM again after a reset); a BKPT still in place, or one never planted,
// was not written over.
TEST_F(DbgDevTargetControlTest, ABkptTheProgramWroteOverIsKnownAsSuchEvenUnderTheSameCode)
{
    Connect();
    const uint32_t target = kRamCode + 2;
    const struct
    {
        const char* name;
        bool applied;
        bool programWrites;
        bool plantedAgain;
        bool writtenOver;
    } cases[] = {
        {"in place", true, false, false, false},
        {"written over, taken out", true, true, false, true},
        {"written over, planted again", true, true, true, true},
        {"never planted", false, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < std::size(kRamLoop); ++i)
            ASSERT_TRUE(m_board->WriteMemory(kRamCode + 2 * i, 2, kRamLoop[i]));
        m_dev->ForgetWrittenOver();
        ASSERT_EQ(m_dev->SetBreakpoint(target, c.applied, 0), 0);
        if (c.programWrites)
            ASSERT_TRUE(m_board->WriteMemory(target, 2, kRamLoop[1]));
        if (c.plantedAgain)
            ASSERT_EQ(m_dev->ApplyBreakpoints(0), 0);
        ASSERT_EQ(m_dev->RemoveBreakpoints(0), 0);
        EXPECT_EQ(m_dev->WasWrittenOver(target), c.writtenOver);
        uint32_t word = 0;
        ASSERT_TRUE(m_board->ReadMemory(target, 2, word));
        EXPECT_EQ(word, kRamLoop[1]) << "the program's code, after the breakpoints came out";
    }
    m_dev->ForgetWrittenOver();
    EXPECT_FALSE(m_dev->WasWrittenOver(target));
}

TEST_F(DbgDevTargetControlTest, BreakpointListNeedsAnOpenProbe)
{
    Connect();
    ASSERT_EQ(m_dev->SetBreakpoint(Sym("Accumulate"), false, 0), 0);
    m_dev->ShutdownAndClose();
    EXPECT_FALSE(m_dev->InDebugMode());
    EXPECT_EQ(StlinkSim_Mode(0), 1);
    EXPECT_EQ(m_dev->ApplyBreakpoints(0), DbgResult::ProbeStatus);
    EXPECT_EQ(m_dev->RemoveBreakpoints(0), DbgResult::ProbeStatus);
}

TEST_F(DbgDevTargetControlTest, JtagOnEarlyFirmwareHaltsBeforeAnythingElse)
{
    struct Case
    {
        uint8_t v, j;
        uint16_t pid;
        bool haltFirst;
    };
    const Case cases[] = {{1, 13, 0x3744, true}, {2, 14, 0x3748, true}, {2, 37, 0x3748, false}};
    for (const auto& c : cases)
    {
        StlinkSimProbe probe;
        probe.v = c.v, probe.j = c.j, probe.pid = c.pid;
        m_dev.reset();
        StartBoard({}, probe);
        ASSERT_NE(Open(), DbgResult::FirmwareTooOld);
        ASSERT_EQ(m_dev->InitDebug(false, false, false, 0, true), 0) << int(c.j);
        auto enter = BlocksOf(DbgCommandId::EnterDebugMode);
        ASSERT_EQ(enter.size(), 1u);
        EXPECT_EQ(enter[0].cdb[2], 0xA4);
        // Halt requests written before the core's state is first read: the early halt and
        // the halt of the debug entry, or only the latter.
        size_t haltsBeforeRead = 0;
        for (const auto& block : StlinkSim_Blocks())
        {
            if (IsOf(block, DbgCommandId::ReadDebug32))
                break;
            if (IsOf(block, DbgCommandId::WriteDebug32) && block.Word(2) == DbgDev::kDhcsr &&
                block.Word(6) == 0xA05F0003u)
                ++haltsBeforeRead;
        }
        EXPECT_EQ(haltsBeforeRead, c.haltFirst ? 2u : 1u) << int(c.j);
        EXPECT_EQ(Pc(), Sym("ResetHandler"));
    }
}

TEST_F(DbgDevTargetControlTest, AFailedLastLookAtACoreInResetIsNotTakenForAHalt)
{
    Connect();
    WinSetTickSource(&FastClock);
    m_board->AssertReset();
    // With the fast clock the wait makes two halt requests, each with one look at the core,
    // before its time is up; the probe is gone before the last look.
    StlinkSim_UnplugAfter(0, 4);
    EXPECT_EQ(m_dev->HaltCore(true, 0), DbgResult::Transport);
    EXPECT_FALSE(StlinkSim_Present(0));
    m_board->ReleaseReset();
}

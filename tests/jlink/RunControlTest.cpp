// Run control, resets, breakpoints and watchpoints through the J-Link driver on the simulated
// board, and the coprocessor and EmbeddedICE paths on the classic core model.
#include "JLinkFixture.h"

#include "jlink/JLinkTexts.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"
#include "win/WinMessageBox.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{

// Instruction budget passed to board->WaitForHalt; a run that has not halted within it fails the
// test.
constexpr uint64_t kRunBudget = 50000000;

class JLinkRunControl : public JLinkTest
{
protected:
    // Invalidates first so the cache does not return a PC fetched before the last run or step,
    // then assembles the four cache bytes at kPcAddress little-endian.
    uint32_t Pc()
    {
        driver.Invalidate();
        uint32_t value = 0;
        for (uint32_t byte = 0; byte < 4; ++byte)
        {
            uint8_t part = 0;
            EXPECT_TRUE(driver.ReadByte(kPcAddress + byte, part));
            value |= static_cast<uint32_t>(part) << (8 * byte);
        }
        return value;
    }

    // Runs the core until it halts (a generous instruction budget, not a time).
    void RunToHalt()
    {
        // Each step must pass before the next: Go must return 0, the board must halt within the
        // budget, and the driver must then see the halt.
        ASSERT_EQ(driver.Go(false), 0);
        ASSERT_TRUE(board->WaitForHalt(kRunBudget));
        ASSERT_TRUE(driver.IsHalted());
    }

    // Reads one 16-bit halfword through the driver's zone-6 memory path, low byte first. This lets
    // tests check whether a breakpoint's own instruction shows in reads.
    uint16_t CodeAt(uint32_t address)
    {
        uint8_t bytes[2] = {};
        const DkLocation location = At(6, address);
        EXPECT_EQ(driver.ReadMemory(&location, 2, bytes, nullptr), 0);
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }

    // Always sets the breakpoint as Thumb code and expects a handle other than 0 on success.
    uint32_t SetBreak(uint32_t kind, uint32_t address)
    {
        uint32_t handle = 0;
        EXPECT_EQ(driver.SetCodeBreak(kind, address, true, &handle), 0);
        EXPECT_NE(handle, 0u);
        return handle;
    }
};

TEST_F(JLinkRunControl, BreakAtMainWithAHardwareBreakpoint)
{
    ConnectBoard();
    // Clears bit 0 of the symbol, the Thumb marker, so the breakpoint sits at the instruction's
    // real address.
    const uint32_t main = Symbol("main") & ~1u;
    const uint32_t handle = SetBreak(100, main);
    const std::vector<JLinkSimCall> sets = JLinkSim_CallsTo("JLINKARM_SetBPEx");
    ASSERT_EQ(sets.size(), 1u);
    // Kind 100 becomes mode word 0xFFFFFF02 for a Thumb address; see the table in
    // ModeWordsOfTheBreakpointKinds.
    EXPECT_EQ(sets[0].arguments, (std::vector<uint64_t>{main, 0xFFFFFF02}));
    EXPECT_EQ(driver.GetBreakpointKindAt(0, main, handle), 0u) << "a comparator: neither software nor flash";
    RunToHalt();
    EXPECT_EQ(Pc(), main);
    // Clearing must leave no breakpoint on the probe, so the status count drops back to 0.
    EXPECT_EQ(driver.ClearCodeBreak(100, main, handle), 0);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_ClrBPEx").size(), 1u);
    EXPECT_EQ(JLinkSim_Status().breakpoints, 0u);
}

TEST_F(JLinkRunControl, ASoftwareBreakpointHidesItselfAndIsSteppedOver)
{
    ConnectBoard();
    const uint32_t accumulate = Symbol("Accumulate") & ~1u;
    // The halfword is saved before the breakpoint is planted so it can be compared with reads
    // while planted and with memory after clearing.
    const uint16_t code = CodeAt(accumulate);
    const uint32_t handle = SetBreak(101, accumulate);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_SetBPEx").at(0).arguments.at(1), 0xF2u);
    EXPECT_EQ(driver.GetBreakpointKindAt(0, accumulate, handle),
              JLINK_BP_IMPL_BIT_FLASH | JLINK_BP_IMPL_BIT_LOCATED);
    // The code under the breakpoint reads as it was.
    EXPECT_EQ(CodeAt(accumulate), code);

    RunToHalt();
    EXPECT_EQ(Pc(), accumulate);
    // Stepping from the breakpoint's address moves the PC past it. The next run halts there again,
    // showing the breakpoint is still planted.
    EXPECT_EQ(driver.Step(), 0);
    EXPECT_TRUE(driver.IsHalted());
    EXPECT_NE(Pc(), accumulate);
    RunToHalt();
    EXPECT_EQ(Pc(), accumulate);

    EXPECT_EQ(driver.ClearCodeBreak(101, accumulate, handle), 0);
    uint32_t word = 0;
    ASSERT_TRUE(board->ReadMemory(accumulate, 2, word));
    EXPECT_EQ(word, code);
}

// Start-up code that copies a function to RAM writes over a breakpoint planted while the RAM
// held nothing yet: reads show what the program wrote, the next run plants the breakpoint again
// over it, and clearing it leaves the program's code in place.
TEST_F(JLinkRunControl, ABreakpointTheProgramWroteOverIsPlantedAgainAndKeepsTheProgramsCode)
{
    ConnectBoard();
    // adds r0, #1 ; adds r1, #1 ; b back to the start
    constexpr uint32_t kRamCode = 0x20008000;
    constexpr uint16_t kRamLoop[] = {0x3001, 0x3101, 0xE7FC};
    const uint32_t target = kRamCode + 2;
    for (uint32_t i = 0; i < std::size(kRamLoop); ++i)
        ASSERT_TRUE(board->WriteMemory(kRamCode + 2 * i, 2, 0));
    const uint32_t handle = SetBreak(101, target);
    // A software breakpoint in RAM carries the RAM bit as well as software and located.
    EXPECT_EQ(driver.GetBreakpointKindAt(0, target, handle),
              JLINK_BP_IMPL_BIT_SOFTWARE | JLINK_BP_IMPL_BIT_LOCATED | JLINK_BP_IMPL_BIT_RAM);
    for (uint32_t i = 0; i < std::size(kRamLoop); ++i)
        ASSERT_TRUE(board->WriteMemory(kRamCode + 2 * i, 2, kRamLoop[i]));
    EXPECT_EQ(CodeAt(target), kRamLoop[1]) << "reads show what the program wrote";

    // Sets the PC to kRamCode through the register cache, which needs WriteBackDirty before the
    // run. The core runs adds r0 and halts at target, 0x20008002.
    for (uint32_t byte = 0; byte < 4; ++byte)
        driver.WriteByte(kPcAddress + byte, static_cast<uint8_t>(kRamCode >> (8 * byte)));
    driver.WriteBackDirty();
    RunToHalt();
    EXPECT_EQ(Pc(), target);
    EXPECT_EQ(CodeAt(target), kRamLoop[1]);
    // Clearing must leave the program's 0x3101 in memory, not the zeros that were there when the
    // breakpoint was planted.
    EXPECT_EQ(driver.ClearCodeBreak(101, target, handle), 0);
    uint32_t word = 0;
    ASSERT_TRUE(board->ReadMemory(target, 2, word));
    EXPECT_EQ(word, kRamLoop[1]);
}

TEST_F(JLinkRunControl, ModeWordsOfTheBreakpointKinds)
{
    ConnectBoard();
    const uint32_t main = Symbol("main") & ~1u;
    // The low nibble of each mode word is 2 for Thumb and 1 for ARM. Kind 0 sets all upper bits,
    // kind 100 clears the low byte's upper nibble, and kind 101 keeps only 0xF0.
    const struct
    {
        uint32_t kind;
        bool thumb;
        uint32_t mode;
    } cases[] = {
        {0, true, 0xFFFFFFF2},  {100, true, 0xFFFFFF02},  {101, true, 0xF2},
        {0, false, 0xFFFFFFF1}, {100, false, 0xFFFFFF01}, {101, false, 0xF1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        JLinkSim_ClearCalls();
        uint32_t handle = 0;
        EXPECT_EQ(driver.SetCodeBreak(c.kind, main, c.thumb, &handle), 0);
        const std::vector<JLinkSimCall> sets = JLinkSim_CallsTo("JLINKARM_SetBPEx");
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].arguments.at(1), c.mode);
        EXPECT_EQ(driver.ClearCodeBreak(c.kind, main, handle), 0);
    }
    JLinkSim_ClearCalls();
    uint32_t handle = 99;
    // An unknown kind returns -1, resets the handle from 99 to 0, and never reaches the library.
    EXPECT_EQ(driver.SetCodeBreak(7, main, true, &handle), -1);
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_SetBPEx").empty());
}

TEST_F(JLinkRunControl, ABreakpointThatCannotBePlacedFails)
{
    ConnectBoard();
    // The handle starts at 99 so the test can see the failed call reset it to 0.
    uint32_t handle = 99;
    // Hardware comparators reach code below 0x20000000 only.
    EXPECT_EQ(driver.SetCodeBreak(100, 0x20000100, true, &handle), -1);
    EXPECT_EQ(handle, 0u);
}

TEST_F(JLinkRunControl, StepsGoAndStopsAndTheHaltedCache)
{
    ConnectBoard();
    const uint32_t before = Pc();
    JLinkSim_ClearCalls();
    EXPECT_EQ(driver.Step(), 0);
    EXPECT_TRUE(driver.IsHalted());
    EXPECT_NE(Pc(), before);
    // A halted core is known to be halted until it is started again.
    JLinkSim_ClearCalls();
    EXPECT_TRUE(driver.IsHalted());
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_IsHalted").empty());

    // Go(true) starts the core through JLINKARM_GoIntDis, and the cached halted state is dropped.
    EXPECT_EQ(driver.Go(true), 0);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_GoIntDis").size(), 1u);
    EXPECT_FALSE(driver.IsHalted());
    EXPECT_EQ(driver.Stop(), 0);
    EXPECT_TRUE(driver.IsHalted());
    EXPECT_TRUE(board->IsHalted());
}

TEST_F(JLinkRunControl, AStatusCheckWithoutAnswer)
{
    ConnectBoard();
    WinSetTickSource(FastClock);
    // Each status query now gets the forced answer -1, so IsHalted ends in the StatusCheckTimedOut
    // error.
    JLinkSim_ForceIsHalted(-1);
    ASSERT_EQ(driver.Go(false), 0);
    EXPECT_EQ(ErrorOf([&] { driver.IsHalted(); }), Text(JLinkText::StatusCheckTimedOut));

    // With the silent option, the same timeout raises no error and IsHalted returns false, though
    // the library is still queried.
    ParseDriverOptions({"--jlink_silent_CPU_status_check"});
    JLinkSim_ClearCalls();
    EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(driver.IsHalted()); }), "");
    EXPECT_GE(JLinkSim_CallsTo("JLINKARM_IsHalted").size(), 1u);
}

TEST_F(JLinkRunControl, TheIdeAsksWhetherToWaitLonger)
{
    ConnectBoard();
    WinSetTickSource(FastClock);
    JLinkSim_ForceIsHalted(-1);
    ASSERT_EQ(driver.Go(false), 0);
    // In IDE mode, answering No to the first box gives two boxes in order: a yes/no error box
    // asking whether to keep waiting, then the probe-error prompt. No error is raised and IsHalted
    // returns false.
    UxSetUsingMode(UxUsingMode::IDE);
    UxSetMessageBoxAnswer(IDNO);
    const size_t boxesBefore = UxRecordedMessageBoxes().size();
    EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(driver.IsHalted()); }), "");
    const std::vector<UxMessageBoxRecord> boxes = UxRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 2);
    const std::string timedOut = Text(JLinkText::StatusCheckTimedOut);
    EXPECT_EQ(boxes[boxesBefore].text, (ResFormat(JLinkText::KeepWaiting) % timedOut).Str());
    EXPECT_EQ(boxes[boxesBefore + 1].text, (ResFormat(JLinkText::ProbeErrorPrompt) % timedOut).Str());
    EXPECT_EQ(boxes[boxesBefore].style, MB_ICONERROR | MB_YESNO);
}

TEST_F(JLinkRunControl, ResetsOfMProfileCores)
{
    ConnectBoard();
    // The default reset sends SetResetType = 1, calls JLINKARM_Reset once, leaves the core halted
    // and shows ResetDone.
    EXPECT_EQ(driver.Reset(), 0);
    EXPECT_EQ(JLinkSim_Commands(), std::vector<std::string>{"SetResetType = 1"});
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_Reset").size(), 1u);
    EXPECT_TRUE(board->IsHalted());
    EXPECT_NE(ShownMessages::Instance().All().find(Text(JLinkText::ResetDone)), std::string::npos);

    // Strategy 0 (the option's first number) is a reset of the library's own kind.
    ParseDriverOptions({"--jlink_reset_strategy", "0,20"});
    JLinkSim_ClearCalls();
    ShownMessages::Instance().Clear();
    EXPECT_EQ(driver.Reset(), 0);
    // The option's second number shows up as resetDelay 20. The strategy reset shows its own
    // message instead of ResetDone.
    EXPECT_EQ(JLinkSim_Commands(), (std::vector<std::string>{"SetResetType = 0", "SetResetPulseLen = 200"}));
    EXPECT_EQ(JLinkSim_Status().resetDelay, 20);
    EXPECT_EQ(ShownMessages::Instance().All().find(Text(JLinkText::ResetDone)), std::string::npos);
    EXPECT_NE(ShownMessages::Instance().All().find((ResFormat(JLinkText::ResetWithStrategyDone) % 0).Str()),
              std::string::npos);

    JLinkSim_ClearCalls();
    // ResetWithStrategy sends the same two commands as Reset under this strategy.
    EXPECT_EQ(driver.ResetWithStrategy(), 0);
    EXPECT_EQ(JLinkSim_Commands(), (std::vector<std::string>{"SetResetType = 0", "SetResetPulseLen = 200"}));
}

TEST_F(JLinkRunControl, ClassicCoresAreNotResetByReset)
{
    ConnectClassic();
    // On a classic core Reset still reports ResetDone but never calls JLINKARM_Reset, and
    // ResetWithStrategy makes no library call at all.
    EXPECT_EQ(driver.Reset(), 0);
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_Reset").empty());
    EXPECT_NE(ShownMessages::Instance().All().find(Text(JLinkText::ResetDone)), std::string::npos);
    JLinkSim_ClearCalls();
    EXPECT_EQ(driver.ResetWithStrategy(), 0);
    EXPECT_EQ(JLinkSim_CallCount(), 0u);
}

TEST_F(JLinkRunControl, DownloadFraming)
{
    ConnectBoard();
    // downloadFlags reads 1 after the first framed download and 3 after the second. After the last
    // EndDownload no download is left open.
    EXPECT_EQ(driver.BeginDownload(1), 0);
    EXPECT_EQ(JLinkSim_Status().downloadFlags, 1u);
    EXPECT_EQ(driver.EndDownload(), 0);
    EXPECT_EQ(driver.BeginDownload(0), 0);
    EXPECT_EQ(JLinkSim_Status().downloadFlags, 3u);
    EXPECT_EQ(driver.EndDownload(), 0);
    EXPECT_FALSE(JLinkSim_Status().downloadOpen);
}

TEST_F(JLinkRunControl, AWatchpointHaltsOnTheWrite)
{
    ConnectBoard();
    const uint32_t watched = Symbol("g_watched");
    uint32_t handle = 0;
    // The six arguments reach JLINKARM_SetWP unchanged and in the same order.
    EXPECT_EQ(driver.SetWatchpoint(watched, 0x3, 0, 0, 1, 0, &handle), 0);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_SetWP").at(0).arguments,
              (std::vector<uint64_t>{watched, 0x3, 0, 0, 1, 0}));
    RunToHalt();
    EXPECT_EQ(BoardRead32(0xE000ED30) & 0x4, 0x4u); // DFSR.DWTTRAP
    // Clearing removes the watchpoint from the probe and switches its comparator off.
    EXPECT_EQ(driver.ClearWatchpoint(handle), 0);
    EXPECT_EQ(JLinkSim_Status().watchpoints, 0u);
    EXPECT_EQ(BoardRead32(0xE0001028) & 0xF, 0u); // FUNCTION: off
}

TEST_F(JLinkRunControl, VectorCatchReachesTheCore)
{
    ConnectBoard();
    EXPECT_EQ(driver.SetVectorCatch(0x400), 0);
    // Only the bits in mask 0x7F1 are compared, and just the requested 0x400 must be set among
    // them.
    EXPECT_EQ(BoardRead32(0xE000EDFC) & 0x7F1, 0x400u);
}

TEST_F(JLinkRunControl, CoprocessorFifteenOfAClassicCore)
{
    ConnectClassic();
    // The simulated CP15 register is seeded so the read below has a known value.
    JLinkSim_SetClassicCp15(1, 0, 0, 0, 0x00052078);
    EXPECT_TRUE(driver.IsCp15Present());
    // The caller's value is one word: nothing beyond it is touched.
    struct
    {
        uint32_t value = 0;
        uint32_t guard = 0xA5A5A5A5;
    } out;
    // The guard placed right after the value must keep 0xA5A5A5A5, proving only four bytes were
    // written.
    EXPECT_EQ(driver.ReadCp15(1, 0, 0, 0, &out.value), 0);
    EXPECT_EQ(out.value, 0x00052078u);
    EXPECT_EQ(out.guard, 0xA5A5A5A5u);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_CP15_ReadEx").at(0).arguments, (std::vector<uint64_t>{1, 0, 0, 0}));

    EXPECT_EQ(driver.WriteCp15(2, 1, 0, 0, 0x8000, 0), 0);
    // The driver's second and third numbers, 1 and 0, reach JLINKARM_CP15_WriteEx swapped as 0 and
    // 1.
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_CP15_WriteEx").at(0).arguments,
              (std::vector<uint64_t>{2, 0, 1, 0, 0x8000}));
    EXPECT_EQ(driver.ReadCp15(2, 1, 0, 0, &out.value), 0);
    EXPECT_EQ(out.value, 0x8000u);
}

TEST_F(JLinkRunControl, CoprocessorFifteenThatIsNotThereFails)
{
    ConnectBoard();
    // An M-profile board has no CP15. Both calls return -1, and the read resets the caller's 7 to
    // 0.
    EXPECT_FALSE(driver.IsCp15Present());
    uint32_t value = 7;
    EXPECT_EQ(driver.ReadCp15(1, 0, 0, 0, &value), -1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(driver.WriteCp15(1, 0, 0, 0, 1, 0), -1);
}

TEST_F(JLinkRunControl, EmbeddedIceRegistersOfAClassicCore)
{
    ConnectClassic();
    // With the last argument 1 the write reaches the simulated core and reads back. With 0 neither
    // the write nor the following read calls the library, and the read gives 0.
    driver.WriteIceRegister(8, 0x1234, 1);
    EXPECT_EQ(JLinkSim_ClassicIceRegister(8), 0x1234u);
    EXPECT_EQ(driver.ReadIceRegister(8), 0x1234u);
    JLinkSim_ClearCalls();
    driver.WriteIceRegister(3, 0x55, 0);
    EXPECT_EQ(driver.ReadIceRegister(3), 0u);
    EXPECT_EQ(JLinkSim_CallCount(), 0u);
}

TEST_F(JLinkRunControl, MemoryOfARunningClassicCoreWaits)
{
    ConnectClassic();
    uint8_t bytes[4] = {};
    // Zone 7 memory answers 0 while the core is halted. While it runs, Read32 and Write32 return
    // 10 instead, until Stop halts it again.
    const DkLocation location = At(7, 0x1000);
    EXPECT_EQ(driver.Write32(&location, 4, bytes), 0);
    ASSERT_EQ(driver.Go(false), 0);
    EXPECT_EQ(driver.Read32(&location, 4, bytes), 10);
    EXPECT_EQ(driver.Write32(&location, 4, bytes), 10);
    EXPECT_EQ(driver.Stop(), 0);
    EXPECT_EQ(driver.Read32(&location, 4, bytes), 0);
}

} // namespace

// Function profiling and the instruction-count channels in whole sessions: the deliverables
// loaded by vesk's session runner in its automated-test mode, on the simulated boards that
// record what their cores execute. Talvik samples the PC over SWO on the Cortex-M4 and the
// profiling window lists the firmware's functions with their shares of the run; Orbeck counts
// the MTB trace of the Cortex-M0+ into the channels the host reads per address, and profiles
// the trace of the Cortex-M4 as the program the user loaded last, through the flash loader or
// written as RAM is, whenever profiling was switched on.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

namespace
{

class TalvikProfilingSession : public TalvikBoardSession
{
};

TEST_F(TalvikProfilingSession, SampledSharesOfTheFunctionsFollowWhatTheCoreExecuted)
{
    ZEL_IN_OWN_PROCESS();
    board->RecordExecutedPcs(true);
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.variables = {{"TESTING_PROFILING_MODE", "Sampling"}};
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run), {"load " ZEL_FIRMWARE_ELF, "reset", "window open PROFILING2",
                                        "window menu PROFILING2 Enable", "window menu PROFILING2", "go",
                                        "until g_tickCount >= 2000 60s", "stop", "window print PROFILING2"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Source: sampling (checked)"), std::string::npos);
    const std::vector<FlatProfileRow> rows =
        FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2"));
    ASSERT_GE(rows.size(), 3u);

    uint64_t sampled = 0;
    for (const FlatProfileRow& row : rows)
        sampled += row.samples;
    ASSERT_GT(sampled, 50u);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_FALSE(executed.empty());
    size_t checked = 0;
    for (const FlatProfileRow& row : rows)
    {
        const double share = 100.0 * static_cast<double>(row.samples) / static_cast<double>(sampled);
        if (share <= 5.0)
            continue;
        const auto inside = std::count_if(executed.begin(), executed.end(),
                                          [&](uint32_t pc) { return pc >= row.start && pc <= row.last; });
        const double boardShare = 100.0 * static_cast<double>(inside) / static_cast<double>(executed.size());
        EXPECT_NEAR(share, boardShare, 5.0) << row.name;
        ++checked;
    }
    EXPECT_GE(checked, 2u);
}

// In the IDE the profiling window is shown in its view, the tool bar above the list: the graph
// button checked whenever Graph is on (as a user left it), also while profiling is off; the
// on/off button disabled while the core runs; and, with the sampling source, a span chosen on the
// timeline and given to profiling shown as the snapshot: its button checked, the span's label
// black on yellow. (The progress bar follows the data as it is taken in, however fast: its
// position is not compared.)
TEST_F(TalvikProfilingSession, TheIdesProfilingViewShowsItsToolBarInEachState)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
    run.hostSettings.push_back({"Debug", "DriverProfiling", "Graph", "1"});
    const VeskSessionOutcome outcome = RunVeskSession(
        std::move(run),
        {"logs on event", "timeline menu 100", "timeline menu 101", "timeline menu 10001",
         "load " ZEL_FIRMWARE_ELF, "reset", "window open PROFILING2", "window print PROFILING2",
         "window menu PROFILING2 Enable", "window menu PROFILING2 \"Source: sampling\"", "go",
         "window print PROFILING2", "until g_eventWrites >= 400 && g_tickCount >= 2000 60s", "stop",
         "window print PROFILING2", "timeline select 0 5ms", "timeline menu 8", "window print PROFILING2"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    std::vector<std::string> bars;
    std::istringstream lines(outcome.out);
    const std::regex progress("progress [0-9]+ of [0-9]+( \\(disabled\\))?");
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("tool bar: ", 0) == 0)
            bars.push_back(std::regex_replace(line, progress, "progress"));
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0],
              "tool bar: [ ] on/off | [ ] clear (disabled) | [x] graph (disabled) | [ ] save (disabled) | "
              "progress | [ ] snapshot (disabled) | snapshot label \"\" (grey)");
    EXPECT_EQ(bars[1], "tool bar: [x] on/off (disabled) | [ ] clear | [x] graph | [ ] save | progress | "
                       "[ ] snapshot (disabled) | snapshot label \"\" (grey)");
    EXPECT_EQ(bars[2], "tool bar: [x] on/off | [ ] clear | [x] graph | [ ] save | progress | "
                       "[ ] snapshot (disabled) | snapshot label \"\" (grey)");
    EXPECT_TRUE(std::regex_match(
        bars[3], std::regex(R"(tool bar: \[x\] on/off \| \[ \] clear \| \[x\] graph \| )"
                            R"(\[ \] save \| progress \| \[x\] snapshot \| )"
                            R"(snapshot label "[0-9.]+ us - 5000\.00 us" \(black on yellow\))")))
        << bars[3];
}

class OrbeckProfilingSession : public testing::Test
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    // A traced session of an automated test run on the core; the project's debug file is `elf`
    // (none: no symbols until a load).
    static VeskRunOptions TracedRun(const std::string& cpu, const std::string& elf = {})
    {
        VeskRunOptions run;
        run.debugFile = elf;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu", cpu, "--drv_communication", "USB0", "--drv_interface", "SWD"};
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.traceOn = true;
        return run;
    }
};

// The profiling mode, whether the user chose it in the window or the project kept it, stays
// when the coverage or instruction-count channel is switched on: the window shows the flat
// profile the run filled, and the session keeps the mode for the next.
TEST_F(OrbeckProfilingSession, SwitchingAChannelOnKeepsTheProfilingMode)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* how;
        std::vector<VeskHostSetting> kept;
        std::vector<std::string> choose;
    };
    const Case cases[] = {
        {"chosen in the window",
         {},
         {"window menu PROFILING2 Enable", "window menu PROFILING2 \"Source: trace (flat)\""}},
        {"kept by the project",
         {{"Debug", "DriverProfiling", "Mode", "2"}, {"Debug", "DriverProfiling", "Enabled", "1"}},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        VeskDetachBoard();
        JLinkSim_Reset();
        std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
        const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
        VeskRunOptions run = TracedRun("Cortex-M0+", elf);
        run.hostSettings = c.kept;
        std::string settings;
        run.projectSettings = &settings;
        std::vector<std::string> lines = {"load " + elf, "reset"};
        lines.insert(lines.end(), c.choose.begin(), c.choose.end());
        lines.insert(lines.end(),
                     {"channel zel_code_coverage enable", "window menu PROFILING2", "break Accumulate", "go",
                      "wait 60s", "channel zel_instruction_profiling enable", "window menu PROFILING2",
                      "window print PROFILING2"});
        const VeskSessionOutcome outcome = RunVeskSession(std::move(run), lines);
        SCOPED_TRACE(outcome.out + outcome.shown);
        ASSERT_EQ(outcome.status, 0);
        for (const int occurrence : {0, 1})
        {
            const std::string menu = CommandSection(outcome.out, "window menu PROFILING2\n", occurrence);
            EXPECT_TRUE(Has(menu, "Enable (checked)")) << menu;
            EXPECT_TRUE(Has(menu, "Source: trace (flat) (checked)")) << menu;
            EXPECT_FALSE(Has(menu, "Source: trace (calls) (checked)")) << menu;
        }
        const std::vector<FlatProfileRow> rows =
            FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2"));
        uint64_t counted = 0;
        for (const FlatProfileRow& row : rows)
            counted += row.samples;
        EXPECT_GT(counted, 0u) << "the flat profiler the window shows took the run in";

        UxPersistentStorage& kept = UxPersistentStorage::Open("Debug");
        EXPECT_TRUE(kept.ReplaceFromText(settings));
        uint32_t mode = 0;
        EXPECT_TRUE(kept.Load("DriverProfiling", "Mode", mode));
        EXPECT_EQ(mode, 2u) << "the flat profile of trace, for the next session";
        UxPersistentStorage::Close("Debug");
    }
}

TEST_F(OrbeckProfilingSession, TheChannelsHoldTheCountsOfTheTracedWindow)
{
    ZEL_IN_OWN_PROCESS();
    std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
    board->RecordExecutedPcs(true);
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
    VeskRunOptions run;
    run.debugFile = elf;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", "Cortex-M0+", "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    // The firmware's code, read whole through each channel.
    const SimImage image = SimImage::FromElf(elf);
    ASSERT_FALSE(image.Segments().empty());
    const SimImage::Segment& code = image.Segments().front();
    ASSERT_LE(code.bytes.size(), 65536u);
    const std::string range = std::to_string(code.address) + " " + std::to_string(code.bytes.size());
    const VeskSessionOutcome outcome =
        RunVeskSession(run, {"load " + elf, "reset", "channel zel_instruction_profiling enable",
                             "channel zel_code_coverage enable", "break Accumulate", "go", "wait 60s",
                             "trace print Driver-Trace", "channel zel_instruction_profiling read " + range,
                             "channel zel_code_coverage read " + range, "channel zel_code_coverage clear",
                             "channel zel_instruction_profiling read " + range,
                             "channel zel_code_coverage read 0xFFFFFFF0 65536"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    EXPECT_EQ(outcome.status, 1) << "the last read runs past the code";
    EXPECT_NE(outcome.shown.find("cannot be read there"), std::string::npos);
    const std::vector<uint32_t> listed =
        VeskTraceAddresses(CommandSection(outcome.out, "trace print Driver-Trace"));
    ASSERT_GT(listed.size(), 100u);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GE(executed.size(), listed.size());
    EXPECT_TRUE(
        std::equal(listed.begin(), listed.end(), executed.end() - static_cast<ptrdiff_t>(listed.size())))
        << "the trace holds the run's last instructions";
    std::map<uint32_t, uint32_t> counts;
    std::map<uint32_t, uint32_t> flags;
    for (const uint32_t pc : listed)
    {
        ++counts[pc];
        flags[pc] = 1;
    }
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_instruction_profiling read")), counts);
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_code_coverage read")), flags);
    const size_t cleared = outcome.out.rfind("> channel zel_instruction_profiling read");
    EXPECT_NE(outcome.out.find("channel zel_instruction_profiling: 0 addresses", cleared), std::string::npos);
}

// Three passes of the firmware's loop, to the user breakpoint at its last call: a stop that no
// value a program before left in RAM can bring early.
void RunThreePasses(std::vector<std::string>& lines)
{
    for (int pass = 0; pass < 3; ++pass)
        lines.insert(lines.end(), {"go", "wait 60s"});
}

// The firmware loaded, profiling switched on, the profile printed after three passes of its
// loop; then the firmware's unoptimised build loaded, the profile cleared, and printed after
// three passes of that; then the lines given.
std::vector<std::string> ProfileTwoPrograms(const std::vector<std::string>& then = {})
{
    std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "ubreak ItmWriteEvents",
                                      "window open PROFILING2", "window menu PROFILING2 Enable"};
    RunThreePasses(lines);
    lines.insert(lines.end(),
                 {"window print PROFILING2", "load " ZEL_FIRMWARE_O0_ELF, "window menu PROFILING2 Clear"});
    RunThreePasses(lines);
    lines.emplace_back("window print PROFILING2");
    lines.insert(lines.end(), then.begin(), then.end());
    return lines;
}

// The first of the names of a flat row (the functions that share its range).
std::string FirstName(const std::string& names)
{
    return names.substr(0, names.find(", "));
}

// A printed calls profile is the program's: every row but the root names a function of the
// image, the functions its loop calls were entered, and the loop's body was timed with its
// callee. (A function entered as a run starts, where the core stopped at its breakpoint, is
// counted but not timed: the run's trace starts there.)
void ExpectCallsProfileOf(const std::string& window, const SimImage& image,
                          const std::vector<std::string>& called)
{
    const std::vector<CallsProfileRow> rows = CallsProfileRows(window);
    ASSERT_GT(rows.size(), 1u) << window;
    for (const CallsProfileRow& row : rows)
        EXPECT_TRUE(row.name == "<root>" || image.Symbol(row.name).has_value()) << row.name;
    for (const std::string& name : called)
    {
        const auto row =
            std::find_if(rows.begin(), rows.end(),
                         [&](const CallsProfileRow& candidate) { return candidate.name == name; });
        ASSERT_NE(row, rows.end()) << name;
        EXPECT_GT(row->calls, 0u) << name;
        if (name == "LoopBody")
            EXPECT_GT(row->accumulatedTime, row->flatTime) << name;
    }
}

// The flash loader runs before the program does, from its own image; the calls profile that
// the user switches on after the load is the program's, and after the next load through the
// loader it is the next program's (a function only the unoptimised build has, the new
// addresses its calls are decoded at).
TEST_F(OrbeckProfilingSession, TheCallsProfileIsTheProgramsTheFlashLoaderProgrammed)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4, true);
    VeskRunOptions run = TracedRun("Cortex-M4");
    run.flashBoard = ZEL_FLASHLOADER_BOARD;
    const VeskSessionOutcome outcome = RunVeskSession(std::move(run), ProfileTwoPrograms());
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::string first = CommandSection(outcome.out, "window print PROFILING2", 0);
    EXPECT_FALSE(Has(first, "FlashInit")) << "the loader's functions are no part of the program";
    ExpectCallsProfileOf(first, SimImage::FromElf(ZEL_FIRMWARE_ELF),
                         {"LoopBody", "Accumulate", "ItmWriteEvents"});
    ExpectCallsProfileOf(CommandSection(outcome.out, "window print PROFILING2", 1),
                         SimImage::FromElf(ZEL_FIRMWARE_O0_ELF),
                         {"LoopBody", "Accumulate", "ItmWriteEvents", "ServeRequests"});
}

// Switched on while no program is loaded, calls profiling profiles the program the first load
// brings.
TEST_F(OrbeckProfilingSession, CallsProfilingSwitchedOnBeforeTheFirstLoadProfilesTheProgram)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
    std::vector<std::string> lines = {"window open PROFILING2", "window menu PROFILING2 Enable",
                                      "load " ZEL_FIRMWARE_ELF, "ubreak ItmWriteEvents"};
    RunThreePasses(lines);
    lines.emplace_back("window print PROFILING2");
    const VeskSessionOutcome outcome = RunVeskSession(TracedRun("Cortex-M4"), lines);
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    ExpectCallsProfileOf(CommandSection(outcome.out, "window print PROFILING2"),
                         SimImage::FromElf(ZEL_FIRMWARE_ELF), {"LoopBody", "Accumulate", "ItmWriteEvents"});
}

// The flat profile of trace has the rows of the program loaded last, at that program's
// addresses, and counts its run into them; and the trace lists each instruction of that program
// as its code reads, not as the code the program before had at that address.
TEST_F(OrbeckProfilingSession, TheFlatProfileAndTheTraceAreTheProgramLoadedLast)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
    VeskRunOptions run = TracedRun("Cortex-M4");
    run.variables = {{"TESTING_PROFILING_MODE", "TraceFlat"}};
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run), ProfileTwoPrograms({"trace print Driver-Trace"}));
    SCOPED_TRACE(outcome.out.substr(0, outcome.out.find("> trace print")) + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    struct Printed
    {
        int occurrence;
        const char* elf;
        std::vector<std::string> counted;
    };
    const Printed printed[] = {
        {0, ZEL_FIRMWARE_ELF, {"LoopBody", "Accumulate"}},
        {1, ZEL_FIRMWARE_O0_ELF, {"LoopBody", "Accumulate", "ServeRequests"}},
    };
    for (const Printed& print : printed)
    {
        SCOPED_TRACE(print.elf);
        const SimImage image = SimImage::FromElf(print.elf);
        const std::vector<FlatProfileRow> rows =
            FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2", print.occurrence));
        EXPECT_GT(rows.size(), 3u);
        for (const FlatProfileRow& row : rows)
            EXPECT_EQ(image.Symbol(FirstName(row.name)), std::optional<uint32_t>(row.start)) << row.name;
        for (const std::string& name : print.counted)
        {
            const auto row =
                std::find_if(rows.begin(), rows.end(),
                             [&](const FlatProfileRow& candidate) { return candidate.name == name; });
            if (row == rows.end())
                ADD_FAILURE() << "no row " << name;
            else
                EXPECT_GT(row->samples, 0u) << name;
        }
    }

    // "  039609 | 039610 | 0x08000126 | 4A03     | 4A03 ldr r2, [pc, #0x10] |": the code read
    // and the disassembly's own code agree.
    const std::regex instruction(R"(\| 0x([0-9A-F]{8}) \| ([0-9A-F]+) +\| ([0-9A-F]+) )");
    std::istringstream lines(CommandSection(outcome.out, "trace print Driver-Trace"));
    size_t listed = 0;
    size_t differing = 0;
    std::string firstDiffering;
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch match;
        if (!std::regex_search(line, match, instruction))
            continue;
        ++listed;
        if (match[2] != match[3] && differing++ == 0)
            firstDiffering = line;
    }
    EXPECT_GT(listed, 300u);
    EXPECT_EQ(differing, 0u) << firstDiffering;
}

// The profiler samples the PC over SWO on an Orbeck session in the IDE, with the power log on, so
// that each sample goes with its timestamp: 9 bytes every 16 x 1,024 cycles, a fifth of what the
// board's 2 MHz line carries (ten bit times a byte, 360 cycles of its 72 MHz core), gets every
// sample through; 8 bytes every 1,024 cycles, 2.8 times what the line carries, loses samples, but
// the line still carries samples for at least half its bytes, overflows between them, and never
// more than it can. The run's cycles are bounded by the SysTick count (one a thousand cycles),
// however slowly the board ran.
TEST_F(OrbeckProfilingSession, PcSamplesGetThroughAsFarAsTheSwoLineCarriesThem)
{
    ZEL_IN_OWN_PROCESS();
    constexpr uint64_t kCyclesPerTick = 1000;
    constexpr uint64_t kCyclesPerByte = 360;
    struct Case
    {
        const char* rate; // the row of the SWO dialog's PC sampling list
        uint64_t period;
        bool lineCarriesAll;
    };
    const Case cases[] = {{"#0", 16 * 1024, true}, {"#15", 1024, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.period);
        VeskDetachBoard();
        JLinkSim_Reset();
        const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
        VeskRunOptions run;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu",           "Cortex-M4", "--drv_communication",   "USB0",
                             "--drv_interface", "SWD",       "--drv_swo_clock_setup", "72000000,0,2000000"};
        run.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
        const VeskSessionOutcome outcome = RunVeskSession(
            std::move(run),
            {"load " ZEL_FIRMWARE_ELF, "reset", std::string("dialog \"56247=") + c.rate + "\" ok",
             "menu 56868", "logs on power", "window open PROFILING2", "window menu PROFILING2 Enable",
             "window menu PROFILING2 \"Source: sampling\"", "go", "until g_tickCount >= 5000 60s", "stop",
             "window print PROFILING2", "print g_tickCount", "read 0xE0000E80 4"});
        SCOPED_TRACE(outcome.out + outcome.shown);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(JLinkSim_SwoStatus().baudRate, 2000000u);
        std::smatch tcr;
        ASSERT_TRUE(std::regex_search(outcome.out, tcr, std::regex("0xE0000E80: ([0-9A-F]{2})")));
        EXPECT_NE(std::stoul(tcr[1], nullptr, 16) & 2u, 0u) << "the ITM sends timestamps";
        std::smatch ticks;
        ASSERT_TRUE(std::regex_search(outcome.out, ticks, std::regex(R"(g_tickCount = ([0-9]+))")));
        const uint64_t leastCycles = std::stoull(ticks[1]) * kCyclesPerTick;
        const uint64_t mostCycles = leastCycles + 2 * kCyclesPerTick;
        uint64_t samples = 0;
        for (const FlatProfileRow& row :
             FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2")))
            samples += row.samples;
        if (c.lineCarriesAll)
        {
            EXPECT_GE(samples + 2, leastCycles / c.period);
            EXPECT_LE(samples, mostCycles / c.period + 2);
            continue;
        }
        // A sample takes 5 bytes, 8 with its timestamp.
        EXPECT_GE(samples * 8, leastCycles / kCyclesPerByte / 2) << samples << " samples";
        EXPECT_LE(samples * 5, mostCycles / kCyclesPerByte) << samples << " samples";
    }
}

} // namespace

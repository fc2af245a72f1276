// Trace in whole debug sessions: the deliverable loaded by its path into the host's session
// runner, the host in its automated-test mode (where the driver captures trace), the simulated
// board behind the probe's library stand-in. What the target sends reaches the host's terminal
// and what the core executed reaches the trace windows, through the engines the deliverable
// installed and the probe and core chose.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "kernel/KernelSim.h"
#include "norfra/UxUsingMode.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using SessionOutcome = VeskSessionOutcome;

std::string Hex(uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

uint32_t AddressIn(const char* elf, const std::string& name)
{
    const std::optional<uint32_t> address = SimImage::FromElf(elf).Symbol(name);
    EXPECT_TRUE(address.has_value()) << name;
    return address.value_or(0);
}

// A session in the host's automated-test mode, its project's program known from the start;
// with `trace` the project's trace is switched on, as vesk's --trace does.
SessionOutcome RunSession(const std::string& library, const std::vector<std::string>& options,
                          const std::string& program, const std::vector<std::string>& lines,
                          bool trace = false, std::map<std::string, std::string>* settingsFiles = nullptr)
{
    VeskRunOptions run;
    run.settingsFiles = settingsFiles;
    run.debugFile = program;
    run.library = VeskLibraryPath(library);
    run.driverOptions = options;
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = trace;
    return RunVeskSession(std::move(run), lines);
}

const std::vector<std::string> kOrbeckM4 = {"--cpu", "Cortex-M4",       "--drv_communication",
                                            "USB0",  "--drv_interface", "SWD"};
const std::vector<std::string> kOrbeckM0Plus = {"--cpu", "Cortex-M0+",      "--drv_communication",
                                                "USB0",  "--drv_interface", "SWD"};

class OrbeckTraceSession : public testing::Test
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    void AttachBoard(const SimBoardConfig& config)
    {
        board = std::make_unique<SimBoard>(config);
        JLinkSim_AttachBoard(board.get());
    }

    // vesk's Cortex-M0+ board, whose J-Link reaches its trace, recording what its core executes;
    // answers the session's private copy of the Cortex-M0+ firmware `elf`.
    std::string AttachMtbBoard(const char* elf = ZEL_FIRMWARE_M0PLUS_ELF)
    {
        board = VeskAttachBoard(SimCoreType::CortexM0Plus);
        board->RecordExecutedPcs(true);
        return VeskPrivateCopyOf(elf);
    }

    std::unique_ptr<SimBoard> board;
};

// The firmware's standard output goes to ITM port 0: Orbeck sees that in the program, captures
// SWO through the J-Link library while the target runs (twice through its loop, which serves
// requests), and the text the firmware writes shows on the host's terminal exactly once.
TEST_F(OrbeckTraceSession, TheFirmwaresItmTextReachesTheHostsTerminal)
{
    ZEL_IN_OWN_PROCESS();
    AttachBoard(SimBoardConfig{});
    const std::string printRequest = Hex(AddressIn(ZEL_FIRMWARE_ELF, "g_printRequest"));
    const SessionOutcome run =
        RunSession("liborbeck.so", kOrbeckM4, ZEL_FIRMWARE_ELF,
                   {"load " ZEL_FIRMWARE_ELF, "reset", "write " + printRequest + " 1 4", "break LoopBody",
                    "go", "wait 60s", "go", "wait 60s", "read " + printRequest + " 4"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, ": 00 00 00 00")) << "the firmware served the print request";
    const size_t first = run.out.find("Hello, SWO!\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(run.out.find("Hello, SWO!", first + 1), std::string::npos);
    EXPECT_FALSE(JLinkSim_CallsTo("JLINKARM_SWO_Read").empty());
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A Cortex-M0+ behind a probe that reaches its trace: Orbeck chooses the MTB engine, records
// while the firmware runs to a breakpoint, and the trace window lists what the core executed,
// ending where it stopped. The trace is switched on from vesk's command line.
TEST_F(OrbeckTraceSession, TheMtbTraceOfARunIsListedInTheTraceWindow)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachMtbBoard();
    const std::string saved = (std::filesystem::path(elf).parent_path() / "mtb-trace.txt").string();
    std::map<std::string, std::string> settingsFiles;
    const SessionOutcome run =
        RunSession("liborbeck.so", kOrbeckM0Plus, elf,
                   {"load " + elf, "reset", "break Accumulate", "go", "wait 60s", "trace windows",
                    "trace print Driver-Trace", "trace save Driver-Trace " + saved},
                   true, &settingsFiles);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "Driver-Trace"));
    EXPECT_TRUE(Has(run.log, "Reserved MTB Trace buffer memory: 0x20008000 - 0x20009FFF (0x2000 bytes)."))
        << run.log;

    // The window's decoding runs on the provider's thread; the print waits until it is done.
    const size_t printed = run.out.rfind("> trace print");
    ASSERT_NE(printed, std::string::npos);
    const std::vector<uint32_t> listed = VeskTraceAddresses(run.out.substr(printed));
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GT(listed.size(), 100u);
    ASSERT_LE(listed.size(), executed.size());
    // The window's rows are the last instructions the board executed, in order.
    const size_t offset = executed.size() - listed.size();
    for (size_t index = 0; index < listed.size(); ++index)
        ASSERT_EQ(listed[index], executed[offset + index]) << "row " << index << " of " << listed.size();

    // The saved trace holds the same rows.
    std::ifstream savedFile(saved);
    std::stringstream savedText;
    savedText << savedFile.rdbuf();
    EXPECT_EQ(VeskTraceAddresses(savedText.str()), listed);

    // The host keeps the trace settings for the next session, and nothing is written beside the
    // user's program.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(elf).replace_extension(".ini")));
    const std::string settingsName = std::filesystem::path(elf).replace_extension(".ini").filename().string();
    ASSERT_EQ(settingsFiles.count(settingsName), 1u);
    EXPECT_TRUE(Has(settingsFiles[settingsName], "TraceBufferSize=0x00010000"))
        << settingsFiles[settingsName];
}

// The trace window's switches are the project's: a session that switches the trace on and the
// source lines off leaves them so for the next, which traces from its first run on.
TEST_F(OrbeckTraceSession, TheTraceWindowsSwitchesAreKeptForTheNextSession)
{
    ZEL_IN_OWN_PROCESS();
    std::string settings;
    const auto session = [&](const std::vector<std::string>& lines)
    {
        const std::string elf = AttachMtbBoard();
        VeskRunOptions run;
        run.debugFile = elf;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = kOrbeckM0Plus;
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.projectSettings = &settings;
        std::vector<std::string> all = {"load " + elf, "reset"};
        all.insert(all.end(), lines.begin(), lines.end());
        return RunVeskSession(std::move(run), all);
    };
    const SessionOutcome first =
        session({"window menu Driver-Trace Enable", "window menu Driver-Trace \"Embed Source\""});
    SCOPED_TRACE(first.out + first.shown);
    ASSERT_EQ(first.status, 0);
    VeskDetachBoard();
    JLinkSim_Reset();

    const SessionOutcome next = session(
        {"window menu Driver-Trace", "break Accumulate", "go", "wait 60s", "trace print Driver-Trace"});
    SCOPED_TRACE(next.out + next.shown);
    ASSERT_EQ(next.status, 0);
    const std::string menu = CommandSection(next.out, "window menu Driver-Trace");
    EXPECT_TRUE(Has(menu, "Enable (checked)")) << menu;
    EXPECT_TRUE(Has(menu, "Embed Source\n")) << menu;
    EXPECT_GT(VeskTraceAddresses(CommandSection(next.out, "trace print Driver-Trace")).size(), 100u);
}

// Runs one after another: each go starts while the provider's worker may still walk the code of
// the last stop's trace through the same probe driver. Every stop's trace is listed, and the
// window ends with what the core executed last.
TEST_F(OrbeckTraceSession, TheMtbTracesOfRunsOneAfterAnotherAreAllListed)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachMtbBoard();
    const uint32_t accumulate = AddressIn(ZEL_FIRMWARE_M0PLUS_ELF, "Accumulate") & ~1u;
    constexpr int kRuns = 4;
    std::vector<std::string> lines = {"load " + elf, "reset", "break Accumulate"};
    for (int run = 0; run < kRuns; ++run)
        lines.insert(lines.end(), {"go", "wait 60s"});
    lines.push_back("trace print Driver-Trace");
    const SessionOutcome run = RunSession("liborbeck.so", kOrbeckM0Plus, elf, lines, true);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);

    const size_t printed = run.out.rfind("> trace print");
    ASSERT_NE(printed, std::string::npos);
    const std::vector<uint32_t> listed = VeskTraceAddresses(run.out.substr(printed));
    // A run ends before the instruction it stops at, and the next one begins with it.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), accumulate), kRuns - 1);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    const auto lastStart = std::find(executed.rbegin(), executed.rend(), accumulate);
    ASSERT_NE(lastStart, executed.rend());
    const std::vector<uint32_t> lastRun(std::next(lastStart).base(), executed.end());
    ASSERT_GT(listed.size(), lastRun.size());
    EXPECT_TRUE(
        std::equal(lastRun.begin(), lastRun.end(), listed.end() - static_cast<ptrdiff_t>(lastRun.size())))
        << "the window ends with the last run's " << lastRun.size() << " instructions";
}

// A second program loaded in the same session has its exception handlers elsewhere: the trace
// of its run lists every instruction the core ran up to each SysTick entry, as for the first.
// The first run's trace is decoded before the second load (the reset waits for it), as it is
// when the user takes a moment between the two.
TEST_F(OrbeckTraceSession, TheMtbTraceOfAProgramLoadedSecondIsWhatTheCoreRan)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachMtbBoard();
    const std::string second = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_O0_ELF);
    const uint32_t handler = AddressIn(ZEL_FIRMWARE_M0PLUS_O0_ELF, "SysTickHandler") & ~1u;
    ASSERT_NE(handler, AddressIn(ZEL_FIRMWARE_M0PLUS_ELF, "SysTickHandler") & ~1u);
    const SessionOutcome run =
        RunSession("liborbeck.so", kOrbeckM0Plus, elf,
                   {"load " + elf, "go", "sleep 50ms", "stop", "reset", "load " + second, "go", "sleep 50ms",
                    "stop", "trace print Driver-Trace"},
                   true);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);

    // The reset after the second load started the trace anew: the window holds the second run.
    const std::vector<uint32_t> listed =
        VeskTraceAddresses(CommandSection(run.out, "trace print Driver-Trace"));
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GT(std::count(listed.begin(), listed.end(), handler), 2) << "SysTick came while the trace ran";
    ASSERT_LE(listed.size(), executed.size());
    const size_t offset = executed.size() - listed.size();
    for (size_t index = 0; index < listed.size(); ++index)
        ASSERT_EQ(listed[index], executed[offset + index]) << "row " << index << " of " << listed.size();
}

// A boot stage runs on the vector table in flash, then hands over to the application with the
// table copied to RAM, where SysTick names the application's own handler: the trace lists every
// instruction the core ran up to each entry of that handler, as up to the boot stage's. Each run
// after the handover ends at such an entry.
TEST_F(OrbeckTraceSession, TheMtbTraceFollowsAVectorTableTheProgramMovedToRam)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachMtbBoard(ZEL_FIRMWARE_M0PLUS_BOOT_ELF);
    const uint32_t bootHandler = AddressIn(ZEL_FIRMWARE_M0PLUS_BOOT_ELF, "SysTickHandler") & ~1u;
    const uint32_t appHandler = AddressIn(ZEL_FIRMWARE_M0PLUS_BOOT_ELF, "AppSysTickHandler") & ~1u;
    constexpr int kRunsAfterHandOver = 4;
    std::vector<std::string> lines = {"load " + elf, "break HandOverToApplication", "go", "wait 60s",
                                      "break AppSysTickHandler"};
    for (int run = 0; run < kRunsAfterHandOver; ++run)
        lines.insert(lines.end(), {"go", "wait 60s"});
    lines.push_back("trace print Driver-Trace");
    const SessionOutcome run = RunSession("liborbeck.so", kOrbeckM0Plus, elf, lines, true);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);

    const std::vector<uint32_t> listed =
        VeskTraceAddresses(CommandSection(run.out, "trace print Driver-Trace"));
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GE(std::count(listed.begin(), listed.end(), bootHandler), 1) << "SysTick came before the handover";
    // A run ends before the instruction it stops at, and the next one begins with it.
    ASSERT_EQ(std::count(listed.begin(), listed.end(), appHandler), kRunsAfterHandOver - 1);
    ASSERT_LE(listed.size(), executed.size());
    const size_t offset = executed.size() - listed.size();
    for (size_t index = 0; index < listed.size(); ++index)
        ASSERT_EQ(listed[index], executed[offset + index]) << "row " << index << " of " << listed.size();
}

// The ST-LINK probe reaches no trace hardware, so a Talvik session on the same Cortex-M0+ runs
// without instruction trace: no MTB is programmed and no trace window is offered.
TEST(TalvikTraceSession, ACortexM0PlusBehindAnStLinkRunsWithoutInstructionTrace)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> owned = VeskAttachBoard(SimCoreType::CortexM0Plus);
    SimBoard& board = *owned;
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
    const SessionOutcome run =
        RunSession("libtalvik.so", {"--cpu", "Cortex-M0+"}, elf,
                   {"load " + elf, "reset", "go", "sleep 100ms", "stop", "trace windows"}, true);
    VeskDetachBoard();
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    // Only the breakpoint windows are offered.
    const size_t windows = run.out.find("> trace windows\n");
    ASSERT_NE(windows, std::string::npos);
    EXPECT_FALSE(Has(run.out.substr(windows), "Trace")) << run.out.substr(windows);
    EXPECT_FALSE(Has(run.log, "MTB"));
    uint32_t master = 0;
    ASSERT_TRUE(board.ReadMemory(0xF0000004, 4, master));
    EXPECT_EQ(master & 0x80000000u, 0u) << "the MTB was not enabled";
}

// Port 0 carries the standard output of a program built to send it there: one loaded after a
// program that was not is heard on the host's terminal as well.
TEST(TalvikTraceSession, TheStandardOutputOfAProgramLoadedAfterAnotherReachesTheTerminal)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> owned = VeskAttachBoard(SimCoreType::CortexM4);
    const std::string other = VeskPrivateCopyOf(ZEL_FIRMWARE_FPU_ELF);
    ASSERT_FALSE(SimImage::FromElf(other).Symbol("__zel_sh_stdout_swo").has_value());
    const SessionOutcome run =
        RunSession("libtalvik.so", {"--cpu", "Cortex-M4", "--drv_interface", "SWD"}, other,
                   {"load " + other, "load " ZEL_FIRMWARE_ELF, "break LoopBody", "go", "wait 60s"});
    VeskDetachBoard();
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "terminal: Hello, SWO!\n"));
}

// Each program's standard output is its own: a program built to send it through ITM port 0
// greets the terminal once a run, one built without the mark does not (it runs with port 0 shut
// for the terminal, and what it writes there is no program's text), and nothing it wrote reaches
// the terminal with the next program's greeting. Each run's text is decoded before the next
// load (the logs wait for it), as it is when the user takes a moment between the two.
TEST(TalvikTraceSession, EachProgramsStandardOutputIsItsOwnOrNotShownAtAll)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> owned = VeskAttachBoard(SimCoreType::CortexM4);
    const std::string marked = VeskPrivateCopyOf(ZEL_FIRMWARE_ELF);
    const std::string unmarked = VeskPrivateCopyOf(ZEL_FIRMWARE_NOMARK_ELF);
    ASSERT_FALSE(SimImage::FromElf(unmarked).Symbol("__zel_sh_stdout_swo").has_value());
    const struct
    {
        std::string program;
        int greetings;
    } runs[] = {{marked, 1}, {unmarked, 0}, {marked, 1}, {unmarked, 0}};
    std::vector<std::string> lines;
    for (const auto& [program, greetings] : runs)
    {
        lines.push_back("load " + program);
        if (lines.size() == 1)
            lines.push_back("break LoopBody");
        lines.insert(lines.end(), {"go", "wait 60s", "logs list"});
    }
    const SessionOutcome run =
        RunSession("libtalvik.so", {"--cpu", "Cortex-M4", "--drv_interface", "SWD"}, marked, lines);
    VeskDetachBoard();
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    // What the session printed from each load to the next.
    std::vector<size_t> loads;
    for (size_t at = run.out.find("> load "); at != std::string::npos; at = run.out.find("> load ", at + 1))
        loads.push_back(at);
    ASSERT_EQ(loads.size(), std::size(runs));
    loads.push_back(run.out.size());
    for (size_t index = 0; index < std::size(runs); ++index)
    {
        const std::string shown = run.out.substr(loads[index], loads[index + 1] - loads[index]);
        size_t greetings = 0;
        for (size_t at = shown.find("terminal: Hello, SWO!\n"); at != std::string::npos;
             at = shown.find("terminal: Hello, SWO!\n", at + 1))
            ++greetings;
        EXPECT_EQ(greetings, static_cast<size_t>(runs[index].greetings)) << "run " << index << ": " << shown;
    }
}

// A program stopped in the middle of a line of its standard output, and the program started anew
// (downloaded again, or only reset): the host's terminal shows the unfinished text as a line of
// its own, and the new program's greeting on the next line, in each library and each host mode
// that shows the target's terminal text.
struct UnfinishedLineCase
{
    const char* name;
    const char* library;
    std::vector<std::string> options;
    UxUsingMode mode;
    const char* restart; // "load" or "reset"
};

void PrintTo(const UnfinishedLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerminalUnfinishedLine : public testing::TestWithParam<UnfinishedLineCase>
{
};

TEST_P(TerminalUnfinishedLine, EndsWhereTheTargetStartsAnew)
{
    ZEL_IN_OWN_PROCESS();
    const UnfinishedLineCase& c = GetParam();
    JLinkSim_Reset();
    const std::unique_ptr<SimBoard> owned = VeskAttachBoard(SimCoreType::CortexM4);
    const std::string program = VeskPrivateCopyOf(ZEL_FIRMWARE_ELF);
    // The greeting, then a greeting asked for and stopped at the store of each character: each
    // go after the first writes one character more.
    std::vector<std::string> lines = {
        "load " + program,
        "break LoopBody",
        "go",
        "wait 60s",
        "clear 1",
        "write g_printRequest 1 4",
        "ubreak " + SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "ITM_PORT0_8 = (uint8_t)*text;")};
    for (int character = 0; character < 6; ++character)
        lines.insert(lines.end(), {"go", "wait 60s"});
    lines.insert(lines.end(), {"udelete 256", c.restart == std::string("load") ? "load " + program : "reset",
                               "break LoopBody", "go", "wait 60s", "until terminal 3 60s"});
    VeskRunOptions run;
    run.debugFile = program;
    run.library = VeskLibraryPath(c.library);
    run.driverOptions = c.options;
    run.usingMode = static_cast<int32_t>(c.mode);
    const SessionOutcome outcome = RunVeskSession(std::move(run), lines);
    VeskDetachBoard();
    JLinkSim_Reset();
    SCOPED_TRACE(outcome.out + outcome.shown);
    EXPECT_EQ(outcome.status, 0);
    std::vector<std::string> shown;
    const std::regex terminal("terminal: ([^\n]*)\n");
    for (auto match = std::sregex_iterator(outcome.out.begin(), outcome.out.end(), terminal);
         match != std::sregex_iterator(); ++match)
        shown.push_back((*match)[1].str());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Hello, SWO!");
    EXPECT_EQ(shown[1], "Hello") << "the five characters the stopped program wrote, as a line of their own";
    EXPECT_EQ(shown[2], "Hello, SWO!");
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalUnfinishedLine,
                         testing::Values(UnfinishedLineCase{"TalvikTestingLoad",
                                                            "libtalvik.so",
                                                            {"--cpu", "Cortex-M4", "--drv_interface", "SWD"},
                                                            UxUsingMode::Testing,
                                                            "load"},
                                         UnfinishedLineCase{"TalvikTestingReset",
                                                            "libtalvik.so",
                                                            {"--cpu", "Cortex-M4", "--drv_interface", "SWD"},
                                                            UxUsingMode::Testing,
                                                            "reset"},
                                         UnfinishedLineCase{"TalvikIdeLoad",
                                                            "libtalvik.so",
                                                            {"--cpu", "Cortex-M4", "--drv_interface", "SWD"},
                                                            UxUsingMode::IDE,
                                                            "load"},
                                         UnfinishedLineCase{"OrbeckTestingReset", "liborbeck.so", kOrbeckM4,
                                                            UxUsingMode::Testing, "reset"},
                                         UnfinishedLineCase{"OrbeckIdeLoad", "liborbeck.so", kOrbeckM4,
                                                            UxUsingMode::IDE, "load"}),
                         [](const testing::TestParamInfo<UnfinishedLineCase>& info)
                         { return std::string(info.param.name); });

} // namespace

namespace
{

// What a session chooses at connect, by probe and core, as the user sees it: which trace
// windows are offered, the instruction trace's columns, and what the engine asked of the probe.
struct ChoiceCase
{
    const char* name;
    const char* library;
    std::vector<std::string> options;
    SimCoreType core;
    uint32_t probeCapabilities; // J-Link only
    bool classicCore;           // an ARM9 with an ETM and ETB behind the J-Link instead of the board
    const char* engine;         // "MTB", "ETMv3", "ETM" or "" for none
    bool swo;
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class TraceEngineChoice : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(TraceEngineChoice, FollowsTheProbeAndTheCore)
{
    ZEL_IN_OWN_PROCESS();
    const ChoiceCase& c = GetParam();
    SimBoardConfig config;
    config.core = c.core;
    if (c.core == SimCoreType::CortexM0Plus)
        config.dpIdcode = 0x0BC11477;
    SimBoard board(config);
    StlinkSim_SetProbes({StlinkSimProbe{}});
    StlinkSim_AttachBoard(&board);
    JLinkSim_Reset();
    JLinkSim_AttachBoard(&board);
    JLinkSimProbe probe;
    probe.capabilities |= c.probeCapabilities;
    JLinkSim_SetProbes({probe});
    if (c.classicCore)
    {
        JLinkSimClassicCore core;
        core.etmVersion = 0x21;
        core.etmConfiguration = 0x85902012;
        core.etmId = 0x110;
        core.etmSystemConfiguration = 0x1C8;
        JLinkSim_UseClassicCore(core);
    }
    const std::string engine = c.engine;
    std::vector<std::string> lines = {"trace windows"};
    if (!engine.empty())
        lines.push_back("trace print Driver-Trace");
    const SessionOutcome run =
        RunSession(c.library, c.options, VeskPrivateCopyOf(ZEL_FIRMWARE_ELF), lines, true);
    std::vector<std::string> etmCalls;
    for (const JLinkSimCall& call : JLinkSim_Calls())
        if (call.name.rfind("JLINKARM_ETM_", 0) == 0)
            etmCalls.push_back(call.name);
    StlinkSim_AttachBoard(nullptr);
    JLinkSim_AttachBoard(nullptr);
    JLinkSim_Reset();
    SCOPED_TRACE(run.out + run.shown + run.log);
    EXPECT_EQ(run.status, 0);
    const size_t listed = run.out.find("> trace windows\n");
    ASSERT_NE(listed, std::string::npos);
    const std::string windows = run.out.substr(listed);
    EXPECT_EQ(Has(windows, "\nDriver-Trace (window id 37428)\n"), !engine.empty());
    EXPECT_EQ(Has(windows, "\nFunction-Trace (window id 37429)\n"), !engine.empty());
    EXPECT_EQ(Has(windows, "\nExtra-Trace (window id 37434)\n"), c.swo);
    // Every instruction-trace window ends in the providers' comment column; the instruction is
    // in the window's own column before it.
    if (!engine.empty())
    {
        EXPECT_FALSE(Has(windows, "| Instruction\n"));
        EXPECT_TRUE(Has(windows, "| Comment\n"));
    }
    // A classic core's ETM is reached through the probe's ETM operations, which tell its version.
    EXPECT_EQ(!etmCalls.empty(), engine == "ETM");
    EXPECT_EQ(Has(run.log, "ETM V2.1"), engine == "ETM");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceEngineChoice,
    testing::Values(ChoiceCase{"OrbeckCortexM0PlusWithMProfileTrace", "liborbeck.so", kOrbeckM0Plus,
                               SimCoreType::CortexM0Plus, JLINK_CAP_TRACE_M_PROFILE, false, "MTB", false},
                    ChoiceCase{"OrbeckCortexM4WithMProfileTrace", "liborbeck.so", kOrbeckM4,
                               SimCoreType::CortexM4, JLINK_CAP_TRACE_M_PROFILE, false, "ETMv3", true},
                    ChoiceCase{"OrbeckCortexM4WithoutTrace", "liborbeck.so", kOrbeckM4, SimCoreType::CortexM4,
                               0, false, "", true},
                    ChoiceCase{"OrbeckCortexM0PlusWithoutTrace", "liborbeck.so", kOrbeckM0Plus,
                               SimCoreType::CortexM0Plus, 0, false, "", false},
                    ChoiceCase{"OrbeckArm9WithEtmAndEtb",
                               "liborbeck.so",
                               {"--cpu", "ARM9TDMI", "--drv_communication", "USB0"},
                               SimCoreType::CortexM4,
                               JLINK_CAP_TRACE,
                               true,
                               "ETM",
                               false},
                    ChoiceCase{"TalvikCortexM4",
                               "libtalvik.so",
                               {"--cpu", "Cortex-M4", "--drv_interface", "swd"},
                               SimCoreType::CortexM4,
                               0,
                               false,
                               "",
                               true},
                    ChoiceCase{"TalvikCortexM0Plus",
                               "libtalvik.so",
                               {"--cpu", "Cortex-M0+"},
                               SimCoreType::CortexM0Plus,
                               0,
                               false,
                               "",
                               false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace

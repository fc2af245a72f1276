// Run, reset, run: whole sessions through vesk's session runner, in which the target is reset
// between two runs, as a user resets it. The reset starts the target's time again; the host tells
// the driver so, and every part of the session that keeps time takes it: the profiles' shares
// stay whole, the logs count on from the new start, the power sampler reads and its threshold
// halts again. Each run is of an exact length (the board halts itself after so many
// instructions), so nothing here depends on how fast the machine runs the board.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr const char* kOrbeckM4Clock = "4000000,0,2000000";
// The board's own clock with an SWO line of half of it. The interrupt and data logs' trace (an
// exception every 1000 cycles, a data access in every loop) floods a 2 MHz line from a 72 MHz
// core: the ITM then sends little but overflow packets and loses every PC sample, as a real
// target does. The faster line carries the interrupts and some of the samples.
constexpr const char* kOrbeckM4FastSwo = "72000000,0,36000000";

// The runs these tests wait for are as long as a number of instructions (HaltRunsAfter): their waits
// are bounded where only a hang reaches, as a busy machine runs the sanitizers' board many times
// slower.
//
// Hears the runner's report and arms the board, as each `go` is announced, to halt after so many
// instructions: the n-th run after `lengths`[n], the runs after the last length after that one;
// `alsoSeen` hears the report too.
std::function<void(const std::string&)> HaltRunsAfter(SimBoard& board, std::vector<uint64_t> lengths,
                                                      std::function<void(const std::string&)> alsoSeen = {})
{
    auto said = std::make_shared<std::string>();
    auto runs = std::make_shared<size_t>(0);
    return [&board, lengths, said, runs, alsoSeen](const std::string& text)
    {
        *said += text;
        constexpr const char* kGo = "> go\n";
        if (said->size() >= 5 && said->compare(said->size() - 5, 5, kGo) == 0)
        {
            board.HaltAfterInstructions(lengths[std::min(*runs, lengths.size() - 1)]);
            ++*runs;
        }
        if (said->size() > 64)
            said->erase(0, said->size() - 8);
        if (alsoSeen)
            alsoSeen(text);
    };
}

std::function<void(const std::string&)>
HaltEachRunAfter(SimBoard& board, uint64_t instructions,
                 std::function<void(const std::string&)> alsoSeen = {})
{
    return HaltRunsAfter(board, {instructions}, std::move(alsoSeen));
}

// A row of a printed profile: its name and its numeric cells as printed.
std::vector<std::vector<std::string>> ProfileRows(const std::string& window)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(window);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.find('|') == std::string::npos || line.find("Function") != std::string::npos)
            continue;
        rows.push_back(VeskWindowCells(line));
    }
    return rows;
}

double Number(const std::string& cell)
{
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    EXPECT_TRUE(cell.empty() || *end == '\0') << "not a number: '" << cell << "'";
    return value;
}

// The entries a "logs list" shows for a log; -1 when it is not listed.
long long LogEntries(const std::string& listing, const std::string& log)
{
    std::smatch match;
    if (!std::regex_search(listing, match, std::regex("log " + log + ": (on|off), ([0-9]+) entr")))
        return -1;
    return std::stoll(match[2].str());
}

// The first column of a saved log's rows from its third line on (the clock's name and the titles
// come first), where it is a time.
std::vector<double> SavedTimes(const std::string& path)
{
    std::vector<double> times;
    std::ifstream file(path);
    std::string line;
    for (int number = 0; std::getline(file, line); ++number)
    {
        if (number < 2)
            continue;
        const std::string first = line.substr(0, line.find('\t'));
        char* end = nullptr;
        const double value = std::strtod(first.c_str(), &end);
        if (end != first.c_str())
            times.push_back(value);
    }
    return times;
}

class OrbeckResetSession : public testing::Test
{
protected:
    void SetUp() override
    {
        JLinkSim_Reset();
        folder = std::filesystem::path(testing::TempDir()) / ("reset-session-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
        std::filesystem::remove_all(folder);
    }

    static VeskRunOptions OrbeckRun(const std::string& cpu, const char* m4Clock = kOrbeckM4Clock)
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu", cpu, "--drv_communication", "USB0", "--drv_interface", "SWD"};
        if (cpu == "Cortex-M4")
            run.driverOptions.insert(run.driverOptions.end(), {"--drv_swo_clock_setup", m4Clock});
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        return run;
    }

    std::filesystem::path folder;
};

// The calls profile of the Cortex-M0+'s MTB trace: the trace's clock starts again at the reset,
// so the profiler must too, or the second run's times count twice against a total that does not
// grow (the root read 199.9 %). The call-stack log of the same trace starts anew at the reset.
TEST_F(OrbeckResetSession, TheCallsProfileAndTheCallStackLogStartAgainAtAReset)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
    const std::string saved = (folder / "CallGraph.log").string();
    VeskRunOptions run = OrbeckRun("Cortex-M0+");
    run.traceOn = true;
    run.variables = {{"CALL_GRAPH_SAVE_NAME", saved}};
    const VeskSessionOutcome outcome = RunVeskSession(
        std::move(run),
        {"timeline menu 10001", "load " ZEL_FIRMWARE_M0PLUS_ELF, "reset", "window open PROFILING2",
         "window menu PROFILING2 Enable", "go", "wait 600s", "window print PROFILING2", "reset", "go",
         "wait 600s", "window print PROFILING2", "timeline menu 10004"},
        HaltEachRunAfter(*board, 200000));
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);

    double rootTimes[2] = {};
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE("profile " + std::to_string(n));
        const std::vector<std::vector<std::string>> rows =
            ProfileRows(CommandSection(outcome.out, "window print PROFILING2", n));
        ASSERT_GT(rows.size(), 3u);
        double flatShares = 0;
        for (const std::vector<std::string>& row : rows)
        {
            ASSERT_EQ(row.size(), 6u);
            flatShares += Number(row[3]);
            if (row[0].find("<root>") == std::string::npos)
                continue;
            rootTimes[n] = Number(row[4]);
            // Only a call still open when the run halted is not counted yet.
            EXPECT_GE(Number(row[5]), 99.0) << "<root>";
            EXPECT_LE(Number(row[5]), 100.0) << "<root>";
        }
        EXPECT_GE(flatShares, 99.0);
        EXPECT_LE(flatShares, 100.1);
    }
    EXPECT_GT(rootTimes[1], rootTimes[0]) << "the second run counts on";

    // The log holds the second run alone: its times never go back.
    std::ifstream file(saved);
    std::string line;
    ASSERT_TRUE(std::getline(file, line)) << "no call-stack log was saved";
    uint64_t last = 0;
    size_t lines = 0;
    while (std::getline(file, line))
    {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() < 3)
            continue;
        const uint64_t ticks = std::stoull(cells[1]);
        EXPECT_GE(ticks, last) << line;
        last = ticks;
        ++lines;
    }
    EXPECT_GT(lines, 10u);
}

// The power log of the Cortex-M4 with a threshold that halts above 45 mA: the sampler read
// nothing after a reset, since it waited for the new time line to pass the old one's last
// reading, and so the threshold halted nothing. The probe measures 10 mA through a long first
// run (no halt, many readings), then 60 mA from the second reset on: the second run's first
// reading halts it, and is the log's one new entry (the reset cleared the first run's). The
// second run is the shorter: its time never reaches the first run's last reading.
TEST_F(OrbeckResetSession, ThePowerLogReadsAndItsThresholdHaltsAfterAReset)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
    const auto measure = [](uint32_t milliamperes)
    {
        JLinkSimPower power;
        power.probeValueValid = true;
        power.probeValue = milliamperes;
        JLinkSim_SetPower(power);
    };
    measure(10);
    int resets = 0;
    const auto seen = [&](const std::string& text)
    {
        if (text == "reset" && ++resets == 2)
            measure(60);
    };
    VeskRunOptions run = OrbeckRun("Cortex-M4");
    run.hostSettings = {{"Debug", "PowerProbe", "ProbeSetup0", "2 1 1 2 45 3"}};
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run),
                       {"load " ZEL_FIRMWARE_ELF, "reset", "logs on power", "go", "wait 600s", "logs list",
                        "reset", "go", "wait 600s", "logs list"},
                       HaltRunsAfter(*board, {8000000, 2000000}, seen));
    SCOPED_TRACE(outcome.out + outcome.shown + outcome.log);
    ASSERT_EQ(outcome.status, 0);
    const std::string first = CommandSection(outcome.out, "logs list", 0);
    const std::string second = CommandSection(outcome.out, "logs list", 1);
    EXPECT_GT(LogEntries(first, "power"), 10) << "the first run read on";
    EXPECT_TRUE(Has(first, "min 10 (10 mA) max 10 (10 mA)")) << first;
    // The halt the first reading asks for reaches the core a moment later, in which a busy machine
    // may let the sampler read again; a run the threshold did not end would read on for a quarter
    // of the first run's length.
    EXPECT_GE(LogEntries(second, "power"), 1) << "the sampler read after the reset";
    EXPECT_LE(LogEntries(second, "power"), 3) << "the threshold halted the second run at its first readings";
    EXPECT_TRUE(Has(second, "min 60 (60 mA) max 60 (60 mA)")) << second;
    EXPECT_TRUE(Has(outcome.log + outcome.shown, "Power condition trigged"));
}

// Every log and the profile of one Cortex-M4 session over SWO, through run, reset, run: each log
// counts again after the reset from the new start, the memory usage log (of the host, not the
// target) keeps its entries, the data sampler's rows start again, the sampled profile's shares
// stay whole. The session has trace as well, so the profile would be the calls one: the
// project's variable picks sampling. (The power log has a session of its own above: the
// interrupt and data logs fill the SWO line on which its samples are timed.)
TEST_F(OrbeckResetSession, EveryLogAndTheProfileCountOnFromTheResetsNewStart)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
    const std::string events = (folder / "EventLog.log").string();
    VeskRunOptions run = OrbeckRun("Cortex-M4", kOrbeckM4FastSwo);
    run.variables = {{"MEMORY_USAGE", "1"}, {"TESTING_PROFILING_MODE", "Sampling"}};
    const VeskSessionOutcome outcome = RunVeskSession(std::move(run),
                                                      {"load " ZEL_FIRMWARE_ELF,
                                                       "reset",
                                                       "logs on event",
                                                       "logs on interrupt",
                                                       "logs on memusage",
                                                       "datalog g_watched",
                                                       "logs on data",
                                                       "window open DRIVER_DATA_SAMPLE",
                                                       "window menu DRIVER_DATA_SAMPLE Enable",
                                                       "window edit DRIVER_DATA_SAMPLE_SETUP 0 0 g_counter",
                                                       "window open PROFILING2",
                                                       "window menu PROFILING2",
                                                       "window menu PROFILING2 Enable",
                                                       "go",
                                                       "wait 600s",
                                                       "logs list",
                                                       "window print PROFILING2",
                                                       "reset",
                                                       "go",
                                                       "wait 600s",
                                                       "logs list",
                                                       "window print DRIVER_DATA_SAMPLE",
                                                       "window print PROFILING2",
                                                       "logs save event " + events},
                                                      HaltEachRunAfter(*board, 2000000));
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_TRUE(std::regex_search(CommandSection(outcome.out, "window menu PROFILING2", 0),
                                  std::regex("Source: sampling[^\n]*\\(checked\\)")))
        << "the project's variable picked the mode";

    const std::string before = CommandSection(outcome.out, "logs list", 0);
    const std::string after = CommandSection(outcome.out, "logs list", 1);
    for (const char* log : {"event", "interrupt", "data"})
    {
        EXPECT_GT(LogEntries(before, log), 0) << log;
        EXPECT_GT(LogEntries(after, log), 0) << log << " after the reset";
    }
    EXPECT_GE(LogEntries(after, "memusage"), LogEntries(before, "memusage")) << "the host's own log survives";

    // The event log holds the second run alone, from its new start on.
    const std::vector<double> times = SavedTimes(events);
    ASSERT_EQ(times.size(), static_cast<size_t>(LogEntries(after, "event")));
    for (size_t index = 1; index < times.size(); ++index)
        EXPECT_GE(times[index], times[index - 1]) << "row " << index;

    // The data sampler's rows of the second run, which end at its one halt.
    const std::string sampled = CommandSection(outcome.out, "window print DRIVER_DATA_SAMPLE", 0);
    size_t halts = 0;
    for (size_t at = sampled.find("| Halt"); at != std::string::npos; at = sampled.find("| Halt", at + 1))
        ++halts;
    EXPECT_EQ(halts, 1u) << sampled;

    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE("profile " + std::to_string(n));
        double samples = 0;
        double shares = 0;
        for (const std::vector<std::string>& row :
             ProfileRows(CommandSection(outcome.out, "window print PROFILING2", n)))
        {
            ASSERT_GE(row.size(), 3u);
            samples += Number(row[1]);
            shares += Number(row[2]);
        }
        EXPECT_GT(samples, 0);
        EXPECT_NEAR(shares, 100.0, 0.1);
    }
}

// A go right after a download runs the program from its start: the host resets the target after
// the download, as a debugger's host does. Before, the core ran from wherever it was when the
// probe attached (nowhere, in an empty flash) into a HardFault.
class GoAfterLoad : public testing::TestWithParam<const char*>
{
protected:
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }
};

TEST_P(GoAfterLoad, RunsTheProgramFromItsStart)
{
    ZEL_IN_OWN_PROCESS();
    JLinkSim_Reset();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
    VeskRunOptions run;
    run.library = VeskLibraryPath(GetParam());
    run.driverOptions = {"--cpu", "Cortex-M4"};
    if (std::string(GetParam()) == "liborbeck.so")
        run.driverOptions.insert(run.driverOptions.end(), {"--drv_communication", "USB0"});
    const VeskSessionOutcome outcome = RunVeskSession(
        std::move(run), {"load " ZEL_FIRMWARE_ELF, "break Accumulate", "go", "wait 600s", "print g_calls"},
        HaltEachRunAfter(*board, 2000000));
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("reset after the download: DbTargetReset: 0\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("at host breakpoint 1, PC "), std::string::npos);
    EXPECT_NE(outcome.out.find("g_calls = 0\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothDeliverables, GoAfterLoad, testing::Values("libtalvik.so", "liborbeck.so"));

// A log breakpoint numbers its lines from 0 again after a reset, in every mode of the host: the
// driver hears of the reset wherever it runs.
class ResetInEveryMode : public testing::TestWithParam<UxUsingMode>
{
protected:
    void TearDown() override { VeskDetachBoard(); }
};

TEST_P(ResetInEveryMode, ALogBreakpointNumbersItsLinesAnew)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
    const std::string line = SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "LoopBody();");
    ASSERT_FALSE(line.empty());
    const std::string macro = VeskMacroFile(
        "reset-log.mac", "__setLogBreak(\"" + line + "\", \"loop pass\", \"TEXT\", \"\", \"TRUE\");\n" +
                             "__setCodeBreak(\"Accumulate\", 0, \"\", \"TRUE\", \"\");\n");
    VeskRunOptions run;
    run.library = VeskLibraryPath("libtalvik.so");
    run.driverOptions = {"--cpu", "Cortex-M4"};
    run.usingMode = static_cast<int32_t>(GetParam());
    const VeskSessionOutcome outcome = RunVeskSession(std::move(run),
                                                      {"load " ZEL_FIRMWARE_ELF, "reset", "macro " + macro,
                                                       "go", "wait 600s", "reset", "go", "wait 600s", "log"},
                                                      HaltEachRunAfter(*board, 2000000));
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    std::vector<std::string> numbers;
    const std::regex logged("log: \\[[^\\]]*\\] #([0-9]+) loop pass\n");
    for (auto it = std::sregex_iterator(outcome.out.begin(), outcome.out.end(), logged);
         it != std::sregex_iterator(); ++it)
        numbers.push_back((*it)[1].str());
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "0"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, ResetInEveryMode,
                         testing::Values(UxUsingMode::Batch, UxUsingMode::Testing, UxUsingMode::IDE,
                                         UxUsingMode::Eclipse));

} // namespace

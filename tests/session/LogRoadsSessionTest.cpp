// The roads between the log windows, the timeline and the host in whole sessions, reached from
// vesk's command line alone: each log window's "Save log..." in an automated test run writes the
// file the run names (or says why not), a double click on a stripe's row selects the log's row,
// the power stripe opens its set-up window, whose row a click selects for its unit and action
// menu, the host's View menu command opens the timeline, and a PC-sampling run samples no halted
// core.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "JLinkBoardSession.h"
#include "TimelineClicks.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A wait that only a hang reaches.
constexpr auto kLogRoadPatience = std::chrono::seconds(120);

std::string LogRoadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// What a command printed: from its echo to the next command's (a window's selected row also
// begins with "> ", a command's echo with its name).
std::string LogRoadSection(const std::string& out, const std::string& command, size_t from = 0)
{
    const size_t start = out.find("> " + command + "\n", from);
    if (start == std::string::npos)
        return {};
    const size_t body = out.find('\n', start) + 1;
    size_t end = body;
    while ((end = out.find("\n> ", end)) != std::string::npos &&
           !(end + 3 < out.size() && out[end + 3] >= 'a' && out[end + 3] <= 'z'))
        ++end;
    return out.substr(body, end == std::string::npos ? std::string::npos : end + 1 - body);
}

// The line of a printed window that the window marks as selected ("> ").
std::string LogRoadSelectedLine(const std::string& window)
{
    std::istringstream lines(window);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("> ", 0) == 0)
            return line;
    return {};
}

class LogRoadSession : public TalvikBoardSession
{
protected:
    void SetUp() override
    {
        TalvikBoardSession::SetUp();
        folder = fs::temp_directory_path() / ("zel_log_roads_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        TalvikBoardSession::TearDown();
    }

    // An automated test run of the host over SWO, with the host's argument variables given.
    VeskSessionOutcome RunTesting(const std::vector<std::string>& lines,
                                  std::vector<std::pair<std::string, std::string>> variables = {},
                                  const std::function<void(const std::string&)>& seen = {})
    {
        VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.variables = std::move(variables);
        return RunVeskSession(std::move(run), lines, seen);
    }

    fs::path folder;
};

// The firmware writes one round of four events, one to each channel, and one value of g_counter
// a pass; the data log window's save writes DataLog.log to the file $DATA_LOG_SAVE_NAME$ names,
// the interrupt log window's save without TEST_CORE_DIR says what it misses. A double click on the
// Events stripe's third row at its event selects that event in the event log window, and the
// host's View menu command 37444 opens the timeline.
TEST_F(LogRoadSession, TheDataLogWindowSavesToTheRunsFileAndTheEventsStripeSelectsTheEventsRow)
{
    ZEL_IN_OWN_PROCESS();
    ::unsetenv("TEST_CORE_DIR");
    const fs::path saved = folder / "DataLog.log";
    const VeskSessionOutcome run = RunTesting(
        {"load " ZEL_FIRMWARE_ELF, "menu 37444", "timeline close", "reset", "break LoopBody", "go",
         "wait 60s", "write &g_eventRounds 1", "datalog g_counter", "logs on data", "logs on event", "go",
         "wait 60s", "go", "wait 60s", "window menu DRIVER_DATA_LOG \"Save log...\"", "logs on interrupt",
         "window menu DRIVER_INTERRUPT_LOG \"Save log...\"", "window print DRIVER_EVENT_LOG",
         // The timeline shows the Events stripe alone, its graph on, 1 us a pixel: the round's
         // events (about a microsecond into the log, a few hundred nanoseconds apart) lie within
         // the two pixels of the click that a bar's double click takes.
         "timeline menu 100", "timeline menu 101", "timeline menu 10001", "timeline menu 9008",
         "timeline double +500ns Events 2", "window print DRIVER_EVENT_LOG"},
        {{"DATA_LOG_SAVE_NAME", saved.string()}});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "ran menu command 37444")) << "the timeline opened";

    // The window's save wrote the log as `logs save data` writes it: the two writes of the runs.
    const std::string text = LogRoadText(saved);
    EXPECT_EQ(text.rfind("CPU Cycle counter\n", 0), 0u) << text;
    const std::regex write("\tg_counter\tW\t0x[0-9A-F]{8}\t@ 0x[0-9a-f]+");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), write), std::sregex_iterator()), 2)
        << text;
    EXPECT_TRUE(Has(run.shown + run.log, "Failed to find TEST_CORE_DIR environment variable"));

    // The event log lists the round's four events, one a channel, nothing selected. The double
    // click on the stripe's row 2 (channel 2) puts the cursor on its event and selects its row.
    const std::string before = LogRoadSection(run.out, "window print DRIVER_EVENT_LOG");
    ASSERT_TRUE(Has(before, "| 0x00000002 |")) << before;
    EXPECT_TRUE(LogRoadSelectedLine(before).empty()) << before;
    const std::string clicked = LogRoadSection(run.out, "timeline double +500ns Events 2");
    std::smatch cursor;
    ASSERT_TRUE(std::regex_search(clicked, cursor, std::regex("the cursor is at ([0-9]+) ns"))) << clicked;
    const std::string after =
        LogRoadSection(run.out, "window print DRIVER_EVENT_LOG", run.out.find("> timeline double"));
    const std::string selected = LogRoadSelectedLine(after);
    EXPECT_TRUE(Has(selected, "| 0x00000002 |")) << after;
    std::smatch time;
    ASSERT_TRUE(std::regex_search(selected, time, std::regex(R"(^>\s+([0-9.]+) us)"))) << selected;
    EXPECT_NEAR(std::stod(time[1].str()) * 1000, std::stod(cursor[1].str()), 5.0)
        << "the selected row is the event the cursor marks";
}

// With TEST_CORE_DIR the interrupt log window's save writes interrupt_temp_log.log under its
// ide/Test folder; without $DATA_LOG_SAVE_NAME$ the data log window's save writes nothing and
// says which variable it could not expand.
TEST_F(LogRoadSession, TheInterruptLogWindowSavesUnderTestCoreDirAndAMissingVariableIsNamed)
{
    ZEL_IN_OWN_PROCESS();
    fs::create_directories(folder / "ide" / "Test");
    ::setenv("TEST_CORE_DIR", folder.c_str(), 1);
    // SysTick slowed to a period the SWO line reports in full.
    const VeskSessionOutcome run = RunTesting(
        {"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "go", "wait 60s", "write 0xE000E014 19999",
         "write 0xE000E018 0", "logs on interrupt", "logs on data", "go", "wait 60s", "go", "wait 60s",
         "window menu DRIVER_INTERRUPT_LOG \"Save log...\"", "window menu DRIVER_DATA_LOG \"Save log...\""});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    // The log's file, its clock line (empty while it holds no entry) and titles first.
    const fs::path written = folder / "ide" / "Test" / "interrupt_temp_log.log";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_TRUE(Has(LogRoadText(written), "\nTime\tStatus\tInterrupt\tType\tAddress\tDuration\n"))
        << LogRoadText(written);
    EXPECT_TRUE(Has(run.shown + run.log, "Failed to expand $DATA_LOG_SAVE_NAME$ variable"));
    EXPECT_FALSE(fs::exists(folder / "DataLog.log"));
}

// A PC-sampling run from reset samples the running core only: none of its samples lies in the
// reset handler, where the core sat halted before the run (its own few hundred cycles run before
// the first sample is due).
TEST_F(LogRoadSession, APcSamplingRunSamplesNoHaltedCore)
{
    ZEL_IN_OWN_PROCESS();
    // The run lasts until the board has run a few hundred thousand instructions, however slow
    // the machine.
    const auto seen = [this](const std::string& text)
    {
        if (!Has(text, "sleep 1ms"))
            return;
        // The go reaches the board on the host's execution thread.
        const auto until = std::chrono::steady_clock::now() + kLogRoadPatience;
        while (board->IsHalted() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        board->WaitForInstructions(400000);
    };
    const VeskSessionOutcome run =
        RunTesting({"load " ZEL_FIRMWARE_ELF, "reset", "window open PROFILING2",
                    "window menu PROFILING2 Enable", "go", "sleep 1ms", "stop", "window print PROFILING2"},
                   {{"TESTING_PROFILING_MODE", "Sampling"}}, seen);
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::string profile = LogRoadSection(run.out, "window print PROFILING2");
    std::smatch reset;
    ASSERT_TRUE(std::regex_search(profile, reset, std::regex(R"(ResetHandler[^|]*\| ([0-9]+) )"))) << profile;
    EXPECT_EQ(reset[1].str(), "0");
    std::smatch loop;
    ASSERT_TRUE(std::regex_search(profile, loop, std::regex(R"(LoopBody *\| ([0-9]+) )"))) << profile;
    EXPECT_GT(std::stoul(loop[1].str()), 0u);
}

// The power log over an Orbeck session: a double click on the Power stripe between two samples
// puts the cursor on the next one and selects its row in the power log window; the stripe's
// "Open Setup Window" opens the set-up window, whose row a click selects for the unit and action
// menu, and a threshold that is no number is refused.
class LogRoadPowerSession : public JLinkBoardSession
{
};

TEST_F(LogRoadPowerSession, ThePowerStripeSelectsTheSamplesRowAndOpensTheSetupWindow)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions run = OrbeckPowerRun();
    // The run lasts until the probe has measured the board's current a few times.
    const auto seen = [](const std::string& text)
    {
        if (!Has(text, "sleep 1ms"))
            return;
        const auto until = std::chrono::steady_clock::now() + kLogRoadPatience;
        while (JLinkSim_PowerStatus().currentReadings.size() < 4 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "reset", "logs on power", "go", "sleep 1ms",
                                      "stop", "window print DRIVER_POWER_LOG",
                                      // The Power stripe first (this board has no ETM: the session offers no
                                      // call stack), its graph on.
                                      "timeline menu 100", "timeline menu 101", "timeline menu 10001",
                                      "timeline double +1ns Power 0", "window print DRIVER_POWER_LOG"};
    // A double click on the first sample at each zoom of the axis's menu.
    const size_t firstZoom = lines.size();
    const std::vector<std::string> clicking = TimelineClickCommands("", "Power 0", {"+0ns"});
    lines.insert(lines.end(), clicking.begin(), clicking.end());
    lines.insert(lines.end(),
                 {"timeline menu 10516", "window close DRIVER_POWER_LOG_SETUP",
                  "window open DRIVER_POWER_LOG_SETUP", "window select DRIVER_POWER_LOG_SETUP 0",
                  "window menu DRIVER_POWER_LOG_SETUP",
                  "window menu DRIVER_POWER_LOG_SETUP \"Log Above Threshold\"",
                  "window print DRIVER_POWER_LOG_SETUP", "window edit DRIVER_POWER_LOG_SETUP 0 3 abc"});
    const VeskSessionOutcome outcome = RunVeskSession(std::move(run), lines, seen);
    SCOPED_TRACE(outcome.out + outcome.shown);
    // The threshold "abc" is refused, with its message, and nothing else fails.
    ASSERT_EQ(outcome.status, 1);
    EXPECT_TRUE(Has(outcome.shown, "refused 'abc' at row 0, column 3"));
    EXPECT_TRUE(Has(outcome.shown + outcome.log, "Illegal expression."));

    // Just after the data's first time the cursor goes to the next sample (the first, or the
    // second where the data begin with the first), and its row is the one selected.
    const std::string clicked = LogRoadSection(outcome.out, "timeline double +1ns Power 0");
    std::smatch cursor;
    ASSERT_TRUE(std::regex_search(clicked, cursor, std::regex("the cursor is at ([0-9]+) ns"))) << clicked;
    const std::string window =
        LogRoadSection(outcome.out, "window print DRIVER_POWER_LOG", outcome.out.find("> timeline double"));
    size_t selectedRow = 0;
    double selectedUs = -1;
    std::istringstream printed(window);
    const std::regex row(R"(^(>| ) +([0-9.]+) us +\|)");
    for (std::string line; std::getline(printed, line);)
    {
        std::smatch cells;
        if (!std::regex_search(line, cells, row))
            continue;
        if (cells[1].str() == ">")
        {
            selectedUs = std::stod(cells[2].str());
            break;
        }
        ++selectedRow;
    }
    ASSERT_GE(selectedUs, 0) << "a row is selected\n" << window;
    EXPECT_LE(selectedRow, 1u) << window;
    EXPECT_NEAR(selectedUs * 1000, std::stod(cursor[1].str()), 10.0) << "the cursor's sample";

    // Each click on the first sample picks the first sample drawn in its column or right of it:
    // that one, however near the column's middle (the time the click stands for) it lies.
    std::vector<uint64_t> times;
    std::istringstream rows(LogRoadSection(outcome.out, "window print DRIVER_POWER_LOG"));
    for (std::string line; std::getline(rows, line);)
    {
        std::smatch cells;
        if (std::regex_search(line, cells, row))
            times.push_back(static_cast<uint64_t>(std::llround(std::stod(cells[2].str()) * 1000)));
    }
    ASSERT_FALSE(times.empty());
    TimelineClickCheck(outcome.out.substr(outcome.out.find("> " + lines[firstZoom] + "\n")), times,
                       TimelineClicksAtZooms({times.front()}), 10, TimelineClickAtOrAfter);

    // The stripe's Open Setup Window opened it (closing it succeeded); selected, its row offers
    // the channel's units and the actions, and the chosen action is the row's.
    const std::string menu = LogRoadSection(outcome.out, "window menu DRIVER_POWER_LOG_SETUP");
    EXPECT_TRUE(Has(menu, "mA")) << menu;
    EXPECT_TRUE(Has(menu, "Log Above Threshold")) << menu;
    EXPECT_TRUE(
        Has(LogRoadSection(outcome.out, "window print DRIVER_POWER_LOG_SETUP"), "| Log Above Threshold"))
        << outcome.out;
}

} // namespace

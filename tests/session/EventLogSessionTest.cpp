// The event log in whole Talvik sessions: libtalvik.so loaded by the host's session runner in its
// automated-test mode, the firmware on the simulated Cortex-M4 board writing stimulus ports 1 to
// 4 once the event log has them enabled, counting its writes itself. What the SWO decoder makes
// of them reaches core 0's event log, whose count the host lists after a stop. Under Orbeck's
// ETMv3 trace the same writes come in the trace port's capture.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

class EventLogSession : public TalvikBoardSession
{
protected:
    // SWO needs the serial-wire interface.
    VeskSessionOutcome RunTesting(const std::vector<std::string>& lines)
    {
        VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        return RunVeskSession(std::move(run), lines);
    }
};

// Every "log event: ..." line and every "g_eventWrites = ..." line, in order.
std::vector<std::string> Matches(const std::string& text, const std::regex& pattern)
{
    std::vector<std::string> found;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
         match != std::sregex_iterator(); ++match)
        found.push_back((*match)[1].str());
    return found;
}

std::string AddressOf(const std::string& symbol)
{
    const std::optional<uint32_t> address = SimImage::FromElf(ZEL_FIRMWARE_ELF).Symbol(symbol);
    EXPECT_TRUE(address.has_value()) << symbol;
    std::ostringstream text;
    text << "0x" << std::hex << address.value_or(0);
    return text.str();
}

// Whether `writes` is what the firmware makes of `rounds` started rounds of four writes: each
// round counts itself before its writes, so a stop may fall inside the last one. How many rounds
// a run of a given length starts depends on the machine's speed, not on the driver.
testing::AssertionResult WritesOfRounds(uint32_t writes, uint32_t rounds)
{
    if (rounds > 0 && writes <= 4 * rounds && writes > 4 * (rounds - 1))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << writes << " writes in " << rounds << " started rounds";
}

uint32_t Number(const std::string& text)
{
    return static_cast<uint32_t>(std::stoul(text));
}

// Two runs, the second asking the firmware for more rounds: after each stop the log holds one
// entry per write the firmware counted.
TEST_F(EventLogSession, TheEventLogHoldsEveryWriteTheFirmwareMadeToItsPorts)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = RunTesting(
        {"load " ZEL_FIRMWARE_ELF, "reset", "logs list", "logs on event", "go",
         "until g_eventWrites >= 400 60s", "stop", "logs list", "print g_eventWrites", "print g_eventRounds",
         "write " + AddressOf("g_eventRounds") + " 50", "go", "until g_eventWrites >= 600 60s", "stop",
         "logs list", "print g_eventWrites", "print g_eventRounds"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> listed = Matches(run.out, std::regex("log event: (.* entries)\n"));
    const std::vector<std::string> written = Matches(run.out, std::regex("g_eventWrites = ([0-9]+)\n"));
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(listed[0], "off, 0 entries");
    EXPECT_EQ(listed[1], "on, " + written[0] + " entries");
    EXPECT_EQ(listed[2], "on, " + written[1] + " entries");
    const std::vector<std::string> left = Matches(run.out, std::regex("g_eventRounds = ([0-9]+)\n"));
    ASSERT_EQ(left.size(), 2u);
    // 100 rounds at first, then 50 more over ports 1 to 4.
    const uint32_t firstRounds = 100 - Number(left[0]);
    EXPECT_TRUE(WritesOfRounds(Number(written[0]), firstRounds));
    EXPECT_TRUE(WritesOfRounds(Number(written[1]), firstRounds + 50 - Number(left[1])));
}

std::vector<std::string> FileLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');)
        cells.push_back(cell);
    return cells;
}

// The saved log lists the firmware's writes in order, each in its port's channel with the value
// the firmware numbered it by; the summary counts as many events per channel as the firmware
// counted writes per port.
TEST_F(EventLogSession, TheSavedLogAndSummaryMatchTheFirmwaresWrites)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vesk-event-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string log = (folder / "EventLog.log").string();
    const std::string summary = (folder / "EventSummary.log").string();
    const VeskSessionOutcome run = RunTesting(
        {"load " ZEL_FIRMWARE_ELF, "reset", "logs on event", "write " + AddressOf("g_eventRounds") + " 30",
         "go", "until g_eventWrites >= 400 60s", "stop", "logs save event " + log,
         "logs summary event " + summary, "print g_eventWrites", "print g_eventPortWrites[0]",
         "print g_eventPortWrites[1]", "print g_eventPortWrites[2]", "print g_eventPortWrites[3]",
         "print g_eventRounds", "logs save event /nonexistent-dir/x.log"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_NE(run.out.find("saved log event to " + log), std::string::npos);
    EXPECT_NE(run.out.find("saved the summary of log event to " + summary), std::string::npos);
    EXPECT_NE(run.status, 0) << "the last save cannot write its file";
    EXPECT_NE(run.shown.find("cannot write /nonexistent-dir/x.log"), std::string::npos);
    const std::vector<std::string> written = Matches(run.out, std::regex("g_eventWrites = ([0-9]+)\n"));
    const std::vector<std::string> perPort =
        Matches(run.out, std::regex("g_eventPortWrites\\[[0-3]\\] = ([0-9]+)\n"));
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(perPort.size(), 4u);
    const std::vector<std::string> left = Matches(run.out, std::regex("g_eventRounds = ([0-9]+)\n"));
    ASSERT_EQ(left.size(), 1u);
    const uint32_t writes = Number(written[0]);
    EXPECT_TRUE(WritesOfRounds(writes, 100 - Number(left[0]))) << "the start-up sets 100 rounds";

    // Rows after the clock's name and the titles: time, status, PC, Ch0..Ch3.
    const std::vector<std::string> lines = FileLines(log);
    ASSERT_EQ(lines.size(), 2u + writes);
    EXPECT_EQ(Cells(lines[1]),
              (std::vector<std::string>{"Time", "Status", "PC", "Ch0", "Ch1", "Ch2", "Ch3"}));
    // Port 1 writes the count's low byte, port 2 its low half-word, ports 3 and 4 all of it; the
    // reset before the run cleared the log, so each channel shows the width of its records.
    const uint32_t masks[] = {0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const int digits[] = {2, 4, 8, 8};
    for (uint32_t write = 0; write < writes; ++write)
    {
        SCOPED_TRACE("write " + std::to_string(write));
        const std::vector<std::string> cells = Cells(lines[2 + write]);
        ASSERT_EQ(cells.size(), 7u);
        const uint32_t channel = write % 4;
        char value[16];
        std::snprintf(value, sizeof value, "0x%0*X", digits[channel], write & masks[channel]);
        for (uint32_t each = 0; each < 4; ++each)
            EXPECT_EQ(cells[3 + each], each == channel ? std::string(value) : std::string());
    }

    std::ifstream summaryFile(summary);
    std::stringstream summaryText;
    summaryText << summaryFile.rdbuf();
    const std::vector<std::string> counts = Matches(summaryText.str(), std::regex("  Count: \t([0-9]+)\n"));
    EXPECT_EQ(counts, perPort);
    EXPECT_NE(summaryText.str().find("Overflows: 0\n"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// Whether the rows `begin` to `end` of a saved log are the firmware's writes from write `first` on,
// each in its port's channel with the value the firmware numbered it by, none missing: port 1
// writes the count's low byte, port 2 its low half-word, ports 3 and 4 all of it.
testing::AssertionResult WritesFrom(const std::vector<std::string>& lines, size_t begin, size_t end,
                                    uint32_t first)
{
    const uint32_t masks[] = {0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const int digits[] = {2, 4, 8, 8};
    for (size_t row = begin; row < std::min(end, lines.size()); ++row)
    {
        const uint32_t write = first + static_cast<uint32_t>(row - begin);
        const uint32_t channel = write % 4;
        char value[16];
        std::snprintf(value, sizeof value, "0x%0*X", digits[channel], write & masks[channel]);
        std::vector<std::string> expected = {"", "", "", ""};
        expected[channel] = value;
        const std::vector<std::string> cells = Cells(lines[row]);
        if (cells.size() != 7 || std::vector<std::string>(cells.begin() + 3, cells.end()) != expected)
            return testing::AssertionFailure()
                   << "row " << row << " is no write " << write << ": " << lines[row];
    }
    return testing::AssertionSuccess();
}

// Whether the rows after the clock's name and the titles are the firmware's writes from its first
// on.
testing::AssertionResult WritesFromTheFirst(const std::vector<std::string>& lines)
{
    return WritesFrom(lines, 2, lines.size(), 0);
}

// The firmware asked for rounds without end writes its ports without pause while the target runs:
// logs list and logs save take what the log held by the command, not what comes until the target
// stops. The saved log begins with the first write and misses none up to its last row (a save that
// waited for the target would find the oldest dropped past the log's limit, or no end to wait for).
TEST_F(EventLogSession, ListAndSaveWhileTheFirmwareWritesWithoutPauseTakeWhatCameBeforeThem)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vesk-event-flood-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string log = (folder / "EventLog.log").string();
    const VeskSessionOutcome run =
        RunTesting({"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "go", "wait 20s", "clear 1",
                    "write " + AddressOf("g_eventRounds") + " 0xFFFFFFFF", "logs on event", "go",
                    "until log event 400 60s", "logs list", "logs save event " + log, "stop"});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> listed = Matches(run.out, std::regex("log event: on, ([0-9]+) entries\n"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_GE(Number(listed[0]), 400u);
    const std::vector<std::string> lines = FileLines(log);
    ASSERT_GE(lines.size(), 2u + Number(listed[0])) << "the save holds every row the list counted";
    EXPECT_TRUE(WritesFromTheFirst(lines));
    EXPECT_NE(run.out.find("target halted"), std::string::npos) << "the target ran until the stop";
    std::filesystem::remove_all(folder);
}

// A save through the logs or trace command answers the library's save dialog for itself alone:
// the project's own answer (a --setting) still answers the next save the user asks of the log
// window.
TEST_F(EventLogSession, CommandedSavesLeaveTheProjectsSaveAnswerAsItWas)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vesk-event-answer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string commanded = (folder / "Commanded.log").string();
    const std::string traced = (folder / "Traced.txt").string();
    const std::string answered = (folder / "Answered.log").string();
    VeskRunOptions options = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    options.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    options.hostSettings = {{"Debug", "VeskOpal", "FileSaveDialog:Path", answered}};
    const VeskSessionOutcome run = RunVeskSession(
        std::move(options), {"load " ZEL_FIRMWARE_ELF, "reset", "logs on event",
                             "window menu Extra-Trace Enable", "go", "until g_eventWrites >= 400 60s", "stop",
                             "logs save event " + commanded, "trace save Extra-Trace " + traced,
                             "window open DRIVER_EVENT_LOG", "window menu DRIVER_EVENT_LOG \"Save log...\""});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::exists(commanded));
    EXPECT_TRUE(std::filesystem::exists(traced));
    EXPECT_TRUE(std::filesystem::exists(answered)) << "the window's save went where the project answers";
    EXPECT_EQ(FileLines(commanded), FileLines(answered));
    std::filesystem::remove_all(folder);
}

// A Cortex-M4 board behind the J-Link stand-in, which reaches its trace port.
class OrbeckEventLogSession : public testing::Test
{
protected:
    void SetUp() override
    {
        JLinkSim_Reset();
        board = VeskAttachBoard(SimCoreType::CortexM4);
    }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    // A test run of the host with the project's instruction trace on, its program a private copy
    // of the firmware.
    static VeskRunOptions Etm3Run()
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"};
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.traceOn = true;
        run.debugFile = VeskPrivateCopyOf(ZEL_FIRMWARE_ELF);
        return run;
    }

    std::unique_ptr<SimBoard> board;
};

// Under ETMv3 trace the ITM's packets leave through the trace port beside the ETM's, and the
// probe captures them with the trace: what the firmware wrote to its ports reaches the event log
// from each capture as it does over SWO, with the call-stack stripe on too. Runs from LoopBody to
// LoopBody each write one round, and their captures hold all of it. A capture that filled the
// probe's buffer (4 kB here, which one round's run never fills and the run to the 400th write
// always does) has lost its oldest bytes: the log says so by an overflow row where writes are
// missing.
TEST_F(OrbeckEventLogSession, UnderEtm3TraceTheLogHoldsTheWritesCapturedAndMarksWhereACaptureLostSome)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions run = Etm3Run();
    std::map<std::string, std::string> settingsFiles = {
        {std::filesystem::path(run.debugFile).replace_extension(".ini").filename().string(),
         "[JLinkDriver]\nTraceBufferSize=0x00001000\n"}};
    run.settingsFiles = &settingsFiles;
    const std::string log =
        (std::filesystem::path(run.debugFile).parent_path() / "Etm3EventLog.log").string();
    // The call-stack stripe lies below the data and interrupt stripes, which are hidden first.
    std::vector<std::string> script = {"load " + run.debugFile};
    script.insert(script.end(), {"reset", "logs on event", "timeline menu 100", "timeline menu 101",
                                 "timeline menu 10001", "timeline menu"});
    script.insert(script.end(), {"break LoopBody", "go", "wait 60s", "go", "wait 60s", "go", "wait 60s",
                                 "logs list", "print g_eventWrites"});
    script.insert(script.end(), {"clear 1", "go", "until g_eventWrites >= 400 60s", "stop", "logs list",
                                 "print g_eventWrites", "logs save event " + log});
    const VeskSessionOutcome outcome = RunVeskSession(run, script);
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::string menu = CommandSection(outcome.out, "timeline menu\n");
    EXPECT_TRUE(Has(menu, "10000\tCall Stack") && Has(menu, "10001\tEnabled (checked)")) << menu;
    const std::vector<std::string> listed = Matches(outcome.out, std::regex("log event: on, ([0-9]+) entr"));
    const std::vector<std::string> written = Matches(outcome.out, std::regex("g_eventWrites = ([0-9]+)\n"));
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(written.size(), 2u);
    // The first run reaches LoopBody before the firmware's first round, each later one writes one.
    EXPECT_EQ(written[0], "8");
    EXPECT_EQ(listed[0], written[0]);

    const std::vector<std::string> lines = FileLines(log);
    const uint32_t before = Number(written[0]);
    ASSERT_GE(lines.size(), 2u + before + 1);
    EXPECT_EQ(lines.size(), 2u + Number(listed[1]));
    EXPECT_TRUE(WritesFrom(lines, 2, 2 + before, 0));
    // What the wrapped capture still held are the run's newest writes, after the overflow.
    const size_t overflow = 2 + before;
    EXPECT_EQ(Cells(lines[overflow]).at(1), "Overflow") << lines[overflow];
    const size_t after = lines.size() - overflow - 1;
    EXPECT_TRUE(
        WritesFrom(lines, overflow + 1, lines.size(), Number(written[1]) - static_cast<uint32_t>(after)));
}

// Whether the event rows of a saved log (after the clock's name and the titles) are the firmware's
// writes in the order it made them, each with its port's share of the number that names it: a row
// follows the one before it as the next write, except after an Overflow row, which may pass over
// writes but never go back; no write comes after the one numbered `writes` (the firmware counts a
// write once it is made, so the core may stop between the two).
testing::AssertionResult WritesInOrder(const std::vector<std::string>& lines, uint32_t writes)
{
    const uint64_t masks[] = {0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::optional<std::pair<uint32_t, uint64_t>> previous; // channel and value, within a stretch
    std::optional<uint64_t> known;                         // the last write whose number is whole
    bool stretchKnown = false;
    for (size_t row = 2; row < lines.size(); ++row)
    {
        const std::vector<std::string> cells = Cells(lines[row]);
        if (cells.size() >= 2 && cells[1] == "Overflow")
        {
            previous.reset();
            stretchKnown = false;
            continue;
        }
        std::vector<uint32_t> filled;
        for (uint32_t channel = 0; channel < 4 && 3 + channel < cells.size(); ++channel)
            if (!cells[3 + channel].empty())
                filled.push_back(channel);
        if (filled.size() != 1)
            return testing::AssertionFailure() << "row " << row << " is no write: " << lines[row];
        const uint32_t channel = filled[0];
        const uint64_t value = std::stoull(cells[3 + channel], nullptr, 16);
        // Write n goes to port n % 4 + 1, and every port keeps the number's low bits.
        if ((value & 3) != channel)
            return testing::AssertionFailure() << "row " << row << " is on the wrong port: " << lines[row];
        if (previous)
        {
            const uint64_t mask = masks[channel] & masks[previous->first];
            if (((previous->second + 1) & mask) != (value & mask))
                return testing::AssertionFailure()
                       << "row " << row << " does not follow the row before: " << lines[row - 1] << " then "
                       << lines[row];
        }
        previous = {channel, value};
        if (channel >= 2)
        {
            if (!stretchKnown && known && value <= *known)
                return testing::AssertionFailure() << "row " << row << " goes back to write " << value
                                                   << " after write " << *known << ": " << lines[row];
            known = value;
            stretchKnown = true;
        }
        else if (stretchKnown)
            known = *known + 1;
        if (known && *known > writes)
            return testing::AssertionFailure()
                   << "row " << row << " is a write the firmware had not made: " << lines[row];
    }
    return testing::AssertionSuccess();
}

// Runs stopped at any moment while the firmware writes without pause, each capture filling the
// probe's buffer: the log lists the writes the captures held, in the order the firmware made them,
// with an Overflow row where a capture lost its start. The write the firmware made as the core
// stopped comes with its capture's last writes, and a packet the lost start cut short gives no
// event.
TEST_F(OrbeckEventLogSession, UnderEtm3TraceRunsStoppedAnywhereLogTheWritesTheCapturesHeldInOrder)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions run = Etm3Run();
    const std::string log = (std::filesystem::path(run.debugFile).parent_path() / "Etm3Writes.log").string();
    // Past the start-up, which sets the rounds, the firmware is asked for rounds without end.
    std::vector<std::string> script = {"load " + run.debugFile,
                                       "reset",
                                       "logs on event",
                                       "break LoopBody",
                                       "go",
                                       "wait 60s",
                                       "clear 1",
                                       "write " + AddressOf("g_eventRounds") + " 0xFFFFFFFF"};
    constexpr int kRuns = 12;
    for (int runs = 0; runs < kRuns; ++runs)
        script.insert(script.end(), {"go", "sleep 20ms", "stop"});
    script.insert(script.end(), {"print g_eventWrites", "logs save event " + log});
    const VeskSessionOutcome outcome = RunVeskSession(run, script);
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<std::string> written = Matches(outcome.out, std::regex("g_eventWrites = ([0-9]+)\n"));
    ASSERT_EQ(written.size(), 1u);
    const std::vector<std::string> lines = FileLines(log);
    ASSERT_GT(lines.size(), 2u + kRuns) << "every run wrote";
    EXPECT_TRUE(WritesInOrder(lines, Number(written[0])));
}

// Left off, the log keeps the firmware's ports shut: nothing is written, nothing recorded.
TEST_F(EventLogSession, AnEventLogLeftOffKeepsItsPortsShut)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run =
        RunTesting({"load " ZEL_FIRMWARE_ELF, "reset", "go", "until g_counter >= 1000 60s", "stop",
                    "logs list", "print g_eventWrites", "logs save nolog /tmp/nolog.log"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_NE(run.status, 0) << "the last command names no log";
    EXPECT_NE(run.shown.find("there is no log nolog to save"), std::string::npos);
    EXPECT_NE(run.out.find("log event: off, 0 entries\n"), std::string::npos);
    EXPECT_NE(run.out.find("g_eventWrites = 0\n"), std::string::npos);
}

} // namespace

// The data and interrupt logs in whole Talvik sessions: libtalvik.so loaded by the host's session
// runner in its automated-test mode, the firmware on the simulated Cortex-M4 board. A data-log
// breakpoint set with vesk's datalog command makes a DWT comparator report each write of
// g_counter over SWO; the exception trace reports each SysTick entry and exit. What the SWO
// decoder makes of them reaches core 0's data and interrupt logs, whose files the host saves.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

class DataInterruptLogSession : public TalvikBoardSession
{
protected:
    void SetUp() override
    {
        TalvikBoardSession::SetUp();
        folder_ = std::filesystem::temp_directory_path() / ("vesk-data-log-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder_);
        TalvikBoardSession::TearDown();
    }

    // SWO needs the serial-wire interface.
    VeskSessionOutcome RunTesting(const std::vector<std::string>& lines)
    {
        VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        return RunVeskSession(std::move(run), lines);
    }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

    static std::string Text(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static std::vector<std::string> Matches(const std::string& text, const std::regex& pattern)
    {
        std::vector<std::string> found;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
             match != std::sregex_iterator(); ++match)
            found.push_back((*match)[1].str());
        return found;
    }

    std::filesystem::path folder_;
};

// Stopped at LoopBody before each pass, the line has time to send every report: the log holds
// one write per pass, the values counting up to what g_counter holds at the last stop.
TEST_F(DataInterruptLogSession, TheDataLogListsEveryWriteOfTheWatchedVariable)
{
    ZEL_IN_OWN_PROCESS();
    const std::string log = PathOf("DataLog.log");
    const std::string summary = PathOf("DataSummary.log");
    std::vector<std::string> lines = {
        "load " ZEL_FIRMWARE_ELF, "reset",       "break LoopBody", "go", "wait 20s",
        "datalog g_counter",      "logs on data"};
    constexpr int kPasses = 5;
    for (int pass = 0; pass < kPasses; ++pass)
    {
        lines.push_back("go");
        lines.push_back("wait 20s");
    }
    for (const std::string& line :
         {std::string("print g_counter"), "logs save data " + log, "logs summary data " + summary})
        lines.push_back(line);
    const VeskSessionOutcome run = RunTesting(lines);
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("user breakpoint [0-9]+ logs g_counter at 0x[0-9A-F]+ \\(write\\)")));
    const std::vector<std::string> printed = Matches(run.out, std::regex("g_counter = (-?[0-9]+)\n"));
    ASSERT_EQ(printed.size(), 1u);
    const int32_t last = std::stoi(printed[0]);

    // Every row of a write: "W", the value as the source's four hexadecimal bytes.
    const std::string text = Text(log);
    const std::vector<std::string> values =
        Matches(text, std::regex("\tg_counter\tW\t0x([0-9A-F]{8})\t@ 0x[0-9a-f]+"));
    ASSERT_EQ(values.size(), static_cast<size_t>(kPasses)) << text;
    for (int i = 0; i < kPasses; ++i)
        EXPECT_EQ(static_cast<int32_t>(std::stoul(values[i], nullptr, 16)), last - (kPasses - 1) + i);
    EXPECT_EQ(text.find("\tOverflow"), std::string::npos) << "a PC report on its own is no overflow";

    const std::string counts = Text(summary);
    EXPECT_NE(counts.find("g_counter\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("  Writes: \t" + std::to_string(kPasses) + "\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("Overflows: 0\n"), std::string::npos) << counts;
}

// One row of DataLog.log: the PC ("----" without one), the source's name, the access, the value and
// the address.
struct DataLogRow
{
    std::string pc;
    std::string source;
    std::string access;
    std::string value;
    std::string address;
};

std::vector<DataLogRow> DataLogRows(const std::string& text)
{
    std::vector<DataLogRow> rows;
    std::istringstream lines(text);
    std::string line;
    for (int skipped = 0; skipped < 2 && std::getline(lines, line); ++skipped)
    {
    }
    while (std::getline(lines, line))
    {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() == 7)
            rows.push_back({cells[2], cells[3], cells[4], cells[5], cells[6]});
        else
            rows.push_back({"", "<" + line + ">", "", "", ""});
    }
    return rows;
}

// Each halt fetches the reports of the pass before it; right after the halt one data log is
// deleted and another set, so a source goes and the comparators change places each time. What a
// halt fetched still belongs to the sources it was captured under: rows of a deleted source stay
// hidden with it, and no row moves to the source that took a freed number or a comparator.
TEST_F(DataInterruptLogSession, RowsFetchedByAHaltKeepTheirSourceWhenTheDataLogsChangeRightAfterIt)
{
    ZEL_IN_OWN_PROCESS();
    const std::string log = PathOf("DataLog.log");
    const VeskSessionOutcome run = RunTesting({"load " ZEL_FIRMWARE_ELF,
                                               "reset",
                                               "break LoopBody",
                                               "go",
                                               "wait 20s",
                                               "datalog g_counter",
                                               "datalog g_watched",
                                               "logs on data",
                                               "go",
                                               "wait 20s",
                                               "udelete 256",
                                               "datalog g_calls",
                                               "go",
                                               "wait 20s",
                                               "udelete 257",
                                               "datalog g_counter",
                                               "go",
                                               "wait 20s",
                                               "udelete 258",
                                               "datalog g_watched",
                                               "go",
                                               "wait 20s",
                                               "print g_counter",
                                               "logs save data " + log});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::regex set("user breakpoint ([0-9]+) logs ([a-z_]+) at (0x[0-9A-F]+) \\(write\\)");
    std::vector<std::string> order;
    std::map<std::string, std::string> addressOf;
    for (auto match = std::sregex_iterator(run.out.begin(), run.out.end(), set);
         match != std::sregex_iterator(); ++match)
    {
        order.push_back((*match)[1].str() + " " + (*match)[2].str());
        addressOf[(*match)[2].str()] = (*match)[3].str();
    }
    ASSERT_EQ(order, (std::vector<std::string>{"256 g_counter", "257 g_watched", "258 g_calls",
                                               "259 g_counter", "260 g_watched"}));
    const std::vector<std::string> printed = Matches(run.out, std::regex("g_counter = (-?[0-9]+)\n"));
    ASSERT_EQ(printed.size(), 1u);
    const auto hex = [](int32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
        return std::string(text);
    };
    const int32_t last = std::stoi(printed[0]);

    // Shown are the writes since each source was last set: g_counter's of the last two passes
    // (g_watched, a copy of it, was set for the last one only); g_calls was deleted.
    const std::string text = Text(log);
    std::map<std::string, std::vector<std::string>> values;
    std::map<std::string, std::set<std::string>> pcs;
    for (const DataLogRow& row : DataLogRows(text))
    {
        SCOPED_TRACE(row.source + " " + row.pc + " " + row.value + " " + row.address);
        ASSERT_TRUE(addressOf.count(row.source)) << text;
        std::string address = addressOf[row.source];
        std::transform(address.begin(), address.end(), address.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(row.address, "@ " + address + "+?") << text;
        if (row.access == "W")
            values[row.source].push_back(row.value);
        if (row.pc != "----")
            pcs[row.source].insert(row.pc);
    }
    EXPECT_EQ(values, (std::map<std::string, std::vector<std::string>>{
                          {"g_counter", {hex(last - 1), hex(last)}}, {"g_watched", {hex(last)}}}))
        << text;
    // Each variable is written by one instruction of its own.
    ASSERT_EQ(pcs.size(), 2u) << text;
    EXPECT_EQ(pcs["g_counter"].size(), 1u) << text;
    EXPECT_EQ(pcs["g_watched"].size(), 1u) << text;
    EXPECT_NE(pcs["g_counter"], pcs["g_watched"]) << text;
}

// A data-log breakpoint needs something in memory to watch, and takes no value to match.
TEST_F(DataInterruptLogSession, ADataLogBreakpointNeedsAVariable)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run =
        RunTesting({"load " ZEL_FIRMWARE_ELF, "reset", "datalog no_such_variable_anywhere"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.shown.find("cannot log no_such_variable_anywhere"), std::string::npos) << run.shown;
    VeskCommand command;
    bool empty = false;
    std::string error;
    EXPECT_FALSE(VeskParseLine("datalog g_counter 5", "-c 1", command, empty, error));
    EXPECT_NE(error.find("a data log records every value"), std::string::npos) << error;
    EXPECT_TRUE(VeskParseLine("datalog g_counter access", "-c 1", command, empty, error)) << error;
    EXPECT_EQ(command.operation, "access");
}

// Once the firmware has set SysTick up, the test gives it a period the SWO line can report in
// full; the log then holds an entry and a leave of SysTick for every tick the firmware counted,
// and the summary counts as many entries.
TEST_F(DataInterruptLogSession, TheInterruptLogHasEverySysTickTheFirmwareCounted)
{
    ZEL_IN_OWN_PROCESS();
    const std::string log = PathOf("InterruptLog.log");
    const std::string summary = PathOf("InterruptSummary.log");
    const VeskSessionOutcome run =
        RunTesting({"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "go", "wait 20s", "clear 1",
                    "write 0xE000E014 19999", "write 0xE000E018 0", "write &g_tickCount 0",
                    "logs on interrupt", "go", "until g_tickCount >= 10 60s", "stop", "print g_tickCount",
                    "logs save interrupt " + log, "logs summary interrupt " + summary});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> printed = Matches(run.out, std::regex("g_tickCount = ([0-9]+)\n"));
    ASSERT_EQ(printed.size(), 1u);
    const size_t ticks = std::stoul(printed[0]);
    ASSERT_GT(ticks, 0u);

    const std::string text = Text(log);
    const size_t enters = Matches(text, std::regex("(\t)SysTick\tEnter\t")).size();
    const size_t leaves = Matches(text, std::regex("(\t)SysTick\tLeave\t")).size();
    // A stop inside the handler finds its entry logged, and its tick counted or, between the
    // entry and the count, not yet; its leave is not logged.
    EXPECT_TRUE(enters == ticks || enters == ticks + 1) << enters << " enters\n" << text;
    EXPECT_TRUE(leaves == ticks || leaves + 1 == ticks) << leaves << " leaves";
    EXPECT_LE(enters - leaves, 1u);
    EXPECT_EQ(text.find("\tOverflow"), std::string::npos) << text;
    // Each leave's duration is measured from its entry: a time, not an empty cell.
    EXPECT_TRUE(std::regex_search(text, std::regex("\tSysTick\tLeave\t----\t[0-9.]+ [mun]?s\n"))) << text;

    // The durations carry their own unit: the column's title names none.
    EXPECT_EQ(text.find("Duration (s)"), std::string::npos) << text;

    const std::string counts = Text(summary);
    EXPECT_NE(counts.find("SysTick\n  Count:        \t" + std::to_string(enters) + "\n"), std::string::npos)
        << counts;
    // The file ends with the time it was saved at, in its own unit ("Saved at 63.72 ms").
    EXPECT_TRUE(std::regex_search(counts, std::regex("\nSaved at [0-9.]+ [mun]?s$"))) << counts;
}

} // namespace

// The power log's windows and files in a whole Orbeck session: liborbeck.so loaded by the host's
// session runner in its automated-test mode on the simulated Cortex-M4 board, whose current the
// J-Link library's stand-in measures while the firmware runs. One session lists the log with its
// bars, saves it through its window's menu and through the host's logs command, shows the power
// columns of the function profiler while it samples the program counter, and shows the set-up
// window.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "JLinkBoardSession.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string PwsRead(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text a command printed: from its echo to the next command's; `occurrence` counts the
// command's earlier runs to pass over.
std::string PwsSection(const std::string& out, const std::string& command, int occurrence = 0)
{
    size_t start = out.find("> " + command + "\n");
    for (int seen = 0; seen < occurrence && start != std::string::npos; ++seen)
        start = out.find("> " + command + "\n", start + 1);
    if (start == std::string::npos)
        return {};
    const size_t body = out.find('\n', start) + 1;
    const size_t end = out.find("\n> ", body);
    return out.substr(body, end == std::string::npos ? std::string::npos : end + 1 - body);
}

std::vector<std::vector<std::string>> PwsRows(const std::string& window)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(window);
    std::string line;
    std::getline(lines, line); // the title
    while (std::getline(lines, line))
        rows.push_back(VeskWindowCells(line));
    return rows;
}

// A time cell of a list window in microseconds: whole minutes and seconds before the
// microseconds when there are any ("1m 2s 11712.00 us").
double PwsMicroseconds(const std::string& cell)
{
    std::istringstream parts(cell);
    double microseconds = 0.0;
    for (std::string part; parts >> part;)
    {
        if (part == "us")
            continue;
        size_t digits = 0;
        const double value = std::stod(part, &digits);
        const std::string unit = part.substr(digits);
        if (unit == "m")
            microseconds += value * 60e6;
        else if (unit == "s")
            microseconds += value * 1e6;
        else
        {
            EXPECT_EQ(unit, "") << cell;
            microseconds += value;
        }
    }
    return microseconds;
}

// The power log's rows as printed: each reading's time, its PC (none: the reading names no PC)
// and its value.
struct PwsReading
{
    double microseconds = 0.0;
    std::optional<uint32_t> pc;
    uint32_t value = 0;
};

std::vector<PwsReading> PwsPowerLog(const std::string& out)
{
    std::vector<PwsReading> readings;
    const std::vector<std::vector<std::string>> rows =
        PwsRows(PwsSection(out, "window print DRIVER_POWER_LOG"));
    for (size_t row = 1; row < rows.size(); ++row)
    {
        // The session's last lines may follow the window's.
        const std::vector<std::string>& cells = rows[row];
        if (cells.size() != 3)
            break;
        PwsReading reading;
        reading.microseconds = PwsMicroseconds(cells[0]);
        if (cells[1].rfind("0x", 0) == 0)
            reading.pc = static_cast<uint32_t>(std::stoul(cells[1], nullptr, 16));
        reading.value = static_cast<uint32_t>(std::stoul(cells[2].substr(cells[2].find("}}") + 2)));
        readings.push_back(reading);
    }
    return readings;
}

// The PCs the board's SWO stream sampled, in order, as the SWO trace lists them.
std::vector<uint32_t> PwsSampledPcs(const std::string& out)
{
    std::vector<uint32_t> sampled;
    for (const std::vector<std::string>& cells : PwsRows(PwsSection(out, "trace print Extra-Trace")))
        if (cells.size() >= 5 && cells[3] == "PC")
            sampled.push_back(static_cast<uint32_t>(std::stoul(cells[4], nullptr, 16)));
    return sampled;
}

// The profiler's power columns by row: the function's name, its address range (none for
// "<other>"), its power samples and its smallest value ("-": none).
struct PwsProfileRow
{
    std::string name;
    std::optional<std::pair<uint32_t, uint32_t>> range;
    uint64_t samples = 0;
    std::string minimum;
};

std::vector<PwsProfileRow> PwsProfile(const std::string& out)
{
    std::vector<PwsProfileRow> rows;
    for (const std::vector<std::string>& cells : PwsRows(PwsSection(out, "window print PROFILING2")))
    {
        if (cells.size() < 9 || cells[0].find("[x]") == std::string::npos)
            continue;
        PwsProfileRow row;
        row.name = cells[0].substr(cells[0].find("[x]") + 4);
        const std::string& range = cells[3];
        const size_t dash = range.find('-', 1);
        if (range != "-" && dash != std::string::npos)
            row.range = std::pair{static_cast<uint32_t>(std::stoul(range.substr(0, dash), nullptr, 16)),
                                  static_cast<uint32_t>(std::stoul(range.substr(dash + 1), nullptr, 16))};
        row.samples = std::stoull(cells[cells.size() - 5]);
        row.minimum = cells[cells.size() - 2];
        rows.push_back(row);
    }
    return rows;
}

// How many of the PCs lie in the row's function.
uint64_t PwsPcsIn(const PwsProfileRow& row, const std::vector<uint32_t>& pcs)
{
    return row.range ? static_cast<uint64_t>(std::count_if(
                           pcs.begin(), pcs.end(),
                           [&](uint32_t pc) { return pc >= row.range->first && pc <= row.range->second; }))
                     : 0;
}

class PowerWindowsSession : public JLinkBoardSession
{
protected:
    void SetUp() override
    {
        JLinkBoardSession::SetUp();
        folder = fs::temp_directory_path() / ("zel_power_windows_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        JLinkBoardSession::TearDown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A fresh board behind a fresh stand-in, for the next session of a case.
    void FreshBoard()
    {
        JLinkBoardSession::TearDown();
        JLinkBoardSession::SetUp();
    }

    fs::path folder;
};

// The probe's readings a second (its own rate, which the session keeps).
constexpr double kProbeRate = 100.0;

// The log holds a row for each reading the probe answered, with its value, and the rows lie more
// than a period of the probe apart on the time line the log shows (to a hundredth of a
// microsecond).
void PwsExpectEveryReadingAPeriodApart(const std::vector<PwsReading>& log,
                                       const std::vector<uint32_t>& measured)
{
    ASSERT_EQ(log.size(), measured.size()) << "a row for each reading the probe answered";
    for (size_t index = 0; index < log.size(); ++index)
    {
        EXPECT_EQ(log[index].value, measured[index]) << index;
        if (index > 0)
        {
            EXPECT_GT(log[index].microseconds - log[index - 1].microseconds, 1e6 / kProbeRate - 0.01)
                << "reading " << index << " at " << log[index].microseconds << " us";
        }
    }
}

TEST_F(PowerWindowsSession, ThePowerLogIsListedWithItsBarsSavedAndShownInTheProfiler)
{
    ZEL_IN_OWN_PROCESS();
    const fs::path menuSaved = folder / "PowerLog.log";
    const fs::path hostSaved = folder / "host.log";
    const fs::path listSaved = folder / "list.txt";
    VeskRunOptions run = OrbeckPowerRun();
    run.variables = {{"POWER_LOG_SAVE_NAME", menuSaved.string()}};
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run),
                       {"load " ZEL_FIRMWARE_ELF, "reset", "logs on power", "window open PROFILING2",
                        "window menu PROFILING2 Enable", "window menu PROFILING2 \"Source: sampling\"",
                        "window menu PROFILING2 Power", "go", "until log power 5 60s", "stop",
                        "window print DRIVER_POWER_LOG", "window save DRIVER_POWER_LOG " + listSaved.string(),
                        "window menu DRIVER_POWER_LOG \"Save log...\"",
                        "logs save power " + hostSaved.string(), "window print PROFILING2",
                        "window open DRIVER_POWER_LOG_SETUP", "window print DRIVER_POWER_LOG_SETUP"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<uint32_t> readings = JLinkSim_PowerStatus().currentReadings;
    ASSERT_GE(readings.size(), 3u) << "the probe measured too little while the firmware ran";

    // The list: a row per reading, its cell the bar's fraction of the raw maximum, then the value.
    const std::string list = PwsSection(outcome.out, "window print DRIVER_POWER_LOG");
    const std::vector<std::vector<std::string>> rows = PwsRows(list);
    ASSERT_EQ(rows.size(), readings.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Time", "PC", "I0 [mA]"}));
    double rawMaximum = 0.0;
    for (size_t index = 0; index < readings.size(); ++index)
    {
        const std::vector<std::string>& cells = rows[index + 1];
        ASSERT_EQ(cells.size(), 3u) << index;
        const size_t close = cells[2].find("}}");
        ASSERT_EQ(cells[2].rfind("{{", 0), 0u) << cells[2];
        ASSERT_NE(close, std::string::npos) << cells[2];
        const double fraction = std::stod(cells[2].substr(2, close - 2));
        EXPECT_EQ(cells[2].substr(close + 2), std::to_string(readings[index])) << index;
        if (rawMaximum == 0.0)
            rawMaximum = readings[index] / fraction;
        EXPECT_NEAR(fraction, readings[index] / rawMaximum, 0.001) << index;
    }
    EXPECT_EQ(PwsRead(listSaved), list) << "the window's text as printed";

    // The power log file, by the window's menu (the test run's path) and by the host's command.
    const std::string saved = PwsRead(menuSaved);
    EXPECT_EQ(PwsRead(hostSaved), saved);
    std::istringstream lines(saved);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_FALSE(line.empty()) << "the clock's name";
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "Time\tStatus\tPC\tI0 [mA]\t");
    size_t row = 0;
    while (std::getline(lines, line) && row < readings.size())
    {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        ASSERT_GE(cells.size(), 4u) << line;
        EXPECT_EQ(cells[3], std::to_string(readings[row])) << line;
        ++row;
    }
    EXPECT_EQ(row, readings.size());

    // The profiler's power columns: every sample reached a row.
    const std::vector<std::vector<std::string>> profile =
        PwsRows(PwsSection(outcome.out, "window print PROFILING2"));
    ASSERT_GE(profile.size(), 2u);
    const std::vector<std::string>& titles = profile[0];
    ASSERT_GE(titles.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(titles.end() - 5, titles.end()),
              (std::vector<std::string>{"Power samples", "Power %", "Average [I0]", "Min [I0]", "Max [I0]"}));
    uint64_t powerSamples = 0;
    for (size_t index = 1; index < profile.size(); ++index)
        powerSamples += std::stoull(profile[index][profile[index].size() - 5]);
    EXPECT_GE(powerSamples, readings.size());

    EXPECT_TRUE(Has(outcome.out, "[x] I0      | I0    | --          | 0         | mA   | Log All"))
        << "the set-up window";
}

// Each reading of the probe is filed under the program's last PC sample as the SWO stream gave
// it: the power log shows each reading's PC, one the board sampled, taken in the order it sampled
// them, and the profiler counts each reading in the row of the function that holds that PC,
// none in "<other>".
TEST_F(PowerWindowsSession, EachReadingIsInTheRowOfTheFunctionItsLastPcSampleNames)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome outcome = RunVeskSession(
        OrbeckPowerRun(),
        {"load " ZEL_FIRMWARE_ELF, "reset", "logs on power", "window open PROFILING2",
         "window menu PROFILING2 Enable", "window menu PROFILING2 \"Source: sampling\"",
         "window menu PROFILING2 Power", "window menu Extra-Trace Enable", "go", "until log power 20 60s",
         "stop", "window print DRIVER_POWER_LOG", "window print PROFILING2", "trace print Extra-Trace"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);

    const std::vector<uint32_t> sampled = PwsSampledPcs(outcome.out);
    ASSERT_GE(sampled.size(), 20u) << "the board sampled the PC while it ran";

    // The power log: a row per reading the probe answered, each with a PC.
    const std::vector<std::vector<std::string>> log =
        PwsRows(PwsSection(outcome.out, "window print DRIVER_POWER_LOG"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], (std::vector<std::string>{"Time", "PC", "I0 [mA]"}));
    const std::vector<uint32_t> readings = JLinkSim_PowerStatus().currentReadings;
    ASSERT_GE(readings.size(), 20u);
    ASSERT_EQ(log.size(), readings.size() + 1);
    std::vector<uint32_t> readingPcs;
    auto next = sampled.begin();
    for (size_t row = 1; row < log.size(); ++row)
    {
        ASSERT_EQ(log[row].size(), 3u) << row;
        const std::string& pc = log[row][1];
        ASSERT_EQ(pc.rfind("0x", 0), 0u) << "reading " << row << " shows " << pc;
        readingPcs.push_back(static_cast<uint32_t>(std::stoul(pc, nullptr, 16)));
        // A later reading's sample is a later one: the readings are at least a sample period apart.
        next = std::find(next, sampled.end(), readingPcs.back());
        ASSERT_NE(next, sampled.end())
            << "reading " << row << ": " << pc << " is a PC the board sampled, in order";
        ++next;
    }

    // The profiler: each function's row counts the readings whose PC it holds.
    uint64_t counted = 0;
    size_t rowsWithReadings = 0;
    for (const PwsProfileRow& row : PwsProfile(outcome.out))
    {
        counted += row.samples;
        if (!row.range)
        {
            EXPECT_EQ(row.samples, 0u) << row.name << ": every reading has a function's PC";
            continue;
        }
        const uint64_t inside = PwsPcsIn(row, readingPcs);
        EXPECT_EQ(row.samples, inside) << row.name;
        rowsWithReadings += inside > 0 ? 1 : 0;
    }
    EXPECT_EQ(counted, readings.size());
    EXPECT_GE(rowsWithReadings, 2u) << "the readings fall in the functions the core ran";
}

// The probe is read at most its rate a second of the CPU clock the SWO configuration gives the
// SWO time line: 72 MHz when no driver option names one, and the user's own where the
// configuration overrides the clocks (8 MHz in the IDE's dialog, over the option's 4 MHz). Each
// reading the probe answered is a row of the log, and the rows lie more than a period apart on the
// time line the log shows.
TEST_F(PowerWindowsSession, TheProbeIsReadAtItsRateOfTheSwoConfigurationsCpuClock)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* name;
        std::vector<std::string> driverOptions;
        UxUsingMode mode;
        std::vector<std::string> configure;
    };
    const std::vector<std::string> swd = {"--cpu", "Cortex-M4",       "--drv_communication",
                                          "USB0",  "--drv_interface", "SWD"};
    std::vector<std::string> withClock = swd;
    withClock.insert(withClock.end(), {"--drv_swo_clock_setup", "4000000,0,2000000"});
    const Case cases[] = {
        {"no clock option", swd, UxUsingMode::Testing, {}},
        {"the configuration's 8 MHz",
         withClock,
         UxUsingMode::IDE,
         {"dialog 56367=on 56240=8 ok", "menu 56868"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FreshBoard();
        VeskRunOptions run;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = c.driverOptions;
        run.usingMode = static_cast<int32_t>(c.mode);
        std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "reset"};
        lines.insert(lines.end(), c.configure.begin(), c.configure.end());
        lines.insert(lines.end(), {"logs on power", "window open DRIVER_POWER_LOG", "go",
                                   "until log power 6 60s", "stop", "window print DRIVER_POWER_LOG"});
        const VeskSessionOutcome outcome = RunVeskSession(std::move(run), lines);
        SCOPED_TRACE(outcome.out + outcome.shown);
        ASSERT_EQ(outcome.status, 0);
        const std::vector<PwsReading> log = PwsPowerLog(outcome.out);
        ASSERT_GE(log.size(), 6u);
        PwsExpectEveryReadingAPeriodApart(log, JLinkSim_PowerStatus().currentReadings);
    }
}

// When the PC samples stop while the SWO stream goes on (the DWT's PC sampling switched off under
// the running firmware, the exception trace of the interrupt log still dating the stream), the
// probe is still read at its rate on the stream's time line: the readings no PC sample dates name
// no PC, and the profiler counts them in "<other>". The readings a PC sample dates name one the
// board sampled.
TEST_F(PowerWindowsSession, ReadingsGoOnAtTheProbesRateWhenThePcSamplesStop)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions run = OrbeckPowerRun();
    // A CPU clock of 72 MHz: a period of the probe is 720,000 cycles, many polls of the probe
    // however slowly the host runs the board.
    run.driverOptions.back() = "72000000,0,2000000";
    // DWT_CTRL as the run programs it for the interrupt log (the run's go programs it as the run
    // starts), without its PCSAMPLENA bit: the exception trace, the cycle counter and its taps.
    const std::string pcSamplingOn = "until (*(unsigned int *)0xE0001000 & 0x1000) != 0 60s";
    const std::string pcSamplingOff = "write 0xE0001000 0x103FF 4";
    const VeskSessionOutcome outcome = RunVeskSession(
        std::move(run),
        {"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "go", "wait 60s", "clear 1",
         // SysTick every 20,000 cycles: its exceptions leave room on the line.
         "write 0xE000E014 19999 4", "write 0xE000E018 0 4", "logs on power", "logs on interrupt",
         "window open PROFILING2", "window menu PROFILING2 Enable",
         "window menu PROFILING2 \"Source: sampling\"", "window menu PROFILING2 Power",
         "window menu Extra-Trace Enable", "go", pcSamplingOn, pcSamplingOff, "until log power 12 60s",
         "stop", "window print DRIVER_POWER_LOG", "window print PROFILING2", "trace print Extra-Trace"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<PwsReading> log = PwsPowerLog(outcome.out);
    ASSERT_GE(log.size(), 12u);
    PwsExpectEveryReadingAPeriodApart(log, JLinkSim_PowerStatus().currentReadings);
    const std::vector<uint32_t> sampled = PwsSampledPcs(outcome.out);
    size_t withoutPc = 0;
    std::vector<uint32_t> readingPcs;
    for (size_t index = 0; index < log.size(); ++index)
    {
        if (!log[index].pc)
        {
            ++withoutPc;
            continue;
        }
        readingPcs.push_back(*log[index].pc);
        EXPECT_NE(std::find(sampled.begin(), sampled.end(), readingPcs.back()), sampled.end())
            << "reading " << index << ": a PC the board sampled";
    }
    // The PC samples stopped as the run began, long before its 12th reading.
    EXPECT_GE(withoutPc, 6u);

    uint64_t counted = 0;
    for (const PwsProfileRow& row : PwsProfile(outcome.out))
    {
        counted += row.samples;
        const uint64_t expected = row.range               ? PwsPcsIn(row, readingPcs)
                                  : row.name == "<other>" ? withoutPc
                                                          : 0;
        EXPECT_EQ(row.samples, expected) << row.name;
    }
    EXPECT_EQ(counted, log.size());
}

// A stop ends the readings with the run: the polls that bring the rest of the SWO stream after
// the halt read nothing. A reading the halt overtook (the board's halted current) names no
// function and is the last, so no function's row holds the halted current and the log shows no
// dip inside the run.
TEST_F(PowerWindowsSession, NoReadingOfTheHaltedCoreIsFiledUnderAFunction)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome outcome = RunVeskSession(
        OrbeckPowerRun(), {"load " ZEL_FIRMWARE_ELF, "reset", "logs on power", "window open PROFILING2",
                           "window menu PROFILING2 Enable", "window menu PROFILING2 \"Source: sampling\"",
                           "window menu PROFILING2 Power", "go", "until log power 20 60s", "stop",
                           "window print DRIVER_POWER_LOG", "window print PROFILING2"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<PwsReading> log = PwsPowerLog(outcome.out);
    ASSERT_GE(log.size(), 20u);
    PwsExpectEveryReadingAPeriodApart(log, JLinkSim_PowerStatus().currentReadings);
    for (size_t index = 0; index < log.size(); ++index)
    {
        if (log[index].value != kJLinkSimHaltedCurrent)
            continue;
        EXPECT_FALSE(log[index].pc) << "reading " << index << " of the halted core names a PC";
        EXPECT_EQ(index + 1, log.size()) << "reading " << index << " of the halted core inside the run";
    }
    for (const PwsProfileRow& row : PwsProfile(outcome.out))
        if (row.range)
        {
            EXPECT_NE(row.minimum, std::to_string(kJLinkSimHaltedCurrent)) << row.name;
        }
}

// The profiler's "Power %" of each row is its share of the values its profile's rows hold: after
// a second program's load, whose rows are made anew, the rows that received values share 100 %
// between them as after the first; switched off and on, the profile's new rows hold no values
// and show no share.
TEST_F(PowerWindowsSession, ThePowerSharesAreOfTheRowsOfTheProfileShown)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome outcome = RunVeskSession(
        OrbeckPowerRun(),
        {"load " ZEL_FIRMWARE_ELF, "reset", "logs on power", "window open PROFILING2",
         "window menu PROFILING2 Enable", "window menu PROFILING2 \"Source: sampling\"",
         "window menu PROFILING2 Power", "go", "until log power 5 60s", "stop", "window print PROFILING2",
         "load " ZEL_FIRMWARE_RAMCODE_ELF, "go", "until log power 5 60s", "stop", "window print PROFILING2",
         "window menu PROFILING2 Enable", "window menu PROFILING2 Enable", "window print PROFILING2"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    struct Shares
    {
        uint64_t samples = 0;
        double percent = 0.0;
        size_t rows = 0;
        size_t dashes = 0;
    };
    const auto shares = [&outcome](int print)
    {
        const std::vector<std::vector<std::string>> rows =
            PwsRows(PwsSection(outcome.out, "window print PROFILING2", print));
        Shares found;
        for (size_t index = 1; index < rows.size(); ++index)
        {
            // The session's last lines follow the last print.
            const std::vector<std::string>& cells = rows[index];
            if (cells.size() < 5)
                continue;
            ++found.rows;
            found.samples += std::stoull(cells[cells.size() - 5]);
            const std::string& share = cells[cells.size() - 4];
            if (share == "-")
                ++found.dashes;
            else
                found.percent += std::stod(share);
        }
        return found;
    };
    for (const int print : {0, 1})
    {
        SCOPED_TRACE(print);
        const Shares found = shares(print);
        EXPECT_GT(found.rows, 2u);
        ASSERT_GT(found.samples, 0u);
        EXPECT_EQ(found.dashes, 0u);
        // Each share is rounded to two decimals.
        EXPECT_NEAR(found.percent, 100.0, 0.005 * static_cast<double>(found.rows));
    }
    const Shares switched = shares(2);
    EXPECT_GT(switched.rows, 2u);
    EXPECT_EQ(switched.samples, 0u);
    EXPECT_EQ(switched.dashes, switched.rows) << "no row holds a value, so none has a share";
}

// A threshold that is no number is refused in an automated test run too, and the run's output
// says why before it tells the refusal.
TEST_F(PowerWindowsSession, ARefusedThresholdSaysWhy)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions run = OrbeckPowerRun();
    const VeskSessionOutcome outcome = RunVeskSession(
        std::move(run), {"load " ZEL_FIRMWARE_ELF, "reset", "window edit DRIVER_POWER_LOG_SETUP 0 3 abc"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(Has(outcome.shown,
                    "Illegal expression.\nvesk: -c 3: the window DRIVER_POWER_LOG_SETUP refused "
                    "'abc' at row 0, column 3\n"));
}

} // namespace

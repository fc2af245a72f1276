// SWO overflow in a whole Talvik session on the Cortex-M4 board: the interrupt log switched on
// before the first go traces every SysTick (one a thousand cycles) over a 2 MHz line, which
// cannot carry it, so the board's ITM replaces what its FIFO cannot hold by overflow packets. Each
// overflow comes with a timestamp, and the log's times move on with the run instead of staying at
// the time of the first overflow. The firmware's own text gets through such a flood all the same,
// and the exception rows it shares the line with are dated right or flagged.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A time of a saved log ("16.17 us", "1.250 ms", "2 s", "900 ns") in nanoseconds; -1 when it is
// none of those.
double LogTimeNanoseconds(const std::string& text)
{
    std::istringstream fields(text);
    double value = 0;
    std::string unit;
    if (!(fields >> value >> unit))
        return -1;
    static const std::pair<const char*, double> kUnits[] = {{"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for (const auto& [name, scale] : kUnits)
        if (unit == name)
            return value * scale;
    return -1;
}

class SwoOverflowSession : public TalvikBoardSession
{
};

TEST_F(SwoOverflowSession, TheInterruptLogsTimesMoveOnFromOverflowToOverflow)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path saved =
        std::filesystem::temp_directory_path() / ("zel-overflow-" + std::to_string(getpid()) + ".log");
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    // The run ends at the 300th SysTick: 300,000 cycles.
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run),
                       {"load " ZEL_FIRMWARE_ELF, "reset", "logs on interrupt", "watch g_tickCount write 300",
                        "go", "wait 60s", "logs save interrupt " + saved.string()});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);

    std::ifstream file(saved);
    std::vector<double> overflows;
    double previous = 0;
    size_t rows = 0;
    for (std::string line; std::getline(file, line);)
    {
        const std::string time = line.substr(0, line.find('\t'));
        const double at = LogTimeNanoseconds(time);
        if (at < 0)
            continue;
        ++rows;
        EXPECT_GE(at, previous) << line;
        previous = at;
        if (line.find("\tOverflow") != std::string::npos)
            overflows.push_back(at);
    }
    std::filesystem::remove(saved);
    // The line carries some 830 bytes in the run, the exception trace several thousand: the line
    // carries entries for most of its bytes, overflows between them.
    ASSERT_GT(overflows.size(), 50u) << "the line is slower than the exception trace";
    EXPECT_GT(rows - overflows.size(), overflows.size()) << "entries get through between the overflows";
    for (size_t index = 1; index < overflows.size(); ++index)
        ASSERT_GT(overflows[index], overflows[index - 1])
            << "overflow " << index << " of " << rows << " rows";
    // 300 SysTicks of a thousand cycles at the session's CPU clock (72 MHz): about 4 ms.
    EXPECT_GT(overflows.back() - overflows.front(), 2e6);
}

// The interrupt log switched on once the firmware has greeted: its exception trace takes every
// byte the line frees, yet the firmware's second greeting, asked for then, gets through whole (its
// stimulus writes go before the exception trace), and the firmware goes on.
TEST_F(SwoOverflowSession, TheFirmwaresTextGetsThroughAFloodOfExceptionTrace)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run), {"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "go", "wait 60s",
                                        "clear 1", "logs on interrupt", "write g_printRequest 1 4", "go",
                                        "until terminal 2 120s", "stop"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    EXPECT_EQ(outcome.status, 0);
    size_t greetings = 0;
    for (size_t at = outcome.out.find("terminal: Hello, SWO!\n"); at != std::string::npos;
         at = outcome.out.find("terminal: Hello, SWO!\n", at + 1))
        ++greetings;
    EXPECT_EQ(greetings, 2u);
}

// The firmware prints while SysTick's exception trace (one every 2,000 cycles) shares the line
// with its text. The board's ITM sends each packet with the timestamp that dates it right behind
// it, or marks that timestamp as delayed: every SysTick entry the interrupt log lists as exact
// (a blank status) stands where the core entered the handler, on SysTick's period.
TEST_F(SwoOverflowSession, AnEntryListedAsExactStandsWhereTheCoreEnteredTheHandler)
{
    ZEL_IN_OWN_PROCESS();
    constexpr double kCyclesPerNanosecond = 0.072; // the session's CPU clock, 72 MHz
    constexpr long kPeriod = 2000;
    // The cycles an IT block may hold the exception back, and the rounding of the saved times.
    constexpr long kLatestEntry = 6;
    const std::filesystem::path saved =
        std::filesystem::temp_directory_path() / ("zel-exact-entries-" + std::to_string(getpid()) + ".log");
    std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF,
                                      "reset",
                                      "break LoopBody",
                                      "go",
                                      "wait 20s",
                                      "write 0xE000E014 " + std::to_string(kPeriod - 1),
                                      "write 0xE000E018 0",
                                      "logs on interrupt"};
    for (int greeting = 0; greeting < 8; ++greeting)
        lines.insert(lines.end(), {"write g_printRequest 1 4", "go", "wait 30s"});
    lines.push_back("logs save interrupt " + saved.string());
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    const VeskSessionOutcome outcome = RunVeskSession(std::move(run), lines);
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(VeskOccurrences(outcome.out, "terminal: Hello, SWO!\n"), 9u);

    std::ifstream file(saved);
    std::vector<std::pair<std::string, long>> exact;
    size_t flagged = 0;
    for (std::string line; std::getline(file, line);)
    {
        std::replace(line.begin(), line.end(), '\t', '|');
        const std::vector<std::string> cells = VeskWindowCells(line);
        if (cells.size() < 4 || cells[2] != "SysTick" || cells[3] != "Enter")
            continue;
        if (!cells[1].empty())
        {
            ++flagged;
            continue;
        }
        exact.emplace_back(cells[0], std::lround(LogTimeNanoseconds(cells[0]) * kCyclesPerNanosecond));
    }
    std::filesystem::remove(saved);
    ASSERT_GT(exact.size(), 10u);
    EXPECT_GT(flagged, 0u) << "the text holds some of the exception trace back";
    // SysTick's phase: the one that holds every exact entry back least.
    const auto lateness = [&](long cycle, long phase)
    { return ((cycle - phase) % kPeriod + kPeriod) % kPeriod; };
    long phase = 0;
    long latest = kPeriod;
    for (const auto& candidate : exact)
    {
        long worst = 0;
        for (const auto& entry : exact)
            worst = std::max(worst, lateness(entry.second, candidate.second));
        if (worst < latest)
            latest = worst, phase = candidate.second;
    }
    for (const auto& [time, cycle] : exact)
        EXPECT_LE(lateness(cycle, phase), kLatestEntry) << "the exact entry at " << time;
}

} // namespace

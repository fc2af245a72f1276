// The log list windows in whole Talvik sessions: libtalvik.so loaded by the host's session runner
// in its automated-test mode, the firmware on the simulated Cortex-M4 board. vesk's window command
// prints the event, data and interrupt log windows and the interrupt summary as a user reads them,
// and they must agree with what the firmware counted itself.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{

class LogWindowsSession : public TalvikBoardSession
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

std::vector<std::string> LogWindowMatches(const std::string& text, const std::regex& pattern)
{
    std::vector<std::string> found;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
         match != std::sregex_iterator(); ++match)
        found.push_back((*match)[1].str());
    return found;
}

// The text of one printed window: from its title to the next window's title or the end.
std::string WindowText(const std::string& out, const std::string& title, const std::string& nextTitle)
{
    const size_t from = out.find(title + "\n");
    if (from == std::string::npos)
        return {};
    const size_t to = nextTitle.empty() ? std::string::npos : out.find(nextTitle + "\n", from);
    return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Stopped at LoopBody before each pass, the SWO line carries every report: the data log window
// lists one write of g_counter per pass, with the values the firmware counted; the event log window
// lists one row per ITM write the firmware counted.
TEST_F(LogWindowsSession, TheEventAndDataLogWindowsListWhatTheFirmwareWrote)
{
    ZEL_IN_OWN_PROCESS();
    std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "reset",       "logs on event",
                                      "break LoopBody",         "go",          "wait 20s",
                                      "datalog g_counter",      "logs on data"};
    constexpr int kPasses = 4;
    for (int pass = 0; pass < kPasses; ++pass)
    {
        lines.push_back("go");
        lines.push_back("wait 20s");
    }
    for (const char* line : {"print g_counter", "print g_eventWrites", "window print DRIVER_DATA_LOG",
                             "window print DRIVER_EVENT_LOG"})
        lines.push_back(line);
    const VeskSessionOutcome run = RunTesting(lines);
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> counter =
        LogWindowMatches(run.out, std::regex("g_counter = (-?[0-9]+)\n"));
    const std::vector<std::string> writes =
        LogWindowMatches(run.out, std::regex("g_eventWrites = ([0-9]+)\n"));
    ASSERT_EQ(counter.size(), 1u);
    ASSERT_EQ(writes.size(), 1u);

    const std::string data = WindowText(run.out, "Data Log", "Event Log");
    ASSERT_FALSE(data.empty());
    EXPECT_NE(data.find("| g_counter"), std::string::npos) << "the source's value column";
    const std::vector<std::string> values = LogWindowMatches(data, std::regex("W 0x([0-9A-F]{8})"));
    ASSERT_EQ(values.size(), static_cast<size_t>(kPasses));
    const int32_t last = std::stoi(counter[0]);
    for (int i = 0; i < kPasses; ++i)
        EXPECT_EQ(static_cast<int32_t>(std::stoul(values[i], nullptr, 16)), last - (kPasses - 1) + i);

    const std::string events = WindowText(run.out, "Event Log", "");
    ASSERT_FALSE(events.empty());
    // Every event row carries the PC column's "---" or an address, and a value in one channel.
    const size_t rows = LogWindowMatches(events, std::regex("\n  ([0-9][^\n]*)")).size();
    EXPECT_EQ(rows, std::stoul(writes[0])) << events;
    EXPECT_EQ(events.find("Overflow"), std::string::npos) << events;
}

// With a SysTick period the line can report in full, the interrupt log window lists an entry and
// a leave of SysTick for every tick the firmware counted, and the summary window, switched on from
// its menu, counts them. The log is switched on after the first stop, once the run has a time.
TEST_F(LogWindowsSession, TheInterruptWindowsCountEverySysTickTheFirmwareCounted)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = RunTesting(
        {"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "go", "wait 20s", "clear 1",
         "write 0xE000E014 19999", "write 0xE000E018 0", "write &g_tickCount 0", "logs on interrupt",
         "window menu DRIVER_INTERRUPT_STAT Enabled", "go", "until g_tickCount >= 10 60s", "stop",
         "print g_tickCount", "window print DRIVER_INTERRUPT_LOG", "window print DRIVER_INTERRUPT_STAT"});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> printed =
        LogWindowMatches(run.out, std::regex("g_tickCount = ([0-9]+)\n"));
    ASSERT_EQ(printed.size(), 1u);
    const size_t ticks = std::stoul(printed[0]);
    ASSERT_GT(ticks, 0u);

    const std::string log = WindowText(run.out, "Interrupt Log", "Interrupt Log Summary");
    const size_t enters = LogWindowMatches(log, std::regex("(SysTick) +\\|   Enter")).size();
    const size_t leaves = LogWindowMatches(log, std::regex("(SysTick) +\\|   Leave")).size();
    // The stop may land inside SysTick: after its entry and before its count (one entry more than
    // the ticks counted), or after its count and before its leave (one leave fewer).
    const bool stoppedOutside = enters == ticks && leaves == ticks;
    const bool stoppedBeforeTheCount = enters == ticks + 1 && leaves == ticks;
    const bool stoppedAfterTheCount = enters == ticks && leaves + 1 == ticks;
    EXPECT_TRUE(stoppedOutside || stoppedBeforeTheCount || stoppedAfterTheCount)
        << ticks << " ticks, " << enters << " entries, " << leaves << " leaves\n"
        << log;
    // Each leave shows how long SysTick ran, in seconds.
    EXPECT_EQ(LogWindowMatches(log, std::regex("\\|   Leave +\\| [^|]*\\| ([0-9.]+ [mun]?s)")).size(), leaves)
        << log;
    EXPECT_EQ(log.find("Overflow"), std::string::npos) << log;

    const std::string summary = WindowText(run.out, "Interrupt Log Summary", "");
    const std::vector<std::string> counted = LogWindowMatches(summary, std::regex("SysTick +\\| +([0-9]+) "));
    ASSERT_EQ(counted.size(), 1u) << summary;
    EXPECT_EQ(std::stoul(counted[0]), enters);
}

} // namespace

// SWO overflow in a whole Talvik session on the Cortex-M4 board: the interrupt log switched on
// before the first go traces every SysTick (one a thousand cycles) over a 2 MHz line, which
// cannot carry it, so the board's ITM replaces what its FIFO cannot hold by overflow packets. Each
// overflow comes with a timestamp, and the log's times move on with the run instead of staying at
// the time of the first overflow. The firmware's own text gets through such a flood all the same.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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
    ASSERT_GT(overflows.size(), 100u) << "the line is slower than the exception trace";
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

} // namespace

// The event log in whole Talvik sessions: libtalvik.so loaded by the host's session runner in its
// automated-test mode, the firmware on the simulated Cortex-M4 board writing stimulus ports 1 to
// 4 once the event log has them enabled, counting its writes itself. What the SWO decoder makes
// of them reaches core 0's event log, whose count the host lists after a stop.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"
#include "target/SimImage.h"

#include <gtest/gtest.h>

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

// Two runs, the second asking the firmware for more rounds: after each stop the log holds one
// entry per write the firmware counted.
TEST_F(EventLogSession, TheEventLogHoldsEveryWriteTheFirmwareMadeToItsPorts)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run =
        RunTesting({"load " ZEL_FIRMWARE_ELF, "reset", "logs list", "logs on event", "go", "sleep 1s", "stop",
                    "logs list", "print g_eventWrites", "print g_eventRounds",
                    "write " + AddressOf("g_eventRounds") + " 50", "go", "sleep 1s", "stop", "logs list",
                    "print g_eventWrites"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> listed = Matches(run.out, std::regex("log event: (.* entries)\n"));
    const std::vector<std::string> written = Matches(run.out, std::regex("g_eventWrites = ([0-9]+)\n"));
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(listed[0], "off, 0 entries");
    EXPECT_EQ(listed[1], "on, " + written[0] + " entries");
    EXPECT_EQ(listed[2], "on, " + written[1] + " entries");
    EXPECT_EQ(written[0], "400") << "100 rounds over ports 1 to 4";
    EXPECT_EQ(written[1], "600");
    EXPECT_NE(run.out.find("g_eventRounds = 0"), std::string::npos);
}

// Left off, the log keeps the firmware's ports shut: nothing is written, nothing recorded.
TEST_F(EventLogSession, AnEventLogLeftOffKeepsItsPortsShut)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = RunTesting(
        {"load " ZEL_FIRMWARE_ELF, "reset", "go", "sleep 500ms", "stop", "logs list", "print g_eventWrites"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("log event: off, 0 entries\n"), std::string::npos);
    EXPECT_NE(run.out.find("g_eventWrites = 0\n"), std::string::npos);
}

} // namespace

// A core that ignores halt requests (the board's fault injector makes it so as the step begins),
// through either probe library: the probe's stand-in answers the step's write of DHCSR as a real
// probe does, and the core runs on. A stop request ends the step the driver's own way (it acts on
// one only after a step's grace time, then tries to halt the core a few times, then says "The
// target core does not halt when asked to stop."): the user's Ctrl-C asks for it, and without one
// vesk does once the stop limit has passed. The session then ends in order with DbDriverExit.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUiQueue.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct RefusingDeliverable
{
    const char* name;
    const char* library;
    std::vector<std::string> options;
};

const RefusingDeliverable kDeliverables[] = {
    {"Talvik", "libtalvik.so", {"--cpu", "Cortex-M4", "--drv_interface", "swd"}},
    {"Orbeck",
     "liborbeck.so",
     {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"}},
};

class RefusedHaltSession : public testing::TestWithParam<RefusingDeliverable>
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }
};

TEST_P(RefusedHaltSession, AStepOfACoreThatIgnoresHaltRequestsEndsWithTheDriversMessage)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* name;
        bool refusesHalt;
        int signal;
    };
    const Case cases[] = {
        // The same step under the same stop limit, on a core that takes halt requests.
        {"a core that halts", false, 0},
        {"no signal", true, 0},
        {"SIGINT while the step waits", true, SIGINT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4);
        std::atomic<bool> stepping{false};
        std::atomic<bool> over{false};
        std::atomic<int> interruption{0};
        // The user presses Ctrl-C once the step has set the core going (it never halts again).
        std::thread user(
            [&]
            {
                const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(5);
                while (!over && !(stepping && !board->IsHalted()) && std::chrono::steady_clock::now() < bound)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (c.signal == 0 || over)
                    return;
                interruption = c.signal;
                UxPostToUiThread([] {});
            });
        const auto seen = [&](const std::string& text)
        {
            if (text == "step 1")
            {
                board->Faults().SetRefusesHalt(c.refusesHalt);
                stepping = true;
            }
        };
        VeskRunOptions run;
        run.library = VeskLibraryPath(GetParam().library);
        run.driverOptions = GetParam().options;
        run.interruption = &interruption;
        // The driver acts on a stop request during a step only after its grace time: a shorter
        // stop limit would not end the step sooner.
        run.stopLimit = std::chrono::seconds(10);
        const VeskSessionOutcome outcome =
            RunVeskSession(std::move(run), {"load " ZEL_FIRMWARE_ELF, "reset", "step 1"}, seen);
        over = true;
        user.join();
        SCOPED_TRACE(outcome.out + outcome.shown);
        EXPECT_EQ(outcome.status, c.refusesHalt ? 1 : 0);
        EXPECT_EQ(Has(outcome.shown, "The target core does not halt when asked to stop."), c.refusesHalt);
        EXPECT_EQ(Has(outcome.out, "stepped 1 instruction(s)"), !c.refusesHalt);
        EXPECT_EQ(Has(outcome.shown, "vesk: interrupted by SIGINT: the session ends"), c.signal != 0);
        // Without a signal vesk asks the target to stop once the stop limit has passed.
        EXPECT_EQ(
            Has(outcome.shown, "-c 3: the target did not halt within 10s of the step; vesk asked it to stop"),
            c.refusesHalt && c.signal == 0);
        EXPECT_FALSE(Has(outcome.shown, "did not return within"));
        EXPECT_TRUE(Has(outcome.out, "DbDriverExit: 0"));
        VeskDetachBoard();
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, RefusedHaltSession, testing::ValuesIn(kDeliverables),
                         [](const testing::TestParamInfo<RefusingDeliverable>& info)
                         { return info.param.name; });

} // namespace

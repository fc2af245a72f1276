// A front end apart from the host drives a Talvik session on the Cortex-M4 board through the vesk
// program started with --frontend: this test process is the front end, listening on loopback. It
// finds, makes, queries and deletes the driver's user commands, makes and asks the generic trace
// tool bar, runs the SWO configuration command and answers its dialog with a slower SWO clock,
// which the target's TPIU prescaler shows after the next run.
#include "../common/VeskSessionFixture.h"
#include "FrontendDriverCalls.h"
#include "firmware/ZelFirmwarePaths.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace
{

// Only a hang reaches it: a whole session under the sanitizers on a machine whose cores are all busy.
constexpr auto kSessionLimit = 10min;

} // namespace

TEST(FrontendProtocolSession, AFrontEndProcessWorksWithTheDriversCommandsThroughVesk)
{
    VeskBehindFrontEnd session("--board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF
                               "' -c reset -c 'serve 600s' -c 'break LoopBody' -c go -c 'wait 60s' -c "
                               "'read 0xE0040010 4' " +
                                   VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd",
                               kSessionLimit);
    if (VksFrontendService* frontEnd = session.FrontEnd())
    {
        FrontendHostNews news(kSessionLimit);
        // Its user asks for a 1 MHz SWO clock.
        FrontendSwoConfigDialog dialog(
            [](DlgDataSwoConfig& record)
            {
                record.overrideDefaultClocks = true;
                record.clockAutoDetect = false;
                record.clockWanted = 1000000;
            });
        frontEnd->AddServiceCommandListener(&news);
        frontEnd->AddServiceCommandListener(&dialog);
        const std::optional<zul::OpenSession> opened = news.WaitForOpening();
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->driver(), VeskLibraryPath("libtalvik.so"));
        EXPECT_EQ(opened->processor(), "Cortex-M4");

        // The session's own SWO configuration command, found by name, and one the front end makes.
        const int64_t registered = DriverCommand(*frontEnd, "OpenDlgSwoConfig");
        EXPECT_NE(registered, 0);
        EXPECT_EQ(CallDriver(*frontEnd, 4, {Argument([&](auto& v) { v.set_int64_value(registered); })})
                      .return_value()
                      .string_value(),
                  "HelpTag_Jlink_Dlg_SWOhwSetup");
        const int64_t made = CallDriver(*frontEnd, 13).return_value().int64_value();
        // "May run" answers for the moment it is asked: false while the script's download and
        // reset run (the session is opened before them) or while any of the driver's threads
        // holds the target. Once the script serves the front end nothing holds it for long.
        const auto mayRun = [&]
        {
            return CallDriver(*frontEnd, 10, {Argument([&](auto& v) { v.set_int64_value(made); })})
                .return_value()
                .bool_value();
        };
        const auto asking = std::chrono::steady_clock::now() + kSessionLimit;
        bool mayRunOnce = mayRun();
        while (!mayRunOnce && std::chrono::steady_clock::now() < asking)
        {
            std::this_thread::sleep_for(10ms);
            mayRunOnce = mayRun();
        }
        EXPECT_TRUE(mayRunOnce) << "SWO is active on the board's Cortex-M4 and the driver is idle";
        CallDriver(*frontEnd, 12, {Argument([&](auto& v) { v.set_int64_value(made); })});

        // The front end makes the generic trace tool bar, asks it and lets it go.
        const int64_t toolBar = CallDriver(*frontEnd, 21).return_value().int64_value();
        EXPECT_NE(toolBar, 0);
        EXPECT_EQ(CallDriver(*frontEnd, 19, {Argument([&](auto& v) { v.set_int64_value(toolBar); })})
                      .return_value()
                      .int_value(),
                  1);
        EXPECT_EQ(CallDriver(*frontEnd, 18,
                             {Argument([&](auto& v) { v.set_int64_value(toolBar); }),
                              Argument([](auto& v) { v.set_int_value(0); })})
                      .return_value()
                      .string_value(),
                  "ETM");
        CallDriver(*frontEnd, 20, {Argument([&](auto& v) { v.set_int64_value(toolBar); })});

        // Running the session's command opens its dialog in the front end, which answers it.
        CallDriver(*frontEnd, 9, {Argument([&](auto& v) { v.set_int64_value(registered); })});
        EXPECT_EQ(dialog.CommandId(), "com.zel.ide.debugger.driver.arm.ui.swoConfiguration.open");
        frontEnd->RemoveServiceCommandListener(&dialog);
        frontEnd->RemoveServiceCommandListener(&news);
    }
    const VeskProgramRun& run = session.Finish();
    SCOPED_TRACE(run.output);
    ASSERT_TRUE(session.Connected()) << "vesk never connected";
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("front end: connected to the front end at 127.0.0.1:"), std::string::npos);
    EXPECT_NE(run.output.find("services: 2 new from the driver"), std::string::npos);
    EXPECT_NE(run.output.find("front end: told the session is open"), std::string::npos);
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
    EXPECT_NE(run.output.find("Sending blocking message args { string_value: \"send\" } args { string_value: "
                              "\"DlgDataSwoConfig\" }"),
              std::string::npos);
    EXPECT_NE(
        run.output.find("Blocking message returned: return_value { string_value: \"true\" } args { values {"),
        std::string::npos);
    // 72 MHz over 1 MHz: the prescaler less one, where 2 MHz would have left 35.
    EXPECT_NE(run.output.find("0xE0040010: 47 00 00 00"), std::string::npos) << "ACPR";
}

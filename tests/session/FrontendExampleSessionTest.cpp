// scripts/frontend-example run as its description and the protocol's document show, with a dialog
// of the driver opened from vesk's menu while the example serves the session: the example answers
// the dialog as a front end does, with the record the driver sent (as a person who cancels it),
// and the session goes on with the timeline as before.
#include "../common/VeskSessionFixture.h"
#include "firmware/ZelFirmwarePaths.h"

#include <gtest/gtest.h>

#include <string>

TEST(FrontendExampleSession, TheExampleAnswersTheDriversDialogWithItsRecord)
{
#ifndef ZEL_DEBIAN_PYTHON3
    GTEST_SKIP() << "no Debian python3 to run the example with";
#else
    // The SWO configuration dialog opens before the target runs: the example, waiting for the
    // event log's records, is still there to answer it.
    const std::string commandLine =
        std::string(ZEL_DEBIAN_PYTHON3) + " " ZEL_FRONTEND_EXAMPLE " --channel eventLog.0 --records 20 -- " +
        ZEL_VESK_PROGRAM " --board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF
                         "' -c reset -c 'logs on event' -c 'menu 56868' -c go -c 'serve 120s' -c stop " +
        VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd";
    const VeskProgramRun run = RunVeskProgram(commandLine);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(
                  "dialog com.zel.ide.debugger.driver.arm.ui.swoConfiguration.open: DlgDataSwoConfig ["),
              std::string::npos);
    EXPECT_NE(
        run.output.find("dialog com.zel.ide.debugger.driver.arm.ui.swoConfiguration.open: answered Cancel"),
        std::string::npos);
    // The driver took the answer's first argument as the record, all 25 values of it.
    EXPECT_EQ(run.output.find("fields in incoming RPC data"), std::string::npos);
    EXPECT_NE(
        run.output.find("Blocking message returned: return_value { string_value: \"false\" } args { values "
                        "{ string_value: "),
        std::string::npos);
    EXPECT_NE(run.output.find("ran menu command 56868"), std::string::npos);
    EXPECT_NE(run.output.find("eventLog.0: "), std::string::npos) << "the example read the channel";
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
#endif
}

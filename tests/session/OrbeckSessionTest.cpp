// A user's debug session through Orbeck from end to end: the host's session runner loads
// liborbeck.so by its path and drives it through the kernel stand-in; the J-Link probe driver
// reaches the simulated board through the J-Link library's stand-in, which it loads from beside
// the deliverable, and runs the test firmware on it.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "JLinkBoardSession.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "kernel/KernelSim.h"
#include "target/SimBoard.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using OrbeckOutcome = VeskSessionOutcome;

const std::vector<std::string> kUsbSwd = {"--cpu", "Cortex-M4",       "--drv_communication",
                                          "USB0",  "--drv_interface", "SWD"};

class OrbeckSession : public JLinkBoardSession
{
protected:
    OrbeckOutcome Run(const std::vector<std::string>& lines, std::vector<std::string> options = kUsbSwd)
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = std::move(options);
        return RunVeskSession(std::move(run), lines);
    }
};

// Connect from the options, download with verification, reset to the vector table, step, run,
// stop from the user-interface thread, registers, variables and memory, the probe's macros, and
// a clean end: all of it through the library's stand-in on the board.
TEST_F(OrbeckSession, UserDebugsTheFirmwareFromConnectToEnd)
{
    ZEL_IN_OWN_PROCESS();
    const std::string macro =
        VeskMacroFile("jlink.mac", "__probeType(\"J-Link\");\n"
                                   "__hasDAPRegs();\n"
                                   "__jlinkExecCommand(\"SetCheckModeAfterRead = 0\");\n");
    std::vector<std::string> options = kUsbSwd;
    options.insert(options.end(), {"--drv_verify_download", "all", "--jlink_initial_speed", "1000"});
    const OrbeckOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "verify", "reset", "registers", "step 3", "go", "sleep 300ms", "stop",
             "print g_counter", "print g_calls", "read 0x20000000 16", "write 0x20000100 0x12345678 4",
             "read 0x20000100 4", "macro " + macro},
            options);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    for (const char* expected : {"DbDriverInit: 0", "DbOptionsParse: 0", "DbSetupComplete: 0",
                                 "DbSessionStart: 0", "loaded ", "verified ", "the target holds the program",
                                 "DbTargetReset: 0", "stepped 3 instruction(s): PC 0x08", "target running",
                                 "target halted: DbTargetGo answered 0 (stopped)", "g_counter = ",
                                 "0x20000100: 78 56 34 12", "ran macro file", "DbDriverExit: 0"})
        EXPECT_TRUE(Has(run.out, expected)) << expected;
    EXPECT_FALSE(Has(run.shown, "Verification error")) << "the download verified without a difference";
    EXPECT_FALSE(Has(run.shown, "not available"));
    for (const char* logged : {"J-Link library version 7.98e", "Probe firmware: J-Link stand-in",
                               "SWD interface selected.", "Initial interface speed 1000 kHz."})
        EXPECT_TRUE(Has(run.log, logged)) << logged << "\n" << run.log;

    // The probe was selected and set up from the options, the download went through the
    // library's download bracket, and the macro's command reached the library.
    EXPECT_FALSE(JLinkSim_CallsTo("JLINKARM_SelectUSB").empty());
    EXPECT_FALSE(JLinkSim_CallsTo("JLINKARM_BeginDownload").empty());
    EXPECT_FALSE(JLinkSim_CallsTo("JLINKARM_EndDownload").empty());
    bool commandSent = false;
    for (const std::string& command : JLinkSim_Commands())
        commandSent = commandSent || command == "SetCheckModeAfterRead = 0";
    EXPECT_TRUE(commandSent);
    // The session closed the library.
    EXPECT_FALSE(JLinkSim_Status().open);
}

// A user breakpoint at main stops the firmware through the J-Link library too, and names its
// source position.
// __emulatorSpeed answers the speed the probe uses after the call, in Hz: the one asked for, or
// the probe's limit where it cannot go as fast.
TEST_F(OrbeckSession, EmulatorSpeedAnswersTheSpeedInUseAfterTheCall)
{
    ZEL_IN_OWN_PROCESS();
    const std::string macro = VeskMacroFile("speed.mac", "__emulatorSpeed(500);\n"
                                                         "__emulatorSpeed(4000000);\n"
                                                         "__emulatorSpeed(50000000);\n");
    const OrbeckOutcome run = Run({"macro " + macro});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(VeskMacroCallLines(run.out, "__emulatorSpeed"),
              (std::vector<std::string>{"__emulatorSpeed: status 0, result 1000",
                                        "__emulatorSpeed: status 0, result 4000000",
                                        "__emulatorSpeed: status 0, result 12000000"}));
}

TEST_F(OrbeckSession, AUserBreakpointAtMainStopsTheFirmware)
{
    ZEL_IN_OWN_PROCESS();
    const OrbeckOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "ubreak main", "reset", "go", "wait 20s"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "user breakpoint "));
    EXPECT_TRUE(Has(run.out, "DbTargetGo answered 2 (stopped for the user), user breakpoint "));
    EXPECT_TRUE(Has(run.out, "(main) at main.c:"));
}

// A probe on the network, selected by its address.
TEST_F(OrbeckSession, ConnectsToAProbeOnTheNetwork)
{
    ZEL_IN_OWN_PROCESS();
    const OrbeckOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "step"},
            {"--cpu", "Cortex-M4", "--drv_communication", "TCPIP:192.168.1.50", "--drv_interface", "SWD"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "stepped 1 instruction(s)"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// An ARM9 target whose handler program writes to the debug-communications channel while it runs
// the downloaded application: its terminal text reaches the host's terminal, a line at a time in the host's
// report, and the unfinished last line when the session ends.
TEST_F(OrbeckSession, TerminalTextOfTheTargetReachesTheHostsTerminal)
{
    ZEL_IN_OWN_PROCESS();
    JLinkSim_AttachBoard(nullptr);
    JLinkSim_UseClassicCore({});
    JLinkSimDccPeer peer;
    peer.capabilities = 0xFF;
    JLinkSim_SetDccPeer(peer);
    JLinkSim_DccSendTerminal("Hello from the target\nsecond line\nno end");
    const OrbeckOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "go", "until terminal 2 60s", "stop"},
                                  {"--cpu", "ARM9TDMI", "--drv_communication", "USB0"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    // The lines arrive as the host polls, so the session's own echo can fall between them.
    const size_t first = run.out.find("terminal: Hello from the target\n");
    const size_t second = run.out.find("terminal: second line\n");
    const size_t last = run.out.find("terminal: no end\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, last);
    EXPECT_EQ(JLinkSim_DccPending(), 0u);
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

struct OrbeckBadInput
{
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    const char* shown;
};

class OrbeckSessionBadInput : public OrbeckSession, public testing::WithParamInterface<OrbeckBadInput>
{
};

// Bad input ends in a clear error; the session still ends cleanly.
TEST_P(OrbeckSessionBadInput, IsRefusedClearlyAndTheSessionEndsCleanly)
{
    ZEL_IN_OWN_PROCESS();
    const OrbeckBadInput& c = GetParam();
    const OrbeckOutcome run = Run(c.lines, c.options);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(Has(run.shown, c.shown)) << c.shown;
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    EXPECT_FALSE(JLinkSim_Status().open);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrbeckSessionBadInput,
    testing::Values(OrbeckBadInput{"UnmappedRead",
                                   kUsbSwd,
                                   {"load " ZEL_FIRMWARE_ELF, "read 0x60000000 16"},
                                   "cannot read 16 bytes at 0x60000000"},
                    OrbeckBadInput{"AddressThatDoesNotParse",
                                   {"--cpu", "Cortex-M4", "--drv_communication", "TCPIP:10.0.0.5,70000",
                                    "--drv_interface", "SWD"},
                                   {"load " ZEL_FIRMWARE_ELF},
                                   "The TCP port of --drv_communication must be from 1 to 65535."},
                    OrbeckBadInput{
                        "NoProbeWithThatSerialNumber",
                        {"--cpu", "Cortex-M4", "--drv_communication", "USB:#123", "--drv_interface", "SWD"},
                        {"load " ZEL_FIRMWARE_ELF},
                        "No J-Link probe with the serial number 123 is connected."}),
    [](const testing::TestParamInfo<OrbeckBadInput>& info) { return info.param.name; });

} // namespace

// The driver's dialogs in a whole Talvik session in the native IDE, with vesk as the person at them:
// the SWO configuration opened from the driver's menu lowers the SWO clock, which the target's
// TPIU prescaler shows after the next run while the firmware's ITM text still arrives; a dialog
// that does not end as the script asked (a value out of range keeps it open with the reason until
// it is cancelled) fails the script; the SWO trace window settings switch the fold event counter
// on and lower the clock again in the configuration opened on the side; the vector-catch dialog
// sets the HardFault catch and a fault the firmware raises stops there. In Orbeck sessions whose
// trace is the ETMv3's or the MTB's, the ETM trace settings dialog edits that engine's settings, in
// the native IDE and behind a front end apart from the host.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "FrontendDriverCalls.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace
{

class DialogSession : public TalvikBoardSession
{
protected:
    // SWO needs the serial-wire interface; the dialogs need the IDE.
    VeskSessionOutcome RunInIde(const std::vector<std::string>& lines)
    {
        VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        run.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
        return RunVeskSession(std::move(run), lines);
    }
};

// The text printed after the n-th (0 the first) appearance of the command line.
std::string AfterCommand(const std::string& out, const std::string& command, int occurrence)
{
    size_t at = std::string::npos;
    for (int i = 0; i <= occurrence; ++i)
        at = out.find("> " + command + "\n", at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos)
        return {};
    const size_t start = out.find('\n', at) + 1;
    return out.substr(start, out.find("> ", start) - start);
}

TEST_F(DialogSession, SwoClockAndVectorCatchAreSetInTheDriversDialogs)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = RunInIde({
        "load " ZEL_FIRMWARE_ELF,
        "reset",
        // 1 MHz instead of the 2 MHz the probe runs at: the prescaler doubles to 72.
        "dialog 56367=on 56351=1000 ok",
        "menu 56868",
        "write g_printRequest 1 4",
        "break LoopBody",
        "go",
        "wait 60s",
        "read 0xE0040010 4",
        "clear 1",
        // The window settings' fold counter, and 500 kHz in the configuration on the side.
        "dialog 56396=on 56397=click ok",
        "dialog 56367=on 56351=500 ok",
        "menu 56871",
        "dialog 56157=on ok",
        "menu 56865",
        "write g_faultRequest 1",
        "go",
        "wait 60s",
        "read 0xE0040010 4",
        "read 0xE0001002 1",
    });
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);

    const std::string accepted = AfterCommand(run.out, "menu 56868", 0);
    EXPECT_TRUE(Has(accepted, "dialog: IDD_JTAG_SWOSETUP [ok]")) << accepted;
    EXPECT_FALSE(Has(accepted, "message:")) << accepted;

    EXPECT_TRUE(Has(AfterCommand(run.out, "read 0xE0040010 4", 0), "0xE0040010: 47 00 00 00"))
        << "ACPR holds the prescaler less one";
    EXPECT_TRUE(Has(run.out, "terminal: Hello, SWO!")) << "the probe still reads the slower line";

    const std::string window = AfterCommand(run.out, "menu 56871", 0);
    EXPECT_TRUE(Has(window, "dialog: IDD_JTAG_SWOSETUP [ok]\ndialog: IDD_SWO_TRACE_WIN_DLG [ok]")) << window;
    EXPECT_TRUE(Has(AfterCommand(run.out, "read 0xE0040010 4", 1), "0xE0040010: 8F 00 00 00"))
        << "144 at 500 kHz";
    EXPECT_TRUE(Has(AfterCommand(run.out, "read 0xE0001002 1", 0), "0xE0001002: 20"))
        << "DWT_CTRL's FOLDEVTENA";

    EXPECT_TRUE(Has(AfterCommand(run.out, "menu 56865", 0), "dialog: IDD_JTAG_V_CATCH_CM3 [ok]"));
    EXPECT_TRUE(Has(run.out, "vector catch: HardFault, PC 0x")) << "caught at the fault";
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// Orbeck in the native IDE on vesk's boards, the project's program known from the start and its
// trace switched on; the settings files the session keeps come back.
class OrbeckDialogSession : public testing::Test
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    VeskSessionOutcome RunInIde(SimCoreType core, const char* firmware, const char* cpu,
                                const std::vector<std::string>& lines)
    {
        board = VeskAttachBoard(core);
        program = VeskPrivateCopyOf(firmware);
        VeskRunOptions run;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu", cpu, "--drv_communication", "USB0", "--drv_interface", "SWD"};
        run.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
        run.debugFile = program;
        run.traceOn = true;
        run.settingsFiles = &settingsFiles;
        std::vector<std::string> all = {"load " + program, "reset"};
        all.insert(all.end(), lines.begin(), lines.end());
        return RunVeskSession(std::move(run), all);
    }

    // The trace engine's settings as the session left them in the project's settings file.
    std::string KeptTraceSettings()
    {
        return settingsFiles[std::filesystem::path(program).replace_extension(".ini").filename().string()];
    }

    std::unique_ptr<SimBoard> board;
    std::string program;
    std::map<std::string, std::string> settingsFiles;
};

// The Cortex-M4's ETMv3: the dialog offers the engine's buffer limits, the port widths its TPIU
// has and its port clocking; what it accepts drives the next run's trace port and ETM, and the
// session keeps it.
TEST_F(OrbeckDialogSession, TheEtmTraceSettingsDialogEditsTheEtm3EnginesSettings)
{
    ZEL_IN_OWN_PROCESS();
    // Beyond the engine's largest buffer: the dialog says which sizes it takes, and the script that
    // asked for OK fails with the reason.
    const VeskSessionOutcome refused = RunInIde(SimCoreType::CortexM4, ZEL_FIRMWARE_ELF, "Cortex-M4",
                                                {"dialog 56180=0x800000 ok", "menu 56867"});
    EXPECT_EQ(refused.status, 1) << refused.out + refused.shown;
    const std::string told = AfterCommand(refused.out, "menu 56867", 0);
    EXPECT_TRUE(Has(told, "message: The trace buffer size must lie between 256 and 4194304 bytes. [ok]"))
        << told;
    EXPECT_TRUE(Has(told, "dialog: IDD_TRACE_SETUP [cancel]\n")) << told;

    // A 2-bit port, the one port clocking offered, a 4 KB buffer, stalling when full.
    const VeskSessionOutcome run =
        RunInIde(SimCoreType::CortexM4, ZEL_FIRMWARE_ELF, "Cortex-M4",
                 {"dialog 56188=on \"56186=#0\" 56180=0x1000 56196=on ok", "menu 56867", "break Accumulate",
                  "go", "wait 60s", "read 0xE0040004 4", "read 0xE0041000 4"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    const std::string accepted = AfterCommand(run.out, "menu 56867", 0);
    EXPECT_TRUE(Has(accepted, "dialog: IDD_TRACE_SETUP [ok]\n")) << "every control the script used is there";

    EXPECT_TRUE(Has(AfterCommand(run.out, "read 0xE0040004 4", 0), "0xE0040004: 02 00 00 00"))
        << "the TPIU's current port size: 2 bits";
    EXPECT_TRUE(Has(AfterCommand(run.out, "read 0xE0041000 4", 0), "0xE0041000: 80"))
        << "the ETM stalls the core when its FIFO is full";
    const std::string kept = KeptTraceSettings();
    EXPECT_TRUE(Has(kept, "TraceBufferSize=0x00001000")) << kept;
    EXPECT_TRUE(Has(kept, "TracePortSize=0x00000002")) << kept;
    EXPECT_TRUE(Has(kept, "TraceStallIfFIFOFull=0x00000001")) << kept;
}

// The Cortex-M0+'s Micro Trace Buffer has neither a trace port nor a FIFO: the dialog offers its
// buffer limits alone (a size outside them and the FIFO's control each fail the script that asked
// for OK), and the size it accepts is the engine's.
TEST_F(OrbeckDialogSession, TheEtmTraceSettingsDialogEditsTheMtbEnginesSettings)
{
    ZEL_IN_OWN_PROCESS();
    const auto inIde = [this](const std::string& dialog)
    {
        return RunInIde(SimCoreType::CortexM0Plus, ZEL_FIRMWARE_M0PLUS_ELF, "Cortex-M0+",
                        {dialog, "menu 56867"});
    };
    const VeskSessionOutcome outside = inIde("dialog 56180=0 ok");
    EXPECT_EQ(outside.status, 1) << outside.out + outside.shown;
    EXPECT_TRUE(Has(AfterCommand(outside.out, "menu 56867", 0),
                    "message: The trace buffer size must lie between 256 and 4194304 bytes. [ok]"))
        << outside.out;
    const VeskSessionOutcome fifo = inIde("dialog 56196=on ok");
    EXPECT_EQ(fifo.status, 1) << fifo.out + fifo.shown;
    EXPECT_TRUE(Has(fifo.out + fifo.shown, "the control 56196 is disabled"))
        << "no FIFO: " << fifo.out + fifo.shown;

    const VeskSessionOutcome run = inIde("dialog 56180=0x2000 ok");
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(AfterCommand(run.out, "menu 56867", 0), "dialog: IDD_TRACE_SETUP [ok]\n"));
    const std::string kept = KeptTraceSettings();
    EXPECT_TRUE(Has(kept, "TraceBufferSize=0x00002000")) << kept;
    EXPECT_TRUE(Has(kept, "TraceStallIfFIFOFull=0x00000000")) << kept;
}

// Behind a front end apart from the host, the ETMv3 session's settings command sends the ETMv3
// engine's record, and the record the front end's user accepts is the one the next run uses and
// the next dialog shows.
TEST(OrbeckDialogFrontEnd, TheFrontEndEditsTheEtm3EnginesTraceSettings)
{
    // Only a hang reaches it: it is also the reply limit of the front end's calls.
    constexpr auto kLimit = 10min;
    VeskBehindFrontEnd session("--board Cortex-M4 --setting Trace1/Enabled=1 -c 'load " ZEL_FIRMWARE_ELF
                               "' -c reset -c 'serve 600s' -c 'break Accumulate' -c go -c 'wait 60s' -c "
                               "'read 0xE0040004 4' " +
                                   VeskLibraryPath("liborbeck.so") +
                                   " --cpu Cortex-M4 --drv_communication USB0 --drv_interface SWD",
                               kLimit);
    std::vector<DlgDataEtmTraceSettings> shown;
    if (VksFrontendService* frontEnd = session.FrontEnd())
    {
        // Its user asks for a 2-bit port and a 4 KB buffer.
        FrontendRecordDialog<DlgDataEtmTraceSettings> dialog("DlgDataEtmTraceSettings",
                                                             [&](DlgDataEtmTraceSettings& record)
                                                             {
                                                                 shown.push_back(record);
                                                                 record.portWidth = 2;
                                                                 record.bufferSize = 0x1000;
                                                                 return true;
                                                             });
        frontEnd->AddServiceCommandListener(&dialog);
        const int64_t command = DriverCommandOnceOpen(*frontEnd, "OpenDlgEtmTraceSettings", kLimit);
        EXPECT_NE(command, 0);
        for (int time = 0; command != 0 && time < 2; ++time)
            CallDriver(*frontEnd, 2, {Argument([&](auto& v) { v.set_int64_value(command); })});
        EXPECT_EQ(dialog.CommandId(), "com.zel.ide.debugger.driver.arm.ui.etmTraceSettings.open");
        frontEnd->RemoveServiceCommandListener(&dialog);
    }
    const VeskProgramRun& run = session.Finish();
    SCOPED_TRACE(run.output);
    ASSERT_TRUE(session.Connected()) << "vesk never connected";
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(shown.size(), 2u);
    DlgDataEtmTraceSettings etm3;
    etm3.isCortexM = true;
    etm3.stallSupported = true;
    etm3.port4Supported = true;
    etm3.port2Supported = true;
    etm3.port1Supported = true;
    etm3.halfRateSupported = true;
    etm3.maxBufferSize = 0x400000;
    etm3.minBufferSize = 256;
    etm3.branchOutput = true;
    etm3.portWidth = 4;
    etm3.portMode = 1;
    etm3.bufferSize = 0x10000;
    etm3.showTimeFrequency = 1000000;
    EXPECT_EQ(shown[0], etm3) << "the ETMv3 engine's settings, its TPIU's widths and its port clocking";
    etm3.portWidth = 2;
    etm3.bufferSize = 0x1000;
    EXPECT_EQ(shown[1], etm3) << "what the front end's user accepted";
    EXPECT_NE(run.output.find("0xE0040004: 02 00 00 00"), std::string::npos)
        << "the TPIU's current port size";
}

// A dialog that ends otherwise than the script asked fails the script with the reason: a control
// the dialog does not have, and a value out of range (the dialog says so and stays open until it
// is cancelled, changing nothing). A script that asks for Cancel gets it and goes on.
TEST_F(DialogSession, ADialogThatDoesNotEndAsTheScriptAskedFailsTheScript)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* dialog;
        int status;
        const char* says; // in what the session showed; empty: nothing
    };
    const Case cases[] = {
        {"dialog 12345=on ok", 1,
         "-c 2: the dialog IDD_JTAG_SWOSETUP ended with cancel, not ok: the dialog has no control 12345\n"},
        {"dialog 56367=on 56240=0 ok", 1,
         "-c 2: the dialog IDD_JTAG_SWOSETUP ended with cancel, not ok: it said: Enter a number between "
         "0.001 "
         "and 10000.\n"},
        {"dialog 56367=on 56240=0 cancel", 0, ""},
    };
    for (const Case& c : cases)
    {
        const VeskSessionOutcome run = RunInIde({c.dialog, "menu 56868", "read 0xE0040010 4"});
        SCOPED_TRACE(std::string(c.dialog) + "\n" + run.out + run.shown);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(Has(run.out, "dialog: IDD_JTAG_SWOSETUP [cancel]"));
        if (*c.says)
            EXPECT_TRUE(Has(run.shown, c.says));
        EXPECT_EQ(Has(run.out, "> read 0xE0040010 4"), c.status == 0)
            << "the script ends at the menu command";
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    }
}

} // namespace

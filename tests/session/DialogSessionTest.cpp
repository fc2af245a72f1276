// The driver's dialogs in a whole Talvik session in the native IDE, with vesk as the person at them:
// the SWO configuration opened from the driver's menu lowers the SWO clock, which the target's
// TPIU prescaler shows after the next run while the firmware's ITM text still arrives; a dialog
// that does not end as the script asked (a value out of range keeps it open with the reason until
// it is cancelled) fails the script; the SWO trace window settings switch the fold event counter
// on and lower the clock again in the configuration opened on the side; the vector-catch dialog
// sets the HardFault catch and a fault the firmware raises stops there.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The driver's menu in a user's session: the host's session runner loads libtalvik.so by its
// path, starts its GUI module, and lists and runs the menu's commands while the driver debugs the
// test firmware on the simulated board through the ST-LINK library's stand-in.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KernelSim.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct MenuOutcome
{
    int status = -1;
    std::string out;   // the runner's report
    std::string shown; // the runner's errors, the driver's messages and the host's log
};

class MenuSession : public TalvikBoardSession
{
protected:
    MenuOutcome Run(const std::vector<std::string>& lines)
    {
        const VeskSessionOutcome session = TalvikBoardSession::Run(lines);
        return MenuOutcome{session.status, session.out, session.shown + session.log};
    }
};

// The text of the menu listing that follows the command at `line` ("> menu").
std::string ListingAfter(const std::string& out, const std::string& command, size_t occurrence = 0)
{
    size_t at = out.find("> " + command + "\n");
    for (size_t i = 0; i < occurrence && at != std::string::npos; ++i)
        at = out.find("> " + command + "\n", at + 1);
    if (at == std::string::npos)
        return {};
    const size_t start = out.find('\n', at) + 1;
    const size_t end = out.find("> ", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Stopped, the menu offers what the Cortex-M target and the ST-LINK probe can do; each command
// reaches its target: the dialog entry tells that its dialog is not in this host, the switches
// toggle; after a run the menu is as before. (The running state is shown where the test can
// wait for the run wait to hold the driver: the driver's unit tests.)
TEST_F(MenuSession, MenuFollowsTheTargetAndItsCommandsReachTheirTargets)
{
    ZEL_IN_OWN_PROCESS();
    const MenuOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "menu", "menu 56865", "menu 56870",
                                 "menu 0xDE28", "menu", "go", "stop", "menu 56872", "menu"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);

    const std::string stopped = ListingAfter(run.out, "menu");
    EXPECT_TRUE(Has(stopped, "IP_MAIN (shown)\n  Debug Probe >\n")) << stopped;
    for (const char* line :
         {"    [56864] Watchpoints... (disabled)\n", "    [56865] Vector Catch...\n",
          "    [56867] Trace Settings... (disabled)\n", "    [56870] Disable Interrupts When Stepping\n",
          "    [56872] Leave Target Running\n", "    [56873] Secure Device\n",
          "    [56874] Release Debug Interface on Go\n"})
        EXPECT_TRUE(Has(stopped, line)) << line;

    EXPECT_TRUE(Has(run.out, "ran menu command 56865"));
    EXPECT_TRUE(
        Has(run.shown, "The dialog of the command OpenDlgVectorCatch is not available in this host."));

    const std::string toggled = ListingAfter(run.out, "menu", 1);
    EXPECT_TRUE(Has(toggled, "[56870] Disable Interrupts When Stepping (checked)\n")) << toggled;
    EXPECT_TRUE(Has(toggled, "[56872] Leave Target Running (checked)\n")) << "0xDE28 is 56872";

    const std::string after = ListingAfter(run.out, "menu", 2);
    EXPECT_TRUE(Has(after, "[56872] Leave Target Running\n")) << "toggled back: " << after;
    EXPECT_TRUE(Has(after, "[56865] Vector Catch...\n")) << "stopped again";
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// An automated test run has no user interface to show the SWO trace save's dialog in: the
// menu's entry says so, where the run's output shows it, instead of doing nothing unseen.
TEST_F(MenuSession, InAnAutomatedTestRunTheSwoTraceSaveSaysWhyItSavesNothing)
{
    ZEL_IN_OWN_PROCESS();
    VeskRunOptions options = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    options.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    const VeskSessionOutcome run = RunVeskSession(
        std::move(options), {"load " ZEL_FIRMWARE_ELF, "reset", "window menu Extra-Trace Enable",
                             "break LoopBody", "go", "wait 60s", "menu 56869"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "ran menu command 56869"));
    EXPECT_TRUE(
        Has(run.shown, "The dialog of the command OpenDlgSwoTraceSave is not available in this host."));
}

// Right after a halt the SWO trace the halt brought may still be decoding: the menu's save,
// like the trace window's commands, comes after it and saves every item the window then lists.
TEST_F(MenuSession, TheSwoTraceSaveRightAfterAHaltSavesAllTheHaltBrought)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path saved =
        std::filesystem::path(testing::TempDir()) / ("menu-swo-" + std::to_string(getpid()) + ".tsv");
    VeskRunOptions options = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    options.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
    const VeskSessionOutcome run = RunVeskSession(
        std::move(options),
        {"load " ZEL_FIRMWARE_ELF, "reset", "window menu Extra-Trace Enable", "write g_printRequest 1 4",
         "break LoopBody", "go", "wait 60s", "dialog 56220=" + saved.string() + " 56225=on ok", "menu 56869",
         "trace print Extra-Trace"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "dialog: IDD_TRACE_SAVE [ok]\nran menu command 56869"));
    size_t listed = 0;
    std::istringstream window(run.out.substr(run.out.find("> trace print Extra-Trace")));
    for (std::string line; std::getline(window, line);)
        if (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[2])))
            ++listed;
    std::ifstream file(saved);
    size_t lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    EXPECT_GE(listed, 12u) << "the greeting, a row per character";
    EXPECT_EQ(lines, listed + 2) << "a title line, the column titles, then every item";
    std::filesystem::remove(saved);
}

struct MenuRefusal
{
    const char* name;
    std::vector<std::string> lines;
    const char* refusal;
};

class MenuSessionRefusal : public MenuSession, public testing::WithParamInterface<MenuRefusal>
{
};

// A disabled entry and an entry no shown menu has are refused clearly; the session still ends.
TEST_P(MenuSessionRefusal, IsRefusedClearlyAndTheSessionEnds)
{
    ZEL_IN_OWN_PROCESS();
    const MenuRefusal& c = GetParam();
    const MenuOutcome run = Run(c.lines);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown, c.refusal)) << c.refusal;
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuSessionRefusal,
    testing::Values(
        MenuRefusal{"DisabledWhenStopped", {"menu 56864"}, "the menu command 56864 is disabled now"},
        MenuRefusal{"NotInTheMenu", {"menu 12345"}, "no shown menu has the command 12345"}),
    [](const testing::TestParamInfo<MenuRefusal>& info) { return info.param.name; });

} // namespace

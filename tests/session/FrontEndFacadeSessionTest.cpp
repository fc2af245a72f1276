// The driver's windows and message boxes in a user's session: the host's session runner loads
// libtalvik.so as the native IDE would (vesk --ide), lists the list windows the driver registered
// with their window ids, has the driver open the event log's its own way, and is the person at the
// driver's message boxes, which a macro file's calls show.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

bool FacadeShows(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class FrontEndFacadeSession : public TalvikBoardSession
{
protected:
    // SWO, which the logs' windows come with, needs the serial-wire interface.
    VeskSessionOutcome RunAs(std::optional<UxUsingMode> mode, const std::vector<std::string>& lines,
                             const std::function<void(const std::string&)>& seen = {})
    {
        VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        if (mode)
            run.usingMode = static_cast<int32_t>(*mode);
        return RunVeskSession(std::move(run), lines, seen);
    }
};

// The "message:" lines of a session's report, each without its prefix, in order.
std::vector<std::string> MessageLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream report(out);
    for (std::string line; std::getline(report, line);)
        if (line.rfind("message: ", 0) == 0)
            lines.push_back(line.substr(9));
    return lines;
}

} // namespace

TEST_F(FrontEndFacadeSession, TheIdeListsOpensAndAsksThroughTheDriversFacade)
{
    ZEL_IN_OWN_PROCESS();
    const std::string box =
        VeskMacroFile("facade-box.mac", "__messageBoxYesNo(\"Flash\", \"Erase the flash?\\nAll of it?\");\n");
    const VeskSessionOutcome run = RunAs(
        UxUsingMode::IDE, {"load " ZEL_FIRMWARE_ELF, "reset", "window list", "window open DRIVER_EVENT_LOG",
                           "window print DRIVER_EVENT_LOG", "macro " + box, "answer no", "macro " + box,
                           "window open NO_SUCH_WINDOW", "reset"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1) << "the unknown window fails the script";

    // Every window the session registered, each with its window id.
    const size_t listed = run.out.find("> window list\n");
    ASSERT_NE(listed, std::string::npos);
    std::istringstream listing(run.out.substr(listed, run.out.find("> ", listed + 1) - listed));
    std::vector<std::string> windows;
    std::string line;
    std::getline(listing, line);
    while (std::getline(listing, line))
    {
        EXPECT_TRUE(std::regex_match(line, std::regex("[A-Za-z0-9_-]+ \\(window id 37[0-9]{3}\\)"))) << line;
        windows.push_back(line.substr(0, line.find(' ')));
    }
    for (const char* window : {"Breakpoints", "PHYSBPWIN", "DRIVER_EVENT_LOG", "DRIVER_EVENT_STAT",
                               "DRIVER_DATA_LOG", "DRIVER_INTERRUPT_LOG", "PROFILING2"})
        EXPECT_NE(std::find(windows.begin(), windows.end(), window), windows.end()) << window;
    EXPECT_TRUE(FacadeShows(run.out, "DRIVER_EVENT_LOG (window id 37453)\n"));

    EXPECT_TRUE(
        FacadeShows(run.out, "> window open DRIVER_EVENT_LOG\n> window print DRIVER_EVENT_LOG\nEvent Log\n"))
        << "the driver opened the window on the runner's idle turn, before the print";

    EXPECT_EQ(VeskMacroCallLines(run.out, "__messageBoxYesNo"),
              (std::vector<std::string>{"__messageBoxYesNo: status 0, result 1",
                                        "__messageBoxYesNo: status 0, result 0"}));
    EXPECT_TRUE(FacadeShows(
        run.out, "message: Flash: Erase the flash? All of it? [yes]\n__messageBoxYesNo: status 0, result 1"))
        << "a box the script chose no button for gets its first";
    EXPECT_TRUE(FacadeShows(
        run.out, "message: Flash: Erase the flash? All of it? [no]\n__messageBoxYesNo: status 0, result 0"));

    EXPECT_TRUE(
        FacadeShows(run.shown, "there is no window NO_SUCH_WINDOW (window list lists those there are)"));
    EXPECT_EQ(run.out.find("> reset"), run.out.rfind("> reset"))
        << "the script stopped at the unknown window";
    EXPECT_TRUE(FacadeShows(run.out, "DbDriverExit: 0"));
}

// A command-line run shows no boxes (nobody said yes); its windows are still the framework's.
TEST_F(FrontEndFacadeSession, ACommandLineRunShowsNoBoxesAndStillOpensItsWindows)
{
    ZEL_IN_OWN_PROCESS();
    const std::string box = VeskMacroFile("facade-quiet.mac", "__messageBoxYesNo(\"Flash\", \"Erase?\");\n");
    const VeskSessionOutcome run = RunAs(std::nullopt, {"load " ZEL_FIRMWARE_ELF, "window open PHYSBPWIN",
                                                        "window print PHYSBPWIN", "macro " + box});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(FacadeShows(run.out, "Physical Breakpoints\n"));
    EXPECT_FALSE(FacadeShows(run.out, "message:"));
    EXPECT_EQ(VeskMacroCallLines(run.out, "__messageBoxYesNo"),
              std::vector<std::string>{"__messageBoxYesNo: status 0, result 0"});
}

// A core that ignores halt requests: the stop of a go makes the driver ask, in a box of Abort, Retry
// and Ignore, what to do, and on Abort whether to stop waiting, in a box of OK and Cancel. The
// script presses each of their buttons, and the driver does what each says: Retry and Ignore go on
// waiting, Abort asks, OK there asks the first again, and Cancel gives the wait up, which ends the
// go with the driver's error; the session then ends with the driver's exit.
TEST_F(FrontEndFacadeSession, EveryButtonOfTheBoxesAboutACoreThatDoesNotHaltDoesWhatItSays)
{
    ZEL_IN_OWN_PROCESS();
    std::mutex heardLock;
    std::string heard;
    const auto seen = [&](const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(heardLock);
        heard += text;
        // The stop is asked of a core that ignores it; once the wait is given up, the user resets
        // the target as a person would, and the core takes halt requests again. The go answers
        // before the driver has set the core going, so the stop waits until it runs: a stop asked
        // before would be answered without any halt at all.
        if (FacadeShows(heard, "> stop\n") && !FacadeShows(heard, "was given up") &&
            !board->Faults().RefusesHalt())
        {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (board->IsHalted() && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            board->Faults().SetRefusesHalt(true);
        }
        if (FacadeShows(heard, "was given up"))
            board->Faults().SetRefusesHalt(false);
    };
    const VeskSessionOutcome run =
        RunAs(UxUsingMode::IDE,
              {"load " ZEL_FIRMWARE_ELF, "reset", "answer retry", "answer ignore", "answer abort",
               "answer ok", "answer abort", "answer cancel", "go", "stop"},
              seen);
    SCOPED_TRACE(run.out + run.shown);
    const std::string doesNotHalt = "Target does not halt: The target core does not halt when asked to stop.";
    const std::string stopWaiting = "Target does not halt: Stop waiting for the target? The session goes on "
                                    "with the target in an unknown state.";
    const std::vector<std::string> boxes = MessageLines(run.out);
    ASSERT_GE(boxes.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.begin() + 6),
              (std::vector<std::string>{doesNotHalt + " [retry]", doesNotHalt + " [ignore]",
                                        doesNotHalt + " [abort]", stopWaiting + " [ok]",
                                        doesNotHalt + " [abort]", stopWaiting + " [cancel]"}));
    EXPECT_TRUE(FacadeShows(run.shown, "Waiting for the target to halt was given up."));
    EXPECT_EQ(run.status, 1) << "the go ended with the driver's error";
    EXPECT_TRUE(FacadeShows(run.out, "DbDriverExit: 0"));
}

// A box offers only its own buttons: Cancel of an OK and Cancel box is pressed, while a button the
// box does not have fails the script, the box getting its default button.
TEST_F(FrontEndFacadeSession, AButtonTheBoxDoesNotHaveFailsTheScript)
{
    ZEL_IN_OWN_PROCESS();
    const std::string box =
        VeskMacroFile("facade-okcancel.mac", "__messageBoxYesCancel(\"Flash\", \"Erase?\");\n");
    const VeskSessionOutcome run =
        RunAs(UxUsingMode::IDE, {"load " ZEL_FIRMWARE_ELF, "answer cancel", "macro " + box, "answer yes",
                                 "macro " + box, "reset"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(MessageLines(run.out),
              (std::vector<std::string>{"Flash: Erase? [cancel]", "Flash: Erase? [ok]"}));
    EXPECT_EQ(VeskMacroCallLines(run.out, "__messageBoxYesCancel"),
              (std::vector<std::string>{"__messageBoxYesCancel: status 0, result 0",
                                        "__messageBoxYesCancel: status 0, result 1"}));
    EXPECT_TRUE(FacadeShows(run.shown,
                            "-c 5: the message box 'Flash: Erase?' has no button yes (its buttons: ok and "
                            "cancel); it was answered ok"));
    EXPECT_FALSE(FacadeShows(run.out, "> reset")) << "the script stopped at the macro";
    EXPECT_TRUE(FacadeShows(run.out, "DbDriverExit: 0"));
}

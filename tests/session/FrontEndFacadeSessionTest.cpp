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
#include <functional>
#include <mutex>
#include <optional>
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

// Has the board's core ignore halt requests once a `stop` is asked of it running, and take them
// again once the wait for the halt is given up, as a person who then resets the target. The go
// answers before the driver has set the core going, so the stop waits until it runs: a stop asked
// before would be answered without any halt at all. Called with what the session prints.
class CoreIgnoresTheStop
{
public:
    explicit CoreIgnoresTheStop(SimBoard& board) : board_(board) {}

    void operator()(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(lock_);
        heard_ += text;
        if (FacadeShows(heard_, "> stop\n") && !FacadeShows(heard_, "was given up") &&
            !board_.Faults().RefusesHalt())
        {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (board_.IsHalted() && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            board_.Faults().SetRefusesHalt(true);
        }
        if (FacadeShows(heard_, "was given up"))
            board_.Faults().SetRefusesHalt(false);
    }

private:
    SimBoard& board_;
    std::mutex lock_;
    std::string heard_;
};

const std::string kDoesNotHalt = "Target does not halt: The target core does not halt when asked to stop.";
const std::string kKeepWaiting = "Target does not halt: Keep waiting for the target to halt? Cancel stops "
                                 "waiting, and the session goes on with the target in an unknown state.";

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
// and Ignore, what to do, and on Abort whether to keep waiting, in a box of OK and Cancel whose OK
// keeps waiting, as its question asks. The script presses each of their buttons, and the driver
// does what each says: Retry and Ignore go on waiting, Abort asks, OK there asks the first again,
// and Cancel gives the wait up, which ends the go with the driver's error; the session then ends
// with the driver's exit.
TEST_F(FrontEndFacadeSession, EveryButtonOfTheBoxesAboutACoreThatDoesNotHaltDoesWhatItSays)
{
    ZEL_IN_OWN_PROCESS();
    CoreIgnoresTheStop core(*board);
    const VeskSessionOutcome run =
        RunAs(UxUsingMode::IDE,
              {"load " ZEL_FIRMWARE_ELF, "reset", "answer retry", "answer ignore", "answer abort",
               "answer ok", "answer abort", "answer cancel", "go", "stop"},
              std::ref(core));
    SCOPED_TRACE(run.out + run.shown);
    const std::vector<std::string> boxes = MessageLines(run.out);
    ASSERT_GE(boxes.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.begin() + 6),
              (std::vector<std::string>{kDoesNotHalt + " [retry]", kDoesNotHalt + " [ignore]",
                                        kDoesNotHalt + " [abort]", kKeepWaiting + " [ok]",
                                        kDoesNotHalt + " [abort]", kKeepWaiting + " [cancel]"}));
    EXPECT_TRUE(FacadeShows(run.shown, "Waiting for the target to halt was given up."));
    EXPECT_EQ(run.status, 1) << "the go ended with the driver's error";
    EXPECT_TRUE(FacadeShows(run.out, "DbDriverExit: 0"));
}

// A button the box does not have fails the script, named, also where the command fails for another
// reason too: here the go whose wait the later boxes give up.
TEST_F(FrontEndFacadeSession, AButtonTheBoxLacksIsNamedAlsoWhenTheCommandFailsOtherwise)
{
    ZEL_IN_OWN_PROCESS();
    CoreIgnoresTheStop core(*board);
    const VeskSessionOutcome run = RunAs(
        UxUsingMode::IDE,
        {"load " ZEL_FIRMWARE_ELF, "reset", "answer yes", "answer abort", "answer cancel", "go", "stop"},
        std::ref(core));
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> boxes = MessageLines(run.out);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.begin() + 3),
              (std::vector<std::string>{kDoesNotHalt + " [retry]", kDoesNotHalt + " [abort]",
                                        kKeepWaiting + " [cancel]"}));
    EXPECT_TRUE(FacadeShows(run.shown, "Waiting for the target to halt was given up."));
    EXPECT_TRUE(FacadeShows(run.shown, "the message box '" + kDoesNotHalt +
                                           "' has no button yes (its buttons: abort, retry and ignore); it "
                                           "was answered retry"));
    EXPECT_TRUE(FacadeShows(run.out, "DbDriverExit: 0"));
}

// Only the native IDE shows the driver's message boxes and dialogs to the script: elsewhere an
// answer or a dialog's script has nothing to act on, and is refused before the session starts, in
// one line that says which mode shows them.
TEST_F(FrontEndFacadeSession, AnswersAndDialogsOutsideTheIdeAreRefusedNamingTheModeThatShowsThem)
{
    ZEL_IN_OWN_PROCESS();
    const std::string box = VeskMacroFile("facade-yn.mac", "__messageBoxYesNo(\"Flash\", \"Erase?\");\n");
    const std::string boxes =
        "answer needs --ide: only the native IDE's mode shows the driver's message boxes";
    const std::string dialogs = "dialog needs --ide: only the native IDE's mode shows the driver's dialogs";
    struct Case
    {
        std::optional<UxUsingMode> mode;
        std::string line;
        std::string says;
    };
    const Case cases[] = {
        {std::nullopt, "answer yes", boxes},
        {UxUsingMode::Testing, "answer cancel", boxes},
        {std::nullopt, "dialog 56367=on ok", dialogs},
        {UxUsingMode::Testing, "dialog cancel", dialogs},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const VeskSessionOutcome run = RunAs(c.mode, {"reset", c.line, "macro " + box});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.shown, "vesk: -c 2: " + c.says + "\n");
        EXPECT_FALSE(FacadeShows(run.out, "DbDriverInit"));
    }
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

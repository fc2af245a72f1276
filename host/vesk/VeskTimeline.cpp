/*
 * Carries out timeline commands through the library's UxHostDoor. Each command first pumps the UI
 * queue. stripes and close act directly. Every other operation opens the window, and all but open
 * then wait for the library's background work before the menu, select, double or png step. Texts
 * the door returns are printed or copied, then handed back with FreeText. VESK_DOOR_HAS gates each
 * member newer than the library's record, and VeskRunner::Timeline turns a false result into Fail.
 */
#include "vesk/VeskTimeline.h"

#include "norfra/UxHostDoor.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskScript.h"
#include "vesk/VeskSession.h"

#include <cstddef>

using VeskRunnerParts::DoorOf;
using VeskRunnerParts::kBackgroundWorkLimit;

namespace
{

// The docking name used when the command names no other window.
constexpr const char* kVeskTimelineWindow = "DRIVER_TIMELINE_GRAPH";
// What the library publishes as the stripe kinds its session offers.
constexpr const char* kVeskTimelineStripesText = "timeline stripes";

// A library built before the door had a member answers with a shorter record.
#define VESK_DOOR_HAS(door, member) ((door)->size >= offsetof(UxHostDoor, member) + sizeof((door)->member))

// Takes ownership of `reason`, copying and freeing it, and falls back to `otherwise` when it is
// null. It always returns false, so callers can return its result directly.
bool VeskTimelineFailed(const UxHostDoor* door, char* reason, const char* otherwise, std::string& error)
{
    error = reason ? std::string(reason) : std::string(otherwise);
    if (reason)
        door->FreeText(reason);
    return false;
}

// A window's answer to an input: printed when it took it, else the reason the failure gives.
bool VeskTimelineAnswered(const UxHostDoor* door, int32_t result, char* answer, std::ostream& out,
                          std::string& error)
{
    if (result != 0)
        return VeskTimelineFailed(door, answer, "the timeline window shows no time", error);
    if (answer)
    {
        out << answer << "\n";
        door->FreeText(answer);
    }
    return true;
}

// The graph window the command names: the timeline unless it picks another.
const char* VeskTimelineWindowOf(const VeskCommand& command)
{
    // The pointer borrows command.window's buffer, so it is valid only while `command` lives.
    return command.window.empty() ? kVeskTimelineWindow : command.window.c_str();
}

bool VeskTimelineMenu(const UxHostDoor* door, const VeskCommand& command, std::ostream& out,
                      std::string& error)
{
    const char* window = VeskTimelineWindowOf(command);
    // With an id, result 0 is done, 1 means no enabled entry has that id, and anything else means
    // the window has no menu. Without an id, the menu's text is listed.
    if (command.valueGiven)
    {
        const int32_t result = door->InvokeDockWindowMenu(window, static_cast<int32_t>(command.value));
        if (result == 0)
            return true;
        error = result == 1 ? "the timeline's menu has no enabled entry " + std::to_string(command.value)
                            : std::string("the timeline window has no menu");
        return false;
    }
    char* text = door->DockWindowMenuText(window);
    if (!text)
    {
        error = "the timeline window has no menu";
        return false;
    }
    out << text;
    door->FreeText(text);
    return true;
}

// False with `error` when the library is still busy after the limit.
bool VeskTimelineWaitForWork(const UxHostDoor* door, std::chrono::milliseconds workLimit, std::string& error)
{
    // A library whose record lacks WaitForBackgroundWork goes on without waiting; a nonzero answer
    // means it was still busy at the limit.
    if (!VESK_DOOR_HAS(door, WaitForBackgroundWork) ||
        door->WaitForBackgroundWork(static_cast<uint32_t>(workLimit.count())) == 0)
        return true;
    error = "the library was still busy with what the target delivered";
    return false;
}

} // namespace

bool VeskTimelineCommand(const UxHostDoor* door, const VeskCommand& command,
                         std::chrono::milliseconds workLimit, std::ostream& out, std::string& error)
{
    // The image member is the newest one used here, so a record reaching it is taken as having
    // timeline support.
    if (!door || !VESK_DOOR_HAS(door, SaveDockWindowImage))
    {
        error = "the library has no timeline window";
        return false;
    }
    // Runs UI requests already queued before this command acts on the window.
    door->PumpUiQueue();
    const char* window = VeskTimelineWindowOf(command);
    if (command.operation == "stripes")
    {
        // For example, "timeline stripes" for the timeline, or "timeline stripes NAME" for another
        // window. No text prints nothing and still succeeds.
        const std::string name = command.window.empty()
                                     ? std::string(kVeskTimelineStripesText)
                                     : std::string(kVeskTimelineStripesText) + " " + window;
        char* text = door->HostText(name.c_str());
        if (text)
        {
            out << text;
            door->FreeText(text);
        }
        return true;
    }
    if (command.operation == "close")
    {
        if (door->CloseDockWindow(window) == 0)
            return true;
        error = "the timeline window is not open";
        return false;
    }
    // Opening happens for every remaining operation, so menu, select, double and png work on a
    // closed window.
    if (door->OpenDockWindow(window) != 0)
    {
        error = "the session offers no timeline window: no stripe kind was registered";
        return false;
    }
    if (command.operation == "open")
        return true;
    if (!VeskTimelineWaitForWork(door, workLimit, error))
        return false;
    // menu and select both require the door to reach SelectDockWindowSpan.
    if ((command.operation == "menu" || command.operation == "select") &&
        !VESK_DOOR_HAS(door, SelectDockWindowSpan))
    {
        error = "the library's timeline window takes no input";
        return false;
    }
    if (command.operation == "double")
    {
        if (!VESK_DOOR_HAS(door, DoubleClickDockWindow))
        {
            error = "the library's timeline window takes no clicks";
            return false;
        }
        char* answer = nullptr;
        // Uses the first argument as the stripe key, so the command must carry at least one
        // argument.
        const int32_t result = door->DoubleClickDockWindow(
            window, command.arguments.front().c_str(), static_cast<int32_t>(command.value), command.address,
            command.valueGiven ? 1 : 0, &answer);
        // What the double click asked of other windows (a row to select) runs on the idle turn.
        door->PumpUiQueue();
        return VeskTimelineAnswered(door, result, answer, out, error);
    }
    if (command.operation == "menu")
        return VeskTimelineMenu(door, command, out, error);
    if (command.operation == "select")
    {
        char* answer = nullptr;
        // address and value are the span's start and end in nanoseconds.
        const int32_t result = door->SelectDockWindowSpan(window, command.address, command.value, &answer);
        return VeskTimelineAnswered(door, result, answer, out, error);
    }
    // Sizing the window for the picture may move its view, and the stripes then compute what
    // the new view shows: the picture is drawn again once they have.
    char* reason = nullptr;
    const auto save = [&]
    {
        return door->SaveDockWindowImage(window, command.path.c_str(), static_cast<int32_t>(command.count),
                                         static_cast<int32_t>(command.value), &reason);
    };
    // The first save sizes the window. Only if it succeeds does the code wait for the stripes and
    // save again, so the file shows the recomputed view. A failed first save is not retried.
    int32_t result = save();
    if (result == 0)
    {
        if (!VeskTimelineWaitForWork(door, workLimit, error))
            return false;
        result = save();
    }
    if (result == 0)
    {
        // count and value are the width and height, for example "(1280x720)".
        out << "wrote the timeline to " << command.path << " (" << command.count << "x" << command.value
            << ")\n";
        return true;
    }
    return VeskTimelineFailed(door, reason, "the timeline window is not open", error);
}

bool VeskRunner::Timeline(const VeskCommand& command)
{
    std::string error;
    // Fail reports the error against the command, and its result becomes this command's result.
    return VeskTimelineCommand(DoorOf(*session_), command, kBackgroundWorkLimit, out_, error) ||
           Fail(command, error);
}

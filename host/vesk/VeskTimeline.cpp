#include "vesk/VeskTimeline.h"

#include "norfra/UxHostDoor.h"
#include "vesk/VeskScript.h"

#include <cstddef>

namespace
{

constexpr const char* kVeskTimelineWindow = "DRIVER_TIMELINE_GRAPH";

} // namespace

bool VeskTimelineCommand(const UxHostDoor* door, const VeskCommand& command, std::ostream& out,
                         std::string& error)
{
    // A library built before the door had docking windows answers with a shorter record.
    if (!door || door->size < offsetof(UxHostDoor, SaveDockWindowImage) + sizeof door->SaveDockWindowImage)
    {
        error = "the library has no timeline window";
        return false;
    }
    door->PumpUiQueue();
    if (command.operation == "close")
    {
        if (door->CloseDockWindow(kVeskTimelineWindow) == 0)
            return true;
        error = "the timeline window is not open";
        return false;
    }
    if (door->OpenDockWindow(kVeskTimelineWindow) != 0)
    {
        error = "the library has no timeline window";
        return false;
    }
    if (command.operation == "open")
        return true;
    char* reason = nullptr;
    const int32_t result = door->SaveDockWindowImage(kVeskTimelineWindow, command.path.c_str(),
                                                     static_cast<int32_t>(command.count),
                                                     static_cast<int32_t>(command.value), &reason);
    if (result == 0)
    {
        out << "wrote the timeline to " << command.path << " (" << command.count << "x" << command.value
            << ")\n";
        return true;
    }
    error = reason ? std::string(reason) : std::string("the timeline window is not open");
    if (reason)
        door->FreeText(reason);
    return false;
}

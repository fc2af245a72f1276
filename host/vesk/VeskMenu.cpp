// menu list | menu ID: the library's menus as a user finds them, and running one of their commands.
#include "vesk/VeskRunner.h"

#include "kernel/KsDriverInteraction.h"
#include "norfra/UxHostDoor.h"
#include "vesk/VeskDoor.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSession.h"

#include <cstddef>

using VeskRunnerParts::DoorOf;
using VeskRunnerParts::kBackgroundWorkLimit;
using VeskRunnerParts::Seconds;

bool VeskRunner::Menu(const VeskCommand& command)
{
    const UxHostDoor* door = DoorOf(*session_);
    // A library built before the door had menus answers with a shorter record.
    if (!door || door->size < offsetof(UxHostDoor, InvokeMenuCommand) + sizeof door->InvokeMenuCommand)
        return Fail(command, "the library has no menus");
    door->PumpUiQueue();
    if (command.operation == "list")
    {
        const std::string text = VeskTakeDoorText(*door, door->MenuText());
        out_ << (text.empty() ? "no menus\n" : text);
        return true;
    }
    // A user reaches the menu after the library has taken in what the last stop fetched (the
    // save of a trace list saves all of it); while the target runs there is no such stop.
    if (!session_->Kernel().Host().Running() &&
        door->WaitForBackgroundWork(static_cast<uint32_t>(kBackgroundWorkLimit.count())) != 0)
        return Fail(command, "the library was still decoding trace after " + Seconds(kBackgroundWorkLimit));
    const auto id = static_cast<uint32_t>(command.value);
    switch (door->InvokeMenuCommand(id))
    {
    case 0:
        out_ << "ran menu command " << id << "\n";
        return true;
    case 1:
        return Fail(command, "the menu command " + std::to_string(id) + " is disabled now");
    default:
        return Fail(command, "no shown menu has the command " + std::to_string(id) + " (menu lists them)");
    }
}

#include "vesk/VeskLogs.h"

#include "norfra/UxHostDoor.h"
#include "vesk/VeskScript.h"

#include <cstddef>
#include <sstream>

namespace
{

bool DoorHasLogs(const UxHostDoor* door)
{
    // A library built before its door had logs answers with a shorter record.
    return door && door->size >= offsetof(UxHostDoor, SetLogRecording) + sizeof door->SetLogRecording;
}

std::string TakeLogsText(const UxHostDoor& door)
{
    char* text = door.LogsText();
    if (!text)
        return {};
    std::string copy(text);
    door.FreeText(text);
    return copy;
}

// "event\ton\t400" becomes "log event: on, 400 entries".
void PrintLogLines(const std::string& text, std::ostream& out)
{
    std::istringstream lines(text);
    std::string line;
    size_t printed = 0;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string name;
        std::string state;
        std::string entries;
        if (!std::getline(fields, name, '\t') || !std::getline(fields, state, '\t') ||
            !std::getline(fields, entries))
            continue;
        out << "log " << name << ": " << state << ", " << entries << (entries == "1" ? " entry" : " entries")
            << "\n";
        ++printed;
    }
    if (printed == 0)
        out << "no logs (a session has them when the driver captures SWO)\n";
}

} // namespace

bool VeskLogsCommand(const UxHostDoor* door, const VeskCommand& command, std::chrono::milliseconds workLimit,
                     std::ostream& out, std::string& error)
{
    if (!DoorHasLogs(door))
    {
        error = "the library has no logs";
        return false;
    }
    door->PumpUiQueue();
    if (command.operation == "list")
    {
        if (door->WaitForBackgroundWork(static_cast<uint32_t>(workLimit.count())) != 0)
        {
            error = "the library was still converting what the target sent";
            return false;
        }
        PrintLogLines(TakeLogsText(*door), out);
        return true;
    }
    const bool on = command.operation == "on";
    switch (door->SetLogRecording(command.window.c_str(), on ? 1 : 0))
    {
    case 0:
        out << "log " << command.window << ": " << (on ? "on" : "off") << "\n";
        return true;
    case 1:
        error = "the log " + command.window + " did not switch " + (on ? "on" : "off");
        return false;
    default:
        error = "there is no log " + command.window + " (logs list lists those there are)";
        return false;
    }
}

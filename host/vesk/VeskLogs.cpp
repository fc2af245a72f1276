#include "vesk/VeskLogs.h"

#include "norfra/UxHostDoor.h"
#include "vesk/VeskDoor.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskScript.h"
#include "vesk/VeskSession.h"

#include "norfra/UxUsingMode.h"

#include <cstddef>
#include <sstream>

using VeskRunnerParts::DoorOf;
using VeskRunnerParts::kBackgroundWorkLimit;

namespace
{

bool DoorHasLogs(const UxHostDoor* door)
{
    // A library built before its door had logs answers with a shorter record.
    return door && door->size >= offsetof(UxHostDoor, SetLogRecording) + sizeof door->SetLogRecording;
}

// "event\ton\t400" becomes "log event: on, 400 entries"; details after a fourth tab follow
// after a semicolon ("log power: on, 12 entries; I0 min 3 ...").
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
        std::string details;
        if (!std::getline(fields, name, '\t') || !std::getline(fields, state, '\t') ||
            !std::getline(fields, entries, '\t'))
            continue;
        std::getline(fields, details);
        out << "log " << name << ": " << state << ", " << entries << (entries == "1" ? " entry" : " entries")
            << (details.empty() ? "" : "; " + details) << "\n";
        ++printed;
    }
    if (printed == 0)
        out << "no logs (a session has them when the driver captures SWO)\n";
}

bool DoorRunsCommands(const UxHostDoor* door)
{
    return door->size >= offsetof(UxHostDoor, RunHostCommand) + sizeof door->RunHostCommand &&
           door->RunHostCommand;
}

// Writes a log's file or its summary's at the path: the library's save dialog is answered as an
// automated test run answers it.
bool SaveLogFile(const UxHostDoor& door, const VeskCommand& command, std::ostream& out, std::string& error)
{
    const bool summary = command.operation == "summary";
    std::string full;
    if (!VeskFullPath(command.path, full, error))
        return false;
    door.StoreSetting("Debug", "VeskOpal", "FileSaveDialog:Path", full.c_str());
    const int32_t mode = door.GetUsingMode();
    door.SetUsingMode(static_cast<int32_t>(UxUsingMode::Testing));
    int32_t answer = 0;
    const std::string name = (summary ? "logs.summary." : "logs.save.") + command.window;
    const int32_t ran = DoorRunsCommands(&door) ? door.RunHostCommand(name.c_str(), &answer) : -1;
    door.SetUsingMode(mode);
    door.PumpUiQueue();
    if (ran != 0)
    {
        error = "there is no log " + command.window + " to save (logs list lists those there are)";
        return false;
    }
    if (answer != 0)
    {
        error = "cannot write " + command.path;
        return false;
    }
    out << "saved " << (summary ? "the summary of log " : "log ") << command.window << " to " << command.path
        << "\n";
    return true;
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
    const bool saving = command.operation == "save" || command.operation == "summary";
    if (command.operation == "list" || saving)
    {
        if (door->WaitForBackgroundWork(static_cast<uint32_t>(workLimit.count())) != 0)
        {
            error = "the library was still converting what the target sent";
            return false;
        }
        if (saving)
            return SaveLogFile(*door, command, out, error);
        PrintLogLines(VeskTakeDoorText(*door, door->LogsText()), out);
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

bool VeskRunner::Logs(const VeskCommand& command)
{
    std::string error;
    return VeskLogsCommand(DoorOf(*session_), command, kBackgroundWorkLimit, out_, error) ||
           Fail(command, error);
}

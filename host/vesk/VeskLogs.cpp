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
#include <string>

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
// automated test run answers it, for this command alone; the project's own answer comes back
// after it (an empty one, which answers nothing, where it had none).
bool SaveLogFile(const UxHostDoor& door, const VeskCommand& command, std::ostream& out, std::string& error)
{
    const bool summary = command.operation == "summary";
    std::string full;
    if (!VeskFullPath(command.path, full, error))
        return false;
    int32_t answer = 0;
    int32_t ran = -1;
    {
        VeskDialogAnswers answers(door);
        answers.Answer("FileSaveDialog:Path", full);
        const int32_t mode = door.GetUsingMode();
        door.SetUsingMode(static_cast<int32_t>(UxUsingMode::Testing));
        const std::string name = (summary ? "logs.summary." : "logs.save.") + command.window;
        ran = DoorRunsCommands(&door) ? door.RunHostCommand(name.c_str(), &answer) : -1;
        door.SetUsingMode(mode);
        door.PumpUiQueue();
    }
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

// Waits until what the target had sent when the command came is decoded and in the logs; a target
// that goes on sending does not hold the command up. A library without that command is waited
// for until its background work is done.
bool LogsCaughtUp(const UxHostDoor& door, std::chrono::milliseconds workLimit)
{
    int32_t status = 0;
    std::string answer;
    if (VeskRunTextCommand(&door, "logs.catch-up", std::to_string(workLimit.count()), status, answer))
    {
        door.PumpUiQueue();
        return status == 0;
    }
    return door.WaitForBackgroundWork(static_cast<uint32_t>(workLimit.count())) == 0;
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
        if (!LogsCaughtUp(*door, workLimit))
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

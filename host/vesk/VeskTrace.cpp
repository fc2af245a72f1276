// The trace windows of the trace command (find, save, and the list windows' own operations), and
// the code coverage that instruction trace gives.
#include "vesk/VeskDoor.h"
#include "vesk/VeskRunner.h"

#include "norfra/UxHostDoor.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSession.h"
#include "vesk/VeskWindows.h"

#include <cstddef>

using VeskRunnerParts::DoorOf;
using VeskRunnerParts::kBackgroundWorkLimit;
using VeskRunnerParts::Seconds;

namespace
{

// The errors the host's log received after its first `from` lines, joined by "; ".
std::string ErrorsLoggedSince(KernelSim& kernel, size_t from)
{
    constexpr uint32_t kLogError = 3;
    const std::vector<KsLogLine> lines = kernel.Model().LogLines();
    std::string errors;
    for (size_t index = from; index < lines.size(); ++index)
        if (lines[index].kind == kLogError)
            errors += (errors.empty() ? "" : "; ") + lines[index].text;
    return errors;
}

} // namespace

bool VeskRunner::Trace(const VeskCommand& command)
{
    const UxHostDoor* door = DoorOf(*session_);
    const std::string& name = command.window;
    // Listing, opening, printing and closing are those of every list window.
    if (command.operation == "windows" || command.operation == "open" || command.operation == "print" ||
        command.operation == "close")
    {
        VeskCommand shared = command;
        if (command.operation == "windows")
            shared.operation = "list";
        std::string error;
        return VeskWindowCommand(door, shared, kBackgroundWorkLimit, out_, error) || Fail(command, error);
    }
    if (!door)
        return Fail(command, "the library has no windows to show");
    door->PumpUiQueue();
    if (door->WaitForBackgroundWork(static_cast<uint32_t>(kBackgroundWorkLimit.count())) != 0)
        return Fail(command, "the library was still decoding trace after " + Seconds(kBackgroundWorkLimit));
    if (door->OpenListWindow(name.c_str()) != 0)
        return Fail(command, "there is no window " + name + " (trace windows lists those there are)");

    // Find and save answer the driver's dialogs as an automated test run does: from the
    // answers put into the host's storage for the command alone, with the framework in testing
    // mode for it.
    VeskDialogAnswers answers(*door);
    const auto answer = [&answers](const char* key, const std::string& value) { answers.Answer(key, value); };
    const char* label = nullptr;
    if (command.operation == "save")
    {
        std::string full;
        if (std::string error; !VeskFullPath(command.arguments[0], full, error))
            return Fail(command, error);
        answer("FileSaveDialog:Path", full);
        label = "Save...";
    }
    else
    {
        const std::vector<std::string>& words = command.arguments;
        bool matchCase = false;
        bool matchWord = false;
        uint64_t column = 0xFFFFFFFFull;
        uint64_t start = 0;
        uint64_t end = 0;
        bool range = false;
        for (size_t index = 1; index < words.size(); ++index)
        {
            if (words[index] == "case")
                matchCase = true;
            else if (words[index] == "word")
                matchWord = true;
            else if (words[index] == "column")
                column = std::stoull(words[++index], nullptr, 0);
            else if (words[index] == "range")
            {
                range = true;
                start = std::stoull(words[index + 1], nullptr, 0);
                end = std::stoull(words[index + 2], nullptr, 0);
                index += 2;
            }
        }
        answer("TraceFindDialog:What", words[0]);
        answer("TraceFindDialog:textSearch", words[0].empty() ? "0" : "1");
        answer("TraceFindDialog:useRange", range ? "1" : "0");
        answer("TraceFindDialog:rangeStart", std::to_string(start));
        answer("TraceFindDialog:rangeEnd", std::to_string(end));
        answer("TraceFindDialog:searchColumn", std::to_string(column));
        answer("TraceFindDialog:matchCase", matchCase ? "1" : "0");
        answer("TraceFindDialog:matchWord", matchWord ? "1" : "0");
        label = "Find...";
    }
    // The driver tells a user of what went wrong with an error in the host's log, which the
    // testing mode gives its messages to.
    const size_t logged = session_->Kernel().Model().LogLines().size();
    const int32_t mode = door->GetUsingMode();
    door->SetUsingMode(static_cast<int32_t>(UxUsingMode::Testing));
    const int32_t invoked = door->InvokeListWindowMenu(name.c_str(), label);
    door->SetUsingMode(mode);
    door->PumpUiQueue();
    if (invoked != 0)
        return Fail(command, "the window " + name + " cannot " + command.operation +
                                 " now (it is empty, busy or has no " + command.operation + ")");
    const std::string errors = ErrorsLoggedSince(session_->Kernel(), logged);
    if (!errors.empty())
        return Fail(command, "the library could not " + command.operation + " " + name + ": " + errors);
    if (command.operation == "save")
        out_ << "saved " << name << " to " << command.arguments[0] << "\n";
    return true;
}

// The library's coverage commands answer 1 when its session keeps no coverage.
bool VeskRunner::Coverage(const VeskCommand& command)
{
    const UxHostDoor* door = DoorOf(*session_);
    if (!door || door->size < offsetof(UxHostDoor, RunHostCommand) + sizeof(door->RunHostCommand) ||
        !door->RunHostCommand)
        return Fail(command, "the library keeps no code coverage");
    const bool save = command.operation == "save";
    std::string full;
    if (std::string error; !VeskFullPath(command.path, full, error))
        return Fail(command, error);
    // What the last stop fetched is covered once the library has decoded it.
    if (door->WaitForBackgroundWork(static_cast<uint32_t>(kBackgroundWorkLimit.count())) != 0)
        return Fail(command, "the library was still decoding trace after " + Seconds(kBackgroundWorkLimit));
    // The coverage's file dialog is answered as an automated test run answers it, for this
    // command alone.
    int32_t answer = 0;
    int32_t ran = -1;
    {
        VeskDialogAnswers answers(*door);
        answers.Answer(save ? "FileSaveDialog:Path" : "FileOpenDialog:Path", full);
        const int32_t mode = door->GetUsingMode();
        door->SetUsingMode(static_cast<int32_t>(UxUsingMode::Testing));
        ran = door->RunHostCommand(save ? "coverage.save" : "coverage.load", &answer);
        door->SetUsingMode(mode);
        door->PumpUiQueue();
    }
    if (ran != 0)
        return Fail(command, "the library keeps no code coverage");
    if (answer == 1)
        return Fail(command,
                    "this session keeps no code coverage: it has no instruction trace (MTB, ETMv3 or "
                    "ETM) switched on");
    if (answer != 0)
        return Fail(command, std::string("cannot ") + (save ? "write " : "read ") + command.path);
    out_ << (save ? "saved code coverage to " : "loaded code coverage from ") << command.path << "\n";
    return true;
}

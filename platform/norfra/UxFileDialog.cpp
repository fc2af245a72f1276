/*
 * Answers file dialogs without showing one. In VT mode the host's dialog user supplies a script;
 * in testing mode a path stored in the persistent storage is used; otherwise the dialog counts as
 * cancelled. It also chooses between a path's project-relative and toolkit-relative forms by their
 * rank.
 */
#include "norfra/UxFileDialog.h"

#include "norfra/UxHostDialogUser.h"
#include "norfra/UxMakeRelativePath.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace
{

// Outcome codes reported to the dialog user's ended callback.
constexpr int kOk = 1;
constexpr int kCancel = 2;

// The host's person at the dialog: the path typed into the file-name edit, and OK or Cancel.
// Anything the dialog has not (another control, a path to a file that is not there for a dialog
// that takes only existing files) is said back with the outcome and leaves it cancelled.
bool AskHostPerson(const UxFileDialogRequest& request, std::string& path)
{
    const UxHostDialogUser person = UxGetHostDialogUser();
    const std::string name = request.save ? "FileSaveDialog" : "FileOpenDialog";
    std::string script;
    // With no script, the person is still told that the dialog ended cancelled, with no problem
    // text.
    if (!person.next || !person.next(name, script))
    {
        if (person.ended)
            person.ended(name, kCancel, "");
        return false;
    }
    std::istringstream lines(script);
    // Without an edit line, the request's default name is what "ok" confirms.
    std::string typed = request.defaultName;
    std::string problem;
    bool confirmed = false;
    // Lines are read until "ok" or "cancel"; later lines are ignored, and a script with neither
    // leaves the dialog cancelled.
    for (std::string line; std::getline(lines, line) && problem.empty();)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line == "ok" || line == "cancel")
        {
            confirmed = line == "ok";
            break;
        }
        const size_t equals = line.find('=');
        char* end = nullptr;
        const long control = equals == std::string::npos ? 0 : std::strtol(line.c_str(), &end, 0);
        // The control number must fill everything before '='. strtol with base 0 accepts both
        // decimal and hex forms of the edit's id, while "12 =x" fails on the space.
        if (equals == std::string::npos || end != line.c_str() + equals || control != kUxFileNameEdit)
        {
            problem = "the dialog has no control " + line.substr(0, equals);
            break;
        }
        // A later edit line replaces an earlier one, and the typed text may be empty.
        typed = line.substr(equals + 1);
    }
    if (confirmed && typed.empty())
        problem = "no file name was typed";
    else if (confirmed && (request.flags & kUxFileMustExist) != 0)
    {
        std::error_code failure;
        if (!std::filesystem::is_regular_file(typed, failure))
            problem = "there is no file " + typed;
    }
    // A problem found after "ok" turns the outcome into Cancel, and the problem is reported with
    // it.
    confirmed = confirmed && problem.empty();
    if (person.ended)
        person.ended(name, confirmed ? kOk : kCancel, problem);
    if (confirmed)
        path = typed;
    return confirmed;
}

} // namespace

bool UxTestRunFileAnswer(bool save, std::string& path)
{
    const UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    std::string answer;
    // An empty stored path counts as no answer.
    if (!storage ||
        !storage->Load("VeskOpal", save ? "FileSaveDialog:Path" : "FileOpenDialog:Path", answer) ||
        answer.empty())
        return false;
    path = answer;
    return true;
}

bool UxFileDialog(const UxFileDialogRequest& request, std::string& path)
{
    // VT mode is checked first, so the script wins when both modes hold.
    if (UxUsingModeIsVT())
        return AskHostPerson(request, path);
    return UxUsingModeIsTesting() && UxTestRunFileAnswer(request.save, path);
}

std::string UxCollapsedPath(const std::string& path)
{
    std::string toProject;
    std::string toToolkit;
    const int projectRank = UxMakeRelativePath(path, false, toProject);
    const int toolkitRank = UxMakeRelativePath(path, true, toToolkit);
    // The lower rank wins; on a tie, the project-relative form is used.
    return toolkitRank < projectRank ? toToolkit : toProject;
}

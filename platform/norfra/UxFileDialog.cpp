#include "norfra/UxFileDialog.h"

#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"

bool UxTestRunFileAnswer(bool save, std::string& path)
{
    const UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    std::string answer;
    if (!storage ||
        !storage->Load("VeskOpal", save ? "FileSaveDialog:Path" : "FileOpenDialog:Path", answer) ||
        answer.empty())
        return false;
    path = answer;
    return true;
}

bool UxFileDialog(const UxFileDialogRequest& request, std::string& path)
{
    return UxUsingModeIsTesting() && UxTestRunFileAnswer(request.save, path);
}

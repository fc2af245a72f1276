#pragma once
// The framework's file dialogs. Nobody sits at a dialog here: in the native IDE the host's person
// at the library's dialogs (UxHostDialogUser) is asked what to do in it, by the dialog's name
// ("FileOpenDialog" or "FileSaveDialog"): a script whose line "1152=PATH" types the path into the
// dialog's file-name edit, then "ok" or "cancel". In an automated test run of the host the path
// is the run's answer, kept in the storage "Debug", section "VeskOpal", under
// "FileSaveDialog:Path" or "FileOpenDialog:Path". In any other mode, or without an answer, the
// dialog counts as cancelled.
#include <cstdint>
#include <string>

struct UxFileDialogRequest
{
    bool save = true;
    std::string title;
    std::string defaultExtension;
    std::string defaultName;
    // The native dialog's option bits (overwrite prompt, path must exist, ...).
    uint32_t flags = 0;
    std::string filter;
};

// The option bits the stand-in acts on: an open dialog that takes only an existing file, and the
// hiding of the read-only check box.
constexpr uint32_t kUxFileMustExist = 0x1000;
constexpr uint32_t kUxHideReadOnly = 0x4;
// The file-name edit of a file dialog, for the host's person.
constexpr int kUxFileNameEdit = 1152;

// True with the chosen path; false when cancelled.
bool UxFileDialog(const UxFileDialogRequest& request, std::string& path);
// The test run's answer to a save (or open) dialog; false when there is none.
bool UxTestRunFileAnswer(bool save, std::string& path);
// A chosen path as a project keeps it: with the host's directory variables put back in
// ("$PROJ_DIR$/src/main.c", or "$TOOLKIT_DIR$/..." when that is the closer of the two); a path
// neither relates to, or a relative one, unchanged.
std::string UxCollapsedPath(const std::string& path);

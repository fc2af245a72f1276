#pragma once
// The framework's file dialogs. Nobody sits at a dialog here: in an automated test run of the
// host the path is the run's answer, kept in the storage "Debug", section "VeskOpal", under
// "FileSaveDialog:Path" or "FileOpenDialog:Path"; in any other mode, or without an answer, the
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

// True with the chosen path; false when cancelled.
bool UxFileDialog(const UxFileDialogRequest& request, std::string& path);
// The test run's answer to a save (or open) dialog; false when there is none.
bool UxTestRunFileAnswer(bool save, std::string& path);

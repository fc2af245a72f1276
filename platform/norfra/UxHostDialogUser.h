#pragma once
// The person the host puts at the library's modal dialogs. Asked once per modal dialog, by the
// dialog's template name, for what to do in it: a script of one action a line ("CONTROL=VALUE",
// then "ok" or "cancel"), or nothing, and the dialog is cancelled. Told again, with how it
// ended, once the dialog has closed. The window layer runs the script; the host hands the person
// in through its door. Process-wide.
#include <functional>
#include <string>

struct UxHostDialogUser
{
    // False when there is nothing to do in the dialog.
    std::function<bool(const std::string& dialog, std::string& script)> next;
    // IDOK or IDCANCEL (or the value the dialog ended with), and why the script could not be
    // carried out to its end (empty when it could).
    std::function<void(const std::string& dialog, int result, const std::string& problem)> ended;
};

// An empty user (no `next`) takes the person away.
void UxSetHostDialogUser(UxHostDialogUser user);
UxHostDialogUser UxGetHostDialogUser();

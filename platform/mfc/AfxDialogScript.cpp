/*
 * Turns a script into actions and carries them out on a dialog's controls as a person would. Each
 * action finds the window holding its control and checks that the control is enabled and visible.
 * It then clicks, toggles, selects a row or types, and pumps messages until none waits before the
 * next action. Both functions stop at the first bad line or action and put the reason in error.
 */
#include "mfc/AfxDialogScript.h"

#include "mfc/CDialog.h"

#include <cstdlib>
#include <sstream>

namespace
{

bool ParseControlId(const std::string& text, int& id)
{
    // Signs are refused outright rather than left to strtoul.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    // Base 0 reads 0x as hexadecimal and a leading 0 as octal, so 0x3E9 gives 1001. The whole text
    // must be the number. Zero and anything above 0xFFFF are refused, keeping ids within the low
    // half of a command's WPARAM.
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || value == 0 || value > 0xFFFF)
        return false;
    id = static_cast<int>(value);
    return true;
}

} // namespace

bool AfxParseDialogScript(const std::string& script, std::vector<AfxDialogAction>& actions,
                          std::string& error)
{
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line))
    {
        // Drops the carriage return of CRLF scripts so those lines still match ok and cancel.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line == "ok" || line == "cancel")
        {
            // The value keeps the word, so running the action takes the click branch on the IDOK
            // or IDCANCEL button.
            actions.push_back({line == "ok" ? IDOK : IDCANCEL, line});
            continue;
        }
        // The split is at the first '=', so the value may itself contain '=' and may be empty.
        const size_t equals = line.find('=');
        AfxDialogAction action;
        if (equals == std::string::npos || !ParseControlId(line.substr(0, equals), action.control))
        {
            error = "'" + line + "' is no CONTROL=VALUE, ok or cancel (CONTROL a control's number)";
            return false;
        }
        action.value = line.substr(equals + 1);
        // Actions are appended to whatever the vector already holds, and on an error the lines
        // parsed before it stay appended.
        actions.push_back(action);
    }
    return true;
}

bool AfxRunDialogScript(CDialog& dialog, const std::vector<AfxDialogAction>& actions, std::string& error)
{
    for (const AfxDialogAction& action : actions)
    {
        const std::string name = std::to_string(action.control);
        CWnd* owner = dialog.ControlOwner(action.control);
        // GetDlgItem is asked on the window that ControlOwner says holds the control, which is the
        // dialog or a page it shows.
        CWnd* control = owner ? owner->GetDlgItem(action.control) : nullptr;
        if (!control)
        {
            error = "the dialog has no control " + name;
            return false;
        }
        if (!control->IsWindowEnabled() || !control->IsWindowVisible())
        {
            error = "the control " + name + " is disabled now";
            return false;
        }
        bool done = true;
        if (action.value == "ok" || action.value == "cancel" || action.value == "click")
            done = owner->ClickButton(action.control);
        else if (action.value == "on" || action.value == "off")
        {
            const bool wanted = action.value == "on";
            // The box is clicked only when its state differs: 'off' on a checked box clicks once,
            // and 'off' on an unchecked one does nothing.
            if ((control->GetCheck() == BST_CHECKED) != wanted)
                done = owner->ClickCheckBox(action.control);
        }
        else if (!action.value.empty() && action.value[0] == '#')
        {
            char* end = nullptr;
            const long row = std::strtol(action.value.c_str() + 1, &end, 10);
            // A bare '#' or trailing non-digits fail before SelectRow is asked.
            done = *end == '\0' && action.value.size() > 1 &&
                   owner->SelectRow(action.control, static_cast<int>(row));
            if (!done)
            {
                error = "the control " + name + " has no row " + action.value.substr(1);
                return false;
            }
        }
        else
        {
            done = owner->TypeText(action.control, action.value);
            // The owner then receives the control's kill-focus notification as a command, with the
            // control id in the low half of WPARAM.
            owner->PostMessage(WM_COMMAND, MAKEWPARAM(action.control, EN_KILLFOCUS));
        }
        if (!done)
        {
            error = "the control " + name + " cannot take '" + action.value + "'";
            return false;
        }
        // Each action's messages are handled before the next, as a person's clicks would be.
        while (AfxPumpMessage())
        {
        }
    }
    return true;
}

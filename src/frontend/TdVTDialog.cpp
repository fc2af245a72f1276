/*
 * Base for the driver's native dialogs. The constructor registers a template for the name only the
 * first time. The template lists the caller's control ids plus OK, Cancel and Help. The control
 * helpers look each control up by id and treat a missing control as unchecked, disabled or empty.
 * The radio helpers work by position within an initializer list of ids. Reject shows a warning,
 * remembers where the focus should go, and returns false so a save exchange can return it
 * directly.
 */
#include "frontend/TdVTDialog.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxHelpLauncher.h"
#include "runtime/ResString.h"

#include <vector>

TdVTDialog::TdVTDialog(const char* templateName, const std::vector<int>& controls, std::string helpTag)
    : CDialog(templateName), helpTag_(std::move(helpTag))
{
    // Once a template with this name exists, later dialogs of the same kind reuse it unchanged.
    if (AfxHasDialogTemplate(templateName))
        return;
    std::vector<AfxDialogControl> list;
    for (const int id : controls)
        list.push_back({id});
    // Appended after the caller's controls, so every template has the three buttons without each
    // dialog listing them.
    list.push_back({IDOK});
    list.push_back({IDCANCEL});
    list.push_back({IDHELP});
    AfxRegisterDialogTemplate(templateName, std::move(list));
}

void TdVTDialog::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(helpTag_);
}

bool TdVTDialog::IsChecked(int id) const
{
    const CWnd* control = GetDlgItem(id);
    return control && control->GetCheck() == BST_CHECKED;
}

void TdVTDialog::SetChecked(int id, bool checked)
{
    if (CWnd* control = GetDlgItem(id))
        control->SetCheck(checked ? BST_CHECKED : BST_UNCHECKED);
}

void TdVTDialog::Enable(int id, bool enable)
{
    if (CWnd* control = GetDlgItem(id))
        control->EnableWindow(enable);
}

bool TdVTDialog::IsEnabled(int id) const
{
    const CWnd* control = GetDlgItem(id);
    return control && control->IsWindowEnabled();
}

std::string TdVTDialog::Text(int id) const
{
    const CWnd* control = GetDlgItem(id);
    return control ? control->GetWindowText() : std::string();
}

void TdVTDialog::SetText(int id, const std::string& text)
{
    if (CWnd* control = GetDlgItem(id))
        control->SetWindowText(text);
}

void TdVTDialog::CheckRadio(std::initializer_list<int> group, int index)
{
    int at = 0;
    // Example: for the group {A, B, C}, index 1 clears A, checks B and clears C. Index 3 or -1
    // clears all three.
    for (const int id : group)
        SetChecked(id, at++ == index);
}

int TdVTDialog::IndexIn(std::initializer_list<int> group, int id)
{
    int at = 0;
    for (const int member : group)
    {
        if (member == id)
            return at;
        ++at;
    }
    return -1;
}

int TdVTDialog::CheckedIndex(std::initializer_list<int> group) const
{
    int at = 0;
    for (const int id : group)
    {
        if (IsChecked(id))
            return at;
        ++at;
    }
    return -1;
}

bool TdVTDialog::Reject(const std::string& text, int focusId)
{
    DfMessageBoxText(text.c_str(), DfIconWarning, DfKindOk, nullptr);
    // A focus id of 0 keeps the previously remembered control.
    if (focusId != 0)
        focus_ = focusId;
    return false;
}

bool TdVTDialog::RejectRes(uint32_t textId, int focusId)
{
    return Reject(LoadStr(textId), focusId);
}

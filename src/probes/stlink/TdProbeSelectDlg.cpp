/*
 * Implements the probe-selection dialog and the nickname editor it opens, and registers both with
 * the dialog framework. The selection dialog lists each probe record of its data and preselects
 * the row whose name matches the data's selected name. On OK or a double-click it writes the
 * chosen record's name back. The edit-nickname command opens the nickname dialog on a copy of the
 * selected record's nickname. On a change it stores the new nickname in the record and rebuilds
 * the rows. Registration supplies default control layouts for templates that are not yet
 * registered and creates one runner per dialog.
 */
#include "stlink/TdProbeSelectDlg.h"

#include "mfc/CDialog.h"
#include "mfc/CListBox.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxHelpLauncher.h"

#include <cstdio>
#include <string>

namespace
{
void ShowNoProbeSelected()
{
    DfMessageBoxText("No probe selected", DfIconWarning, DfKindOk, nullptr);
}

class TdProbeSelectDlg : public CDialog
{
public:
    explicit TdProbeSelectDlg(TdProbeSelectDlgData* data) : CDialog(kProbeSelectTemplate), data_(data) {}

protected:
    bool OnInitDialog() override
    {
        list_.Attach(GetDlgItem(kProbeListControl));
        FillList();
        // When no record's name matches, the first row is preselected.
        int selected = 0;
        for (size_t i = 0; i < data_->probes.size(); ++i)
            if (data_->probes[i].name == data_->selected)
            {
                selected = static_cast<int>(i);
                break;
            }
        list_.SetCurSel(selected);
        return true;
    }

    bool OnCommand(int id) override
    {
        if (id != kEditNicknameCommand)
            return CDialog::OnCommand(id);
        EditNickname();
        return true;
    }

    bool OnControlNotify(int id, int code) override
    {
        // Only a double-click in the probe list acts as OK; every other notification goes to the
        // base class.
        if (id != kProbeListControl || code != LBN_DBLCLK)
            return CDialog::OnControlNotify(id, code);
        OnOK();
        return true;
    }

    void OnOK() override
    {
        const TdProbeRecord* record = SelectedRecord();
        if (!record)
        {
            // The dialog stays open for the user to pick one.
            ShowNoProbeSelected();
            return;
        }
        // The selected name changes only here, so closing the dialog any other way leaves the
        // caller's value as passed in.
        data_->selected = record->name;
        CDialog::OnOK();
    }

    void OnHelp() override { UxHelpLauncher::Instance().ContextHelpLookup(kProbeSelectionHelpTag); }

private:
    // The record of the selected row; null when no row is selected or its row names none.
    TdProbeRecord* SelectedRecord()
    {
        const int row = list_.GetCurSel();
        if (row < 0)
            return nullptr;
        // A row finds its record through its item data, not its position, and a value outside the
        // vector yields null instead of an out-of-range index.
        const intptr_t item = list_.GetItemData(row);
        if (item < 0 || static_cast<size_t>(item) >= data_->probes.size())
            return nullptr;
        return &data_->probes[static_cast<size_t>(item)];
    }

    // Row i shows record i; a row is replaced rather than appended, so that refilling after a
    // nickname change keeps the rows where they were.
    void FillList()
    {
        for (size_t i = 0; i < data_->probes.size(); ++i)
        {
            const TdProbeRecord& record = data_->probes[i];
            // For example, a record named USB1 with no nickname and type ST-Link/V2 shows as "USB1
            // [no name]     ( ST-Link/V2 )".
            const std::string nickname = record.nickname.empty() ? "no name" : record.nickname;
            const std::string text = record.name + "  [" + nickname + "]     ( " + record.type + " )";
            const int row = static_cast<int>(i);
            list_.DeleteString(row);
            list_.InsertString(row, text);
            // Item data i is the value SelectedRecord reads back to reach record i.
            list_.SetItemData(row, static_cast<intptr_t>(i));
        }
    }

    void EditNickname()
    {
        TdProbeRecord* record = SelectedRecord();
        if (!record)
        {
            ShowNoProbeSelected();
            return;
        }
        std::string nickname = record->nickname;
        // A non-zero result from the nickname dialog, or unchanged text, leaves both the record
        // and the list untouched.
        if (DfInvokeDialog(kProbeEditNickDialog, &nickname) != 0 || nickname == record->nickname)
            return;
        record->nickname = nickname;
        // The row is read before the refill and set again afterwards, so the selection stays on
        // the edited probe.
        const int row = list_.GetCurSel();
        FillList();
        list_.SetCurSel(row);
    }

    TdProbeSelectDlgData* data_;
    CListBox list_;
};

class TdProbeEditNickDlg : public CDialog
{
public:
    explicit TdProbeEditNickDlg(std::string* nickname) : CDialog(kProbeEditNickTemplate), nickname_(nickname)
    {
    }

protected:
    bool OnInitDialog() override
    {
        if (CWnd* edit = GetDlgItem(kNicknameEditControl))
            edit->SetWindowText(*nickname_);
        return true;
    }

    void OnOK() override
    {
        // The text is copied back only on OK, so the caller's string keeps its old value
        // otherwise.
        if (CWnd* edit = GetDlgItem(kNicknameEditControl))
            *nickname_ = edit->GetWindowText();
        CDialog::OnOK();
    }

    void OnHelp() override { UxHelpLauncher::Instance().ContextHelpLookup(kProbeSelectionHelpTag); }

private:
    std::string* nickname_;
};

void RegisterDefaultTemplates()
{
    // A template that is already registered is kept; these control lists are used only when none
    // exists.
    if (!AfxHasDialogTemplate(std::string(kProbeSelectTemplate)))
        AfxRegisterDialogTemplate(
            std::string(kProbeSelectTemplate),
            {{kProbeListControl}, {kEditNicknameCommand}, {IDOK}, {IDCANCEL}, {IDHELP}});
    if (!AfxHasDialogTemplate(std::string(kProbeEditNickTemplate)))
        AfxRegisterDialogTemplate(std::string(kProbeEditNickTemplate),
                                  {{kNicknameEditControl}, {IDOK}, {IDCANCEL}, {IDHELP}});
}
} // namespace

void TdRegisterProbeDialogs()
{
    // The lambda runs once, when the static is first initialized, so repeated calls neither
    // register templates again nor create further runners.
    static const bool registered = []
    {
        RegisterDefaultTemplates();
        // Runners live as long as the library, as the registry expects.
        static DfDialogHelper<TdProbeSelectDlg, TdProbeSelectDlgData> selection(kProbeSelectionDialog);
        static DfDialogHelper<TdProbeEditNickDlg, std::string> nickname(kProbeEditNickDialog);
        return true;
    }();
    (void)registered;
}

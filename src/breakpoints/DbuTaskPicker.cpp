#include "breakpoints/DbuTaskPicker.h"

#include "kernelapi/DkRtos.h"
#include "norfra/UxHelpLauncher.h"

#include <vector>

CDbuTaskSpecificDlg::CDbuTaskSpecificDlg() : CDialog(kTemplateName)
{
    if (!AfxHasDialogTemplate(kTemplateName))
        AfxRegisterDialogTemplate(kTemplateName, {{kTasks}, {kTaskSpecific}, {IDOK}, {IDCANCEL}});
}

void CDbuTaskSpecificDlg::SetTask(bool taskSpecific, uint32_t taskId)
{
    taskSpecific_ = taskSpecific;
    taskId_ = taskId;
}

bool CDbuTaskSpecificDlg::OnInitDialog()
{
    tasks_.Attach(GetDlgItem(kTasks));
    std::vector<uint32_t> tasks;
    if (GetTaskList(tasks) == 0)
    {
        for (uint32_t task : tasks)
        {
            const int row = tasks_.AddString(GetTaskName(task));
            tasks_.SetItemData(row, static_cast<intptr_t>(task));
        }
        tasks_.SetCurSel(0);
        if (taskSpecific_)
            for (int row = 0; row < tasks_.GetCount(); ++row)
                if (static_cast<uint32_t>(tasks_.GetItemData(row)) == taskId_)
                    tasks_.SetCurSel(row);
    }
    if (CWnd* box = GetDlgItem(kTaskSpecific))
        box->SetCheck(taskSpecific_ ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void CDbuTaskSpecificDlg::OnOK()
{
    const CWnd* box = GetDlgItem(kTaskSpecific);
    taskSpecific_ = box && box->GetCheck() == BST_CHECKED;
    const int row = tasks_.GetCurSel();
    taskId_ = row == LB_ERR ? 0xFFFFFFFFu : static_cast<uint32_t>(tasks_.GetItemData(row));
    EndDialog(IDOK);
}

void CDbuTaskSpecificDlg::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(kHelpTag);
}

#include "mfc/CDialog.h"

#include <map>
#include <mutex>

namespace
{
struct Templates
{
    std::mutex mutex;
    std::map<UINT, std::vector<AfxDialogControl>> byId;
    std::map<std::string, std::vector<AfxDialogControl>> byName;
    AfxModalUser user;
};

Templates& AllTemplates()
{
    static Templates templates;
    return templates;
}

// A user that answers true without ending the dialog would keep it open for ever; after this
// many turns the dialog ends as cancelled.
constexpr int kMaxUserTurns = 100000;

AfxModalUser CurrentUser()
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    return templates.user;
}
} // namespace

void AfxRegisterDialogTemplate(UINT templateId, std::vector<AfxDialogControl> controls)
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    templates.byId[templateId] = std::move(controls);
}

void AfxRegisterDialogTemplate(const std::string& templateName, std::vector<AfxDialogControl> controls)
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    templates.byName[templateName] = std::move(controls);
}

bool AfxHasDialogTemplate(UINT templateId)
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    return templates.byId.count(templateId) != 0;
}

bool AfxHasDialogTemplate(const std::string& templateName)
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    return templates.byName.count(templateName) != 0;
}

void AfxSetModalUser(AfxModalUser user)
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    templates.user = std::move(user);
}

bool CDialog::Create(UINT templateId, CWnd*)
{
    std::vector<AfxDialogControl> controls;
    {
        auto& templates = AllTemplates();
        std::lock_guard<std::mutex> lock(templates.mutex);
        const auto it = templates.byId.find(templateId);
        if (it == templates.byId.end())
            return false;
        controls = it->second;
    }
    templateId_ = templateId;
    for (const auto& control : controls)
        AddChild(control.id, control.visible);
    BecomeTopLevel();
    return true;
}

bool CDialog::Create(const std::string& templateName, CWnd*)
{
    std::vector<AfxDialogControl> controls;
    {
        auto& templates = AllTemplates();
        std::lock_guard<std::mutex> lock(templates.mutex);
        const auto it = templates.byName.find(templateName);
        if (it == templates.byName.end())
            return false;
        controls = it->second;
    }
    templateName_ = templateName;
    for (const auto& control : controls)
        AddChild(control.id, control.visible);
    BecomeTopLevel();
    return true;
}

bool CDialog::CreateForModal()
{
    if (!templateName_.empty())
        return Create(templateName_);
    return Create(modalTemplateId_);
}

int CDialog::DoModal()
{
    if (!CreateForModal())
        return -1;
    modal_ = true;
    ended_ = false;
    result_ = IDCANCEL;
    OnInitDialog();
    ShowWindow(SW_SHOW);
    auto pumpWhileOpen = [this]
    {
        while (!ended_ && AfxPumpMessage())
        {
        }
    };
    for (int turn = 0; !ended_; ++turn)
    {
        pumpWhileOpen();
        if (ended_)
            break;
        const AfxModalUser user = CurrentUser();
        const bool more = user && turn < kMaxUserTurns && user(*this);
        pumpWhileOpen();
        if (!more && !ended_)
            EndDialog(IDCANCEL);
    }
    ShowWindow(SW_HIDE);
    modal_ = false;
    return result_;
}

void CDialog::EndDialog(int result)
{
    result_ = result;
    ended_ = true;
}

void CDialog::OnOK()
{
    if (modal_)
        EndDialog(IDOK);
    else
        ShowWindow(SW_HIDE);
}

void CDialog::OnCancel()
{
    if (modal_)
        EndDialog(IDCANCEL);
    else
        ShowWindow(SW_HIDE);
}

bool CDialog::OnCommand(int id)
{
    switch (id)
    {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    case IDHELP:
        OnHelp();
        return true;
    default:
        return false;
    }
}

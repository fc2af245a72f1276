#include "mfc/CDialog.h"

#include <map>
#include <mutex>

namespace
{
struct Templates
{
    std::mutex mutex;
    std::map<UINT, std::vector<AfxDialogControl>> byId;
};

Templates& AllTemplates()
{
    static Templates templates;
    return templates;
}
} // namespace

void AfxRegisterDialogTemplate(UINT templateId, std::vector<AfxDialogControl> controls)
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    templates.byId[templateId] = std::move(controls);
}

bool AfxHasDialogTemplate(UINT templateId)
{
    auto& templates = AllTemplates();
    std::lock_guard<std::mutex> lock(templates.mutex);
    return templates.byId.count(templateId) != 0;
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
    default:
        return false;
    }
}

/*
 * Keeps one mutex-guarded store of dialog templates, by id and by name, together with the
 * installed modal user. Dialogs build their child controls from a copied template. DoModal runs
 * OnInitDialog, then alternates between pumping messages and giving the modal user a turn until
 * EndDialog sets the ended flag. When no modal user is installed, the host may script the dialog
 * and is told the result.
 */
#include "mfc/CDialog.h"

#include "mfc/AfxDialogScript.h"
#include "norfra/UxHostDialogUser.h"

#include <map>
#include <memory>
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
    // The store is built on the first call, before any registration or lookup uses it.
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
    // Returned as a copy, so the caller runs the user without holding the lock.
    return templates.user;
}
// The host's person, when it has one and no modal user is installed: asked once for what to do
// in this dialog, which it then does in its first turn; it has nothing more to do after that.
AfxModalUser HostScriptedUser(const UxHostDialogUser& host, const std::string& dialogName,
                              std::shared_ptr<std::string> problem)
{
    std::string script;
    // No script from the host gives an empty user, so the dialog ends as cancelled at once.
    if (!host.next || !host.next(dialogName, script))
        return {};
    std::vector<AfxDialogAction> actions;
    // A script that fails to parse also gives an empty user, and the reason stays in problem for
    // the host's ended callback.
    if (!AfxParseDialogScript(script, actions, *problem))
        return {};
    // The flag is shared because DoModal copies the function on every turn, and every copy must
    // see that the script has already run.
    auto done = std::make_shared<bool>(false);
    return [actions, done, problem](CDialog& dialog)
    {
        if (*done)
            return false;
        *done = true;
        // The outcome is not checked here: any reason lands in problem, and the next turn answers
        // false, which cancels a dialog the script left open.
        AfxRunDialogScript(dialog, actions, *problem);
        return true;
    };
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
        // Only the lookup and the copy happen under the lock; the controls are created from the
        // copy afterwards.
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
    // A dialog created by name keeps templateId_ at 0, so DoModal names it by templateName_.
    templateName_ = templateName;
    for (const auto& control : controls)
        AddChild(control.id, control.visible);
    BecomeTopLevel();
    return true;
}

bool CDialog::CreateForModal()
{
    // A name given to the constructor wins over an id; with neither, template 0 is looked up.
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
    // Reset on every run, so a dialog can be run modal more than once.
    result_ = IDCANCEL;
    OnInitDialog();
    ShowWindow(SW_SHOW);
    const std::string dialogName = !templateName_.empty() ? templateName_ : std::to_string(templateId_);
    // An installed modal user takes precedence: the host is then left empty, is never asked for a
    // script and is not told the result.
    const UxHostDialogUser host = CurrentUser() ? UxHostDialogUser{} : UxGetHostDialogUser();
    auto problem = std::make_shared<std::string>();
    const AfxModalUser scripted = host.next ? HostScriptedUser(host, dialogName, problem) : AfxModalUser{};
    auto pumpWhileOpen = [this]
    {
        while (!ended_ && AfxPumpMessage())
        {
        }
    };
    for (int turn = 0; !ended_; ++turn)
    {
        // Messages posted by OnInitDialog, ShowWindow or the last turn are handled before the user
        // acts.
        pumpWhileOpen();
        if (ended_)
            break;
        const AfxModalUser user = host.next ? scripted : CurrentUser();
        // Once the turn count reaches kMaxUserTurns, the user is no longer called and the dialog
        // is cancelled.
        const bool more = user && turn < kMaxUserTurns && user(*this);
        pumpWhileOpen();
        if (!more && !ended_)
            EndDialog(IDCANCEL);
    }
    ShowWindow(SW_HIDE);
    modal_ = false;
    if (host.ended)
        host.ended(dialogName, result_, *problem);
    return result_;
}

CWnd* CDialog::ControlOwner(int id)
{
    // A plain dialog answers only for its own controls; a subclass may answer with a page instead.
    return GetDlgItem(id) ? this : nullptr;
}

void CDialog::EndDialog(int result)
{
    // This only sets flags: DoModal's pump loops check ended_ and stop once the current message is
    // handled.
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
    // Any other id answers false, so the command is left unhandled here.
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

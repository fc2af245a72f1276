#pragma once
// A dialog of the headless window layer, created from a registered template that lists its
// controls. Templates are registered by number or by name (the language module's "IDD_" names).
// A dialog runs modeless (Create) or modal (DoModal); a modal one is operated by the modal user
// that the host or a test installs, since there is no desktop and no person at it.
#include "mfc/CWnd.h"

#include <functional>
#include <string>
#include <vector>

// A control of a dialog template: its id and whether it starts visible.
struct AfxDialogControl
{
    int id;
    bool visible = true;
};

// Registers (or replaces) the template with that id or name.
void AfxRegisterDialogTemplate(UINT templateId, std::vector<AfxDialogControl> controls);
void AfxRegisterDialogTemplate(const std::string& templateName, std::vector<AfxDialogControl> controls);
bool AfxHasDialogTemplate(UINT templateId);
bool AfxHasDialogTemplate(const std::string& templateName);

class CDialog;

// Who acts on a modal dialog: handed the innermost modal dialog whenever no message waits for
// it, the user acts as a person would (selects a row, types, clicks a button) and answers true
// while it has more to do. Answering false ends its turn for good: a dialog still open then ends
// as cancelled. Without a user every modal dialog ends as cancelled at once. Process-wide.
using AfxModalUser = std::function<bool(CDialog& dialog)>;
void AfxSetModalUser(AfxModalUser user);

class CDialog : public CWnd
{
public:
    CDialog() = default;
    // A dialog for DoModal, on the template of that name or id.
    explicit CDialog(const char* templateName) : templateName_(templateName) {}
    explicit CDialog(UINT templateId) : modalTemplateId_(templateId) {}

    // Creates the dialog's controls from the template; false when the template is unknown.
    bool Create(UINT templateId, CWnd* parent = nullptr);
    bool Create(const std::string& templateName, CWnd* parent = nullptr);
    UINT TemplateId() const { return templateId_; }
    const std::string& TemplateName() const { return templateName_; }

    // Creates the dialog, runs it until it ends and answers how it ended (IDOK, IDCANCEL, the
    // value given to EndDialog), or -1 when its template is unknown.
    int DoModal();
    // Ends a modal dialog with that result once the current message is handled.
    void EndDialog(int result);
    bool IsModal() const { return modal_; }
    // The window that holds the control with that id, where a person would find it: the dialog
    // itself, or a page it shows (a property sheet); null when none does.
    virtual CWnd* ControlOwner(int id);

protected:
    bool OnCommand(int id) override;
    // Called by DoModal once the controls exist, before the user acts.
    virtual bool OnInitDialog() { return true; }
    // The default buttons end a modal dialog and hide a modeless one.
    virtual void OnOK();
    virtual void OnCancel();
    // The help button or key.
    virtual void OnHelp() {}

private:
    bool CreateForModal();

    UINT templateId_ = 0;
    UINT modalTemplateId_ = 0;
    std::string templateName_;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

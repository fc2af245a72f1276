#pragma once
// A modeless dialog of the headless window layer, created from a registered template that
// lists its controls.
#include "mfc/CWnd.h"

#include <vector>

// A control of a dialog template: its id and whether it starts visible.
struct AfxDialogControl
{
    int id;
    bool visible = true;
};

// Registers (or replaces) the template with that id.
void AfxRegisterDialogTemplate(UINT templateId, std::vector<AfxDialogControl> controls);
bool AfxHasDialogTemplate(UINT templateId);

class CDialog : public CWnd
{
public:
    CDialog() = default;
    // Creates the dialog's controls from the template; false when the template is unknown.
    bool Create(UINT templateId, CWnd* parent = nullptr);
    UINT TemplateId() const { return templateId_; }

protected:
    bool OnCommand(int id) override;
    // The default buttons hide the dialog.
    virtual void OnOK() { ShowWindow(SW_HIDE); }
    virtual void OnCancel() { ShowWindow(SW_HIDE); }

private:
    UINT templateId_ = 0;
};

/*
 * Builds a bar from a dialog template, keeping owner, style and id, then shows it; its controls'
 * commands are sent to the owner, false without one.
 */
#include "mfc/CDialogBar.h"

bool CDialogBar::Create(CWnd* owner, const std::string& templateName, UINT style, UINT id)
{
    if (!CDialog::Create(templateName, owner))
        return false;
    owner_ = owner;
    style_ = style;
    barId_ = id;
    ShowWindow(SW_SHOW);
    return true;
}

bool CDialogBar::OnCommand(int id)
{
    return owner_ && owner_->SendMessage(WM_COMMAND, static_cast<WPARAM>(id)) != 0;
}

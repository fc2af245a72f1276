/*
 * Passes the host's commands, and the updates of the items that carry them, into the framework's
 * message routing, joined to the host's command targets for the object's lifetime.
 */
#include "mfc/UxGlobalCmdTarget.h"

#include "mfc/CCmdUI.h"

UxGlobalCmdTarget::UxGlobalCmdTarget()
{
    UxAddCommandTarget(this);
}

UxGlobalCmdTarget::~UxGlobalCmdTarget()
{
    UxRemoveCommandTarget(this);
}

bool UxGlobalCmdTarget::OnCommand(uint32_t commandId)
{
    return OnCmdMsg(commandId, CN_COMMAND, nullptr, nullptr);
}

bool UxGlobalCmdTarget::UpdateCommand(uint32_t commandId, bool& enabled, bool& checked)
{
    CCmdUI item(commandId);
    // A false result leaves enabled and checked untouched.
    if (!OnCmdMsg(commandId, CN_UPDATE_COMMAND_UI, &item, nullptr))
        return false;
    enabled = item.Enabled();
    checked = item.Check() != BST_UNCHECKED;
    return true;
}

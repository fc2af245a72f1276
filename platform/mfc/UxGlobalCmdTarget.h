#pragma once
// A command target the host routes its menu and tool-bar commands to, whatever window has the
// focus: it joins the framework's targets while it lives, and each command, or the update of the
// item that carries it, reaches its OnCmdMsg (the update with a CCmdUI to set).
#include "mfc/CCmdTarget.h"
#include "norfra/UxCommandTarget.h"

class UxGlobalCmdTarget : public CCmdTarget, private UxCommandTarget
{
public:
    UxGlobalCmdTarget();
    ~UxGlobalCmdTarget() override;
    UxGlobalCmdTarget(const UxGlobalCmdTarget&) = delete;
    UxGlobalCmdTarget& operator=(const UxGlobalCmdTarget&) = delete;

private:
    bool OnCommand(uint32_t commandId) override;
    bool UpdateCommand(uint32_t commandId, bool& enabled, bool& checked) override;
};

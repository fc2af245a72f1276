#pragma once
// The base of the class library's command targets: a command, or the update of the control that
// carries it, is offered to a target through OnCmdMsg, which answers whether the target handled
// it. The stand-in keeps no message maps, so the base handles nothing.
#include "mfc/AfxTypes.h"

// What a caller asks when it wants to know a command's handler rather than run it.
struct AFX_CMDHANDLERINFO;

// OnCmdMsg's codes: run the command; update the state of the control that carries it (the extra
// argument is then the control's CCmdUI).
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

class CCmdTarget
{
public:
    virtual ~CCmdTarget() = default;
    virtual bool OnCmdMsg(UINT /*id*/, int /*code*/, void* /*extra*/, AFX_CMDHANDLERINFO* /*handlerInfo*/)
    {
        return false;
    }
};

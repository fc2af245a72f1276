#pragma once
// The breakpoint system's answers to the driver's breakpoint entries and macro functions, as far
// as the physical breakpoint table gives them: the host's own breakpoints, the ids hit at the
// last stop and the clearing of breakpoints that setup macros made. The text form and the
// project's stored breakpoints come with the user-breakpoint kinds; until then they keep the
// driver's default answers.
#include "driver/TdBreakpointServices.h"

class TableBreakpointServices : public TdBreakpointServices
{
public:
    int16_t SetSystemBreak(const TdBreakRecord& record, uint32_t& handle) override;
    int16_t ClearSystemBreak(uint32_t handle) override;
    uint32_t HitBreakpointIds(uint32_t* buffer, uint32_t capacity) override;
    void ClearMacroBreakpoint(uint32_t id) override;
};

// The one instance, for a deliverable to install.
TableBreakpointServices& TheTableBreakpointServices();

#pragma once
// A user breakpoint whose place is a location expression. The kernel always receives and
// hands back the DkUserBreakpointBase part.
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUserBreakpointBase.h"

class DkUleUserBreakpointBase : public virtual DkUserBreakpointBase
{
public:
    // A copy owning its own kernel expression.
    virtual DkUle GetUle() = 0;
    virtual bool SetUle(const DkUle& ule) = 0;
    virtual uint32_t GetAccessType() = 0;

    DkUleUserBreakpointBase* AsUleBreakpoint() override { return this; }
    void Register(DkUserBreakCategoryProvider& category) override;
};

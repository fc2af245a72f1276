#include "breakpoints/DbpBreakpointCategory.h"

namespace Dbp
{

bool BreakpointCategoryBase::DeleteBreakpoint(DkUserBreakpointBase* given)
{
    if (!given)
        return false;
    auto* breakpoint = dynamic_cast<UserBreakpoint*>(given);
    if (breakpoint && breakpoint->IsEnabled() && !breakpoint->SetEnabled(false))
        return false;
    given->Unregister();
    delete given;
    NotifyUserBreakpointsChanged();
    return true;
}

} // namespace Dbp

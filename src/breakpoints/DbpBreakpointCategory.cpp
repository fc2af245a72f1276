/*
 * Deletes a breakpoint of any category by handing a deleting callback to
 * DeleteOrDeferUserBreakpoint.
 */
#include "breakpoints/DbpBreakpointCategory.h"

#include "breakpoints/PhysicalBreakTable.h"

namespace Dbp
{

bool BreakpointCategoryBase::DeleteBreakpoint(DkUserBreakpointBase* given)
{
    if (!given)
        return false;
    // A hit being dispatched on the run thread may still ask this breakpoint whether to stop.
    return DeleteOrDeferUserBreakpoint(given,
                                       [](DkUserBreakpointBase* now)
                                       {
                                           // An enabled breakpoint whose requests cannot be
                                           // withdrawn is kept, and the callback answers false; a
                                           // breakpoint that is not a UserBreakpoint skips the
                                           // disabling.
                                           auto* breakpoint = dynamic_cast<UserBreakpoint*>(now);
                                           if (breakpoint && breakpoint->IsEnabled() &&
                                               !breakpoint->SetEnabled(false))
                                               return false;
                                           // Unregistered before it is deleted; the kernel is
                                           // notified only once the breakpoint is gone.
                                           now->Unregister();
                                           delete now;
                                           NotifyUserBreakpointsChanged();
                                           return true;
                                       });
}

} // namespace Dbp

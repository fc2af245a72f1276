#pragma once
// The kernel's lists of user breakpoints, as the driver's breakpoint objects. After creating,
// deleting, editing, enabling or disabling one the driver's categories call
// NotifyUserBreakpointsChanged (DkNotifications.h).
#include "kernelapi/DkNotifications.h"

#include <vector>

class DkUserBreakCategoryProvider;
class DkUserBreakpointBase;
class DkUleUserBreakpointBase;

void GetAllUserBreakpoints(std::vector<DkUserBreakpointBase*>& breakpoints);
void GetCategoryUserBreakpoints(const DkUserBreakCategoryProvider& category,
                                std::vector<DkUserBreakpointBase*>& breakpoints);
void GetAllUleUserBreakpoints(std::vector<DkUleUserBreakpointBase*>& breakpoints);
void GetAllUserBreakpoints2(std::vector<DkUserBreakpointBase*>& breakpoints);
// The long text of a breakpoint, valid until the next call.
const char* GetUserBreakpointText(DkUserBreakpointBase& breakpoint);

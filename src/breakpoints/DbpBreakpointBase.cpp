/*
 * Holds the session-wide live flag and the enabled/live state machine shared by user breakpoints.
 * SetEnabled and SetLive turn state changes into Apply or Withdraw on the kind's requests, and
 * SetEnabled notifies only when the change succeeded. OnHit logs the hit, records the breakpoint's
 * id for the core and asks to stop for the user.
 */
#include "breakpoints/DbpBreakpointBase.h"

#include "breakpoints/DbpTexts.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "runtime/ResString.h"

#include <atomic>

namespace Dbp
{

namespace
{
std::atomic<bool> systemLive{false};
}

bool IsBreakpointSystemLive()
{
    return systemLive.load();
}

void SetBreakpointSystemLive()
{
    systemLive = true;
}

// A breakpoint created after the session went live starts out live.
BreakpointState::BreakpointState() : live_(IsBreakpointSystemLive()) {}

bool BreakpointState::SetEnabled(bool enable)
{
    if (enable == enabled_)
        return true;
    // Not live: only the flag changes, and no requests are applied or withdrawn.
    if (!live_)
    {
        enabled_ = enable;
        NotifyUserBreakpointsChanged();
        return true;
    }
    if (enable)
    {
        const bool applied = Apply();
        enabled_ = applied;
        if (applied)
            NotifyUserBreakpointsChanged();
        return applied;
    }
    // A withdrawal the table refused leaves the breakpoint enabled: its requests are still set.
    const bool withdrawn = Withdraw();
    enabled_ = !withdrawn;
    if (withdrawn)
        NotifyUserBreakpointsChanged();
    return withdrawn;
}

bool BreakpointState::SetLive(bool live)
{
    live_ = live;
    // An enabled breakpoint that fails to apply on going live ends up disabled and reports false;
    // on going dead the result of Withdraw is ignored and true is returned.
    if (live && enabled_ && !Apply())
    {
        enabled_ = false;
        return false;
    }
    if (!live)
        Withdraw();
    return true;
}

void BreakpointState::ReportHit(int32_t core)
{
    LogInfo((ResFormat(kTextHit) % GetText(0)).Str());
    RecordHitBreakpointId(core, GetId());
}

std::string BreakpointState::GetText(int32_t)
{
    DkUserBreakCategoryProvider* category = GetCategory();
    return category ? category->GetDisplayName() : std::string();
}

int32_t BreakpointState::OnHit(int32_t core)
{
    ReportHit(core);
    return kStopForUser;
}

} // namespace Dbp

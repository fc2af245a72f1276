/*
 * Stores the installed hit dispatcher atomically and passes a stop's collected hits to it, keeping
 * its action and owners. Without a dispatcher, any hit means a stop for the user with no owners.
 */
#include "driver/TdBreaksToReport.h"

#include <atomic>

namespace
{
std::atomic<TdBreakHitDispatcher*> dispatcher{nullptr};
} // namespace

void SetBreakHitDispatcher(TdBreakHitDispatcher* hitDispatcher)
{
    dispatcher.store(hitDispatcher);
}

void BreaksToReport::Reset()
{
    if (TdBreakHitDispatcher* current = dispatcher.load())
        current->ResetBreakHits(0);
    hits_.clear();
    action_ = kResume;
    owners_.clear();
}

void BreaksToReport::DispatchHits()
{
    TdBreakHitDispatcher* current = dispatcher.load();
    if (!current)
    {
        action_ = hits_.empty() ? kResume : kStopForUser;
        owners_.clear();
        return;
    }
    current->DispatchHits(hits_);
    action_ = current->GetBreakHitAction(0);
    owners_ = current->GetBreakHitOwners(0);
}

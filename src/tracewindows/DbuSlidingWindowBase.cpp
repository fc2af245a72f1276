/*
 * Shared behaviour of the sliding windows, built around the source chosen at construction. When
 * there is no source, the enable, browse and core queries answer false or core 0.
 */
#include "tracewindows/DbuSlidingWindowBase.h"

#include "kernelapi/DkExecution.h"
#include "norfra/UxUiQueue.h"
#include "tracewindows/DbuTraceWindowColumns.h"

DbuSlidingWindowBase::DbuSlidingWindowBase()
    : DkNotifySubscriber(DkSubscribeLater{}), provider_(GetCurrentSlidingTraceProvider(false))
{
    codeZone_ = provider_ ? provider_->GetCodeZone() : 0;
}

bool DbuSlidingWindowBase::CanEnable()
{
    return provider_ && provider_->IsAvailable();
}

bool DbuSlidingWindowBase::IsEnabled()
{
    return IsSlidingTraceProviderEnabled(provider_);
}

bool DbuSlidingWindowBase::IsBrowsing()
{
    return provider_ && provider_->IsBrowsing();
}

int32_t DbuSlidingWindowBase::GetCore()
{
    return provider_ ? provider_->GetCoreIndex() : 0;
}

void DbuSlidingWindowBase::ShowWindow(bool show)
{
    // A window shown while the core runs starts frozen; notice code 0 in FollowTarget thaws it.
    if (show && IsCoreRunning(-1))
        Freeze(true);
}

bool DbuSlidingWindowBase::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{};
    spec.background = UxColor::kTraceFamilyBg;
    return true;
}

bool DbuSlidingWindowBase::GetContextMenu(std::vector<MenuItem>& items)
{
    TraceMenuItems(Menu(), *this, items);
    return true;
}

void DbuSlidingWindowBase::HandleContextMenu(int32_t commandId)
{
    RunTraceMenuCommand(Menu(), *this, commandId);
}

void DbuSlidingWindowBase::DoubleClick(int64_t, int32_t)
{
    ToggleBrowse();
}

UxColorRef DbuSlidingWindowBase::StripeBackground(int64_t index)
{
    const bool browsing = IsBrowsing();
    const UxColorRef base = browsing ? DbuTraceColors::kBrowseStripe : UxColor::kTraceFamilyBg;
    const UxColorRef alternate = browsing ? DbuTraceColors::kBrowsePlain : UxColor::AltStripe(base);
    // With stripe_ false, row 0 is even, and true differs from false, so it gets the alternate
    // colour while row 1 gets the base; flipping stripe_ swaps the two.
    return (index % 2 == 0) == stripe_ ? base : alternate;
}

bool DbuSlidingWindowBase::CanNavigate(SlidingWindowState& state)
{
    if (provider_ && IsEnabled())
        return true;
    // Cleared so the framework sees no rows instead of stale ones.
    state = SlidingWindowState{};
    return false;
}

void DbuSlidingWindowBase::FollowTarget(uint8_t code, DbuSlidingWindowBase* (*current)())
{
    if (code != 0 && code != 1)
        return;
    UxPostToUiThread(
        [code, current]
        {
            // The lambda captures only the code and the lookup, not a window, so a window
            // destroyed before this runs is not touched; the lookup may give null or a newer
            // window.
            DbuSlidingWindowBase* window = current();
            if (!window)
                return;
            window->Freeze(code == 1);
            if (code == 0)
                window->NavigationUpdate(UxSlidingNavigation::kEnd);
        });
}

#pragma once
// What a stripe or an axis makes on the stack to reach its window: a device context of the
// window (taken on first request, its state saved and given back at the end), invalidation,
// the data range, the cycle clock and time markers.
#include "timeline/DbuGraphWindow.h"

#include <memory>
#include <string>

class StripeWindowContext
{
public:
    explicit StripeWindowContext(DbuGraphWindow& window, DbuGraphWindow::Stripe* stripe = nullptr)
        : window_(window), stripe_(stripe)
    {
    }
    ~StripeWindowContext();
    StripeWindowContext(const StripeWindowContext&) = delete;
    StripeWindowContext& operator=(const StripeWindowContext&) = delete;

    GdiSurface& GetDC();
    void Invalidate() { window_.Invalidate(); }
    bool GetTotalDataRange(DbuTimeRange& range) const { return window_.GetTotalDataRange(range); }
    int GetClock() const { return window_.GetCycleClock(); }
    DbuGraphWindow::Stripe* GetStripe() const { return stripe_; }

private:
    DbuGraphWindow& window_;
    DbuGraphWindow::Stripe* stripe_;
    std::unique_ptr<GdiSurface> dc_;
    int saved_ = 0;
};

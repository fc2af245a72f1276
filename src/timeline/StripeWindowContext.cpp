/*
 * Takes the window's device context lazily, saving its state, and restores it on destruction.
 */
#include "timeline/StripeWindowContext.h"

StripeWindowContext::~StripeWindowContext()
{
    if (dc_)
        dc_->RestoreDC(saved_);
}

GdiSurface& StripeWindowContext::GetDC()
{
    if (!dc_)
    {
        dc_ = window_.GetDC();
        saved_ = dc_->SaveDC();
    }
    return *dc_;
}

/*
 * Base behaviour that graph-window stripes inherit. Fonts come in three sizes derived from the
 * font database's fixed and proportional defaults. They are built in the constructor and rebuilt
 * by Poll once OnFontsChanged has flagged them. The data-changed flag is guarded by the mutex, and
 * TakeViewChanges pairs it with the visible range the stripe last saw. Time, pixel and selection
 * queries go through the owning window.
 */
#include "timeline/DbuGraphWindowStripe.h"

#include "norfra/UxFontDb.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// A derived height keeps the sign of the database's and is at least 1 in magnitude.
int StripeDerivedFontHeight(int height, int size)
{
    // Size 1 takes three quarters of the magnitude, size 2 half, and any other size the full
    // magnitude: for -16, size 1 gives -(8+4) = -12 and size 2 gives -8.
    const int magnitude = std::abs(height);
    int derived = magnitude;
    if (size == 1)
        derived = magnitude / 2 + magnitude / 4;
    else if (size == 2)
        derived = magnitude / 2;
    // A small database height can derive to 0 (for example 1 at size 2), so the floor makes the
    // result 1, or -1 for a negative height.
    derived = std::max(derived, 1);
    return height < 0 ? -derived : derived;
}

int StripeFontSlot(int size)
{
    // Maps the requested size onto the three slots of fixed_ and proportional_, so a value such as
    // 5 or -1 still indexes inside the arrays.
    return size == 1 || size == 2 ? size : 0;
}

} // namespace

DbuGraphWindow::Stripe::Stripe(DbuGraphWindow& window) : window_(window)
{
    BuildFonts();
}

DbuGraphWindow::Stripe::~Stripe() = default;

void DbuGraphWindow::Stripe::BuildFonts()
{
    const int fixedHeight = UxFontDb::Instance().GetHeight("DefaultFixed");
    const int proportionalHeight = UxFontDb::Instance().GetHeight("DefaultProportional");
    for (int size = 0; size < 3; ++size)
    {
        fixed_[size] = {GdiFace::Fixed, StripeDerivedFontHeight(fixedHeight, size)};
        proportional_[size] = {GdiFace::Proportional, StripeDerivedFontHeight(proportionalHeight, size)};
    }
}

bool DbuGraphWindow::Stripe::Poll()
{
    // fontsDirty_ starts true and the constructor does not clear it, so the first Poll rebuilds
    // the fonts once more and answers true.
    if (!fontsDirty_)
        return false;
    BuildFonts();
    fontsDirty_ = false;
    return true;
}

bool DbuGraphWindow::Stripe::HasToolTipAt(int, int, GdiRect&)
{
    return false;
}

std::string DbuGraphWindow::Stripe::GetTooltip(int, int)
{
    return "Missing 'GetTooltip' override in stripe";
}

uint64_t DbuGraphWindow::Stripe::PixelToTime(int x) const
{
    return window_.PixelToTime(x);
}

GdiFont DbuGraphWindow::Stripe::GetFixedFont(int size) const
{
    return fixed_[StripeFontSlot(size)];
}

GdiFont DbuGraphWindow::Stripe::GetProportionalFont(int size) const
{
    return proportional_[StripeFontSlot(size)];
}

GdiSize DbuGraphWindow::Stripe::MeasureText(GdiSurface* dc, const GdiFont& font, const std::string& text)
{
    if (!dc)
        return {10, 10};
    return GdiMeasureText(font, text);
}

GdiSize DbuGraphWindow::Stripe::MeasureProportionalText(const std::string& text) const
{
    // The device context is held only for this measurement; a null one from the window still gets
    // MeasureText's fallback size.
    const std::unique_ptr<GdiSurface> dc = window_.GetDC();
    return MeasureText(dc.get(), GetProportionalFont(0), text);
}

void DbuGraphWindow::Stripe::MarkDataChanged()
{
    GeThread::Lock lock(mutex_);
    dataChanged_ = true;
}

bool DbuGraphWindow::Stripe::TakeDataChanged(bool clear)
{
    GeThread::Lock lock(mutex_);
    const bool changed = dataChanged_;
    // With clear false the flag is only peeked, so a later TakeDataChanged or TakeViewChanges
    // still sees it.
    if (clear)
        dataChanged_ = false;
    return changed;
}

bool DbuGraphWindow::Stripe::TakeAxisChanged()
{
    const bool changed = axisChanged_;
    axisChanged_ = false;
    return changed;
}

void DbuGraphWindow::Stripe::TakeViewChanges(bool& viewMoved, bool& dataChanged)
{
    GeThread::Lock lock(mutex_);
    // Before the first call no view is known, so the first call reports both data changed and view
    // moved, whatever the flag held.
    dataChanged = dataChanged_ || !viewKnown_;
    dataChanged_ = false;
    const DbuTimeRange view = window_.GetVisibleRange();
    viewMoved = !(viewKnown_ && view == lastView_);
    lastView_ = view;
    viewKnown_ = true;
}

DbuGraphWindow::Stripe::SelectionPixels DbuGraphWindow::Stripe::GetSelectionPixels() const
{
    SelectionPixels pixels;
    pixels.owner = owner_;
    const Selection selection = window_.GetSelection();
    if (!selection.hasSelection)
        return pixels;
    if (!selection.nonEmpty)
    {
        const DbuPixelAnswer at = window_.TimeToPixel(selection.anchor);
        if (at.side == 0)
        {
            pixels.leftVisible = true;
            pixels.anchorLeft = true;
            pixels.leftX = at.x;
        }
        return pixels;
    }
    const DbuPixelAnswer anchor = window_.TimeToPixel(selection.anchor);
    const DbuPixelAnswer tail = window_.TimeToPixel(selection.tail);
    // Both ends off the same side of the view means nothing of the span shows; ends on opposite
    // sides still span the whole plot.
    if (anchor.side != 0 && anchor.side == tail.side)
        return pixels;
    pixels.span = true;
    // Equal pixels are ordered by time, so an anchor at 500 and a tail at 505 that fall into one
    // column still count the anchor as left.
    const bool anchorIsLeft = anchor.x < tail.x || (anchor.x == tail.x && selection.anchor <= selection.tail);
    const DbuPixelAnswer& left = anchorIsLeft ? anchor : tail;
    const DbuPixelAnswer& right = anchorIsLeft ? tail : anchor;
    pixels.leftX = left.x;
    pixels.rightX = right.x;
    pixels.leftVisible = left.side == 0;
    pixels.rightVisible = right.side == 0;
    pixels.anchorLeft = anchorIsLeft;
    return pixels;
}

/*
 * Holds the device-context state (pen, position, font, text colour, and a clip made of rectangles
 * that do not overlap) and a stack of saved copies of it. A primitive goes to the backend's
 * DoFill, DoLine or DoText only when it would draw something and the clip is not empty. Clip edits
 * always call ClipChanged, while RestoreDC calls it only when the restored clip differs.
 */
#include "gdi/GdiSurface.h"

#include <algorithm>

namespace
{

// The parts of `rect` outside `hole`, as at most four rectangles.
void GdiSubtractRect(const GdiRect& rect, const GdiRect& hole, std::vector<GdiRect>& out)
{
    const GdiRect common = rect.Intersect(hole);
    if (common.IsEmpty())
    {
        out.push_back(rect);
        return;
    }
    // Above and below the hole span the full width, while left and right stay within the hole's
    // rows, so the pieces never overlap. For example, {0,0,10,10} minus {3,3,6,6} gives
    // {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
    const GdiRect pieces[] = {
        {rect.left, rect.top, rect.right, common.top},
        {rect.left, common.bottom, rect.right, rect.bottom},
        {rect.left, common.top, common.left, common.bottom},
        {common.right, common.top, rect.right, common.bottom},
    };
    for (const GdiRect& piece : pieces)
        if (!piece.IsEmpty())
            out.push_back(piece);
}

} // namespace

// Negative sizes become 0, and a surface with no area starts with an empty clip, so nothing on it
// is ever drawn.
GdiSurface::GdiSurface(int width, int height) : width_(std::max(width, 0)), height_(std::max(height, 0))
{
    if (width_ > 0 && height_ > 0)
        state_.clip.push_back({0, 0, width_, height_});
}

void GdiSurface::FillRect(const GdiRect& rect, GdiColor color)
{
    if (!rect.IsEmpty() && !state_.clip.empty())
        DoFill(rect, color);
}

void GdiSurface::LineTo(int x, int y)
{
    const GdiPoint from = state_.position;
    state_.position = {x, y};
    // A zero-length line draws nothing, but the position has already moved.
    if (!(from == state_.position) && !state_.clip.empty())
        DoLine(from, state_.position, state_.pen);
}

void GdiSurface::TextOut(int x, int y, const std::string& text)
{
    if (!text.empty() && !state_.clip.empty())
        DoText({x, y}, text, state_.font, state_.textColor);
}

void GdiSurface::DrawTextLine(const GdiRect& rect, const std::string& text)
{
    if (rect.IsEmpty() || text.empty())
        return;
    const int saved = SaveDC();
    IntersectClipRect(rect);
    const GdiSize size = MeasureText(text);
    // Centring uses integer division: a 20-pixel-high rect and 15-pixel text put the text 2 pixels
    // down. Taller text starts above the rect and is cut by its clip.
    TextOut(rect.left, rect.top + (rect.Height() - size.cy) / 2, text);
    RestoreDC(saved);
}

int GdiSurface::SaveDC()
{
    saved_.push_back(state_);
    // Numbers start at 1 and equal the stack depth after the push.
    return static_cast<int>(saved_.size());
}

bool GdiSurface::RestoreDC(int saved)
{
    if (saved < 1 || saved > static_cast<int>(saved_.size()))
        return false;
    // Comparing before assigning lets an unchanged clip keep a recording backend's current region
    // index.
    const bool clipChanged = saved_[saved - 1].clip != state_.clip;
    state_ = saved_[saved - 1];
    saved_.resize(saved - 1);
    if (clipChanged)
        ClipChanged();
    return true;
}

void GdiSurface::ExcludeClipRect(const GdiRect& rect)
{
    std::vector<GdiRect> remaining;
    for (const GdiRect& part : state_.clip)
        GdiSubtractRect(part, rect, remaining);
    state_.clip = std::move(remaining);
    ClipChanged();
}

void GdiSurface::IntersectClipRect(const GdiRect& rect)
{
    std::vector<GdiRect> remaining;
    for (const GdiRect& part : state_.clip)
    {
        const GdiRect common = part.Intersect(rect);
        if (!common.IsEmpty())
            remaining.push_back(common);
    }
    state_.clip = std::move(remaining);
    ClipChanged();
}

/*
 * Records each fill, line and text that passes the base surface's clip checks as a primitive,
 * tagged with the clip bounds and an index into a list of clip snapshots. ClipChanged only clears
 * a flag, and the next primitive takes a new snapshot, so every primitive drawn under one clip
 * shares one copy. ReplayOnto walks the primitives in runs of equal snapshot index and redraws
 * each run on another surface within each part of that snapshot.
 */
#include "gdi/GdiRecordingSurface.h"

#include <algorithm>

std::vector<GdiPrimitive> GdiRecordingSurface::OfKind(GdiPrimitive::Kind kind) const
{
    std::vector<GdiPrimitive> found;
    std::copy_if(primitives_.begin(), primitives_.end(), std::back_inserter(found),
                 [kind](const GdiPrimitive& primitive) { return primitive.kind == kind; });
    return found;
}

// The smallest rectangle around every part of the clip region, so parts {0,0,10,5} and {20,5,30,8}
// give {0,0,30,8}. An empty region gives the all-zero rectangle.
GdiRect GdiRecordingSurface::ClipBounds() const
{
    const std::vector<GdiRect>& region = ClipRegion();
    if (region.empty())
        return {};
    GdiRect bounds = region.front();
    for (const GdiRect& part : region)
        bounds = {std::min(bounds.left, part.left), std::min(bounds.top, part.top),
                  std::max(bounds.right, part.right), std::max(bounds.bottom, part.bottom)};
    return bounds;
}

void GdiRecordingSurface::Clear()
{
    primitives_.clear();
    clipRegions_.clear();
    // With the snapshots gone, the next primitive records the clip in force as region 0 again.
    clipRecorded_ = false;
}

int GdiRecordingSurface::CurrentClipRegion()
{
    // A new snapshot is taken only after ClipChanged, or when none exists (the first primitive, or
    // the first after Clear), so indices already stored in primitives keep pointing at their own
    // region.
    if (!clipRecorded_ || clipRegions_.empty())
    {
        clipRegions_.push_back(ClipRegion());
        clipRecorded_ = true;
    }
    return static_cast<int>(clipRegions_.size()) - 1;
}

GdiPrimitive& GdiRecordingSurface::Add(GdiPrimitive::Kind kind, GdiColor color)
{
    // The primitive is appended first, and the caller fills in its kind-specific fields through
    // the returned reference.
    GdiPrimitive& primitive = primitives_.emplace_back();
    primitive.kind = kind;
    primitive.color = color;
    primitive.clipBounds = ClipBounds();
    primitive.clipRegion = CurrentClipRegion();
    return primitive;
}

void GdiRecordingSurface::DoFill(const GdiRect& rect, GdiColor color)
{
    Add(GdiPrimitive::Kind::Fill, color).rect = rect;
}

void GdiRecordingSurface::DoLine(GdiPoint from, GdiPoint to, GdiColor color)
{
    GdiPrimitive& primitive = Add(GdiPrimitive::Kind::Line, color);
    primitive.from = from;
    primitive.to = to;
}

void GdiRecordingSurface::DoText(GdiPoint topLeft, const std::string& text, const GdiFont& font,
                                 GdiColor color)
{
    GdiPrimitive& primitive = Add(GdiPrimitive::Kind::Text, color);
    primitive.from = topLeft;
    // For topLeft (10,20) and a measured 30 by 15 text, the extent is {10,20,40,35}.
    const GdiSize size = GdiMeasureText(font, text);
    primitive.rect = {topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy};
    primitive.text = text;
    primitive.font = font;
}

void GdiRecordingSurface::ReplayOnto(GdiSurface& target, const GdiRect& rect) const
{
    // Replaying changes the target's pen, position, font, text colour and clip; the outer save
    // brings all of them back afterwards.
    const int outer = target.SaveDC();
    std::vector<GdiRect> parts;
    for (size_t first = 0; first < primitives_.size();)
    {
        // A run of primitives drawn under one clip region is replayed once per part of it; the
        // parts do not overlap, so each pixel is drawn once and in its order.
        const int region = primitives_[first].clipRegion;
        // Runs are consecutive primitives with equal indices, so indices 0,0,1,0 give three runs:
        // [0,2), [2,3) and [3,4).
        size_t end = first;
        while (end < primitives_.size() && primitives_[end].clipRegion == region)
            ++end;
        parts.clear();
        // Parts outside rect are dropped, and a run whose region misses rect entirely is not
        // drawn.
        for (const GdiRect& part : clipRegions_[region])
            if (const GdiRect common = part.Intersect(rect); !common.IsEmpty())
                parts.push_back(common);
        for (const GdiRect& part : parts)
        {
            const int saved = target.SaveDC();
            // This narrows the target's current clip, so whatever the target had already excluded
            // stays excluded.
            target.IntersectClipRect(part);
            for (size_t index = first; index < end; ++index)
                ReplayPrimitive(target, primitives_[index]);
            target.RestoreDC(saved);
        }
        first = end;
    }
    target.RestoreDC(outer);
}

void GdiRecordingSurface::ReplayPrimitive(GdiSurface& target, const GdiPrimitive& primitive)
{
    switch (primitive.kind)
    {
    case GdiPrimitive::Kind::Fill:
        target.FillRect(primitive.rect, primitive.color);
        break;
    case GdiPrimitive::Kind::Line:
        // The pen is set again for each line because an earlier replayed line may have left
        // another one. LineTo leaves the target's position at the line's end.
        target.SetPen(primitive.color);
        target.MoveTo(primitive.from.x, primitive.from.y);
        target.LineTo(primitive.to.x, primitive.to.y);
        break;
    case GdiPrimitive::Kind::Text:
        target.SetFont(primitive.font);
        target.SetTextColor(primitive.color);
        target.TextOut(primitive.from.x, primitive.from.y, primitive.text);
        break;
    }
}

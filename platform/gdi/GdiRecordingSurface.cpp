#include "gdi/GdiRecordingSurface.h"

#include <algorithm>

std::vector<GdiPrimitive> GdiRecordingSurface::OfKind(GdiPrimitive::Kind kind) const
{
    std::vector<GdiPrimitive> found;
    std::copy_if(primitives_.begin(), primitives_.end(), std::back_inserter(found),
                 [kind](const GdiPrimitive& primitive) { return primitive.kind == kind; });
    return found;
}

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

void GdiRecordingSurface::DoFill(const GdiRect& rect, GdiColor color)
{
    GdiPrimitive primitive;
    primitive.kind = GdiPrimitive::Kind::Fill;
    primitive.rect = rect;
    primitive.color = color;
    primitive.clipBounds = ClipBounds();
    primitives_.push_back(std::move(primitive));
}

void GdiRecordingSurface::DoLine(GdiPoint from, GdiPoint to, GdiColor color)
{
    GdiPrimitive primitive;
    primitive.kind = GdiPrimitive::Kind::Line;
    primitive.from = from;
    primitive.to = to;
    primitive.color = color;
    primitive.clipBounds = ClipBounds();
    primitives_.push_back(std::move(primitive));
}

void GdiRecordingSurface::DoText(GdiPoint topLeft, const std::string& text, const GdiFont& font,
                                 GdiColor color)
{
    GdiPrimitive primitive;
    primitive.kind = GdiPrimitive::Kind::Text;
    primitive.from = topLeft;
    const GdiSize size = GdiMeasureText(font, text);
    primitive.rect = {topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy};
    primitive.color = color;
    primitive.text = text;
    primitive.font = font;
    primitive.clipBounds = ClipBounds();
    primitives_.push_back(std::move(primitive));
}

#pragma once
// The recording backend: every primitive that reaches the surface, in order, with the pen,
// font or colour it was drawn with and the clip region's bounds at that moment, for tests to
// assert. It measures text with the same pinned fonts as the cairo backend.
#include "gdi/GdiSurface.h"

#include <string>
#include <vector>

struct GdiPrimitive
{
    enum class Kind
    {
        Fill,
        Line,
        Text,
    };
    Kind kind = Kind::Fill;
    GdiRect rect;       // Fill: the rectangle; Text: the text's extent at its place
    GdiPoint from;      // Line: start; Text: top left
    GdiPoint to;        // Line: end (left out)
    GdiColor color = 0; // fill colour, pen or text colour
    std::string text;   // Text
    GdiFont font;       // Text
    GdiRect clipBounds; // the bounds of the clip region when it was drawn
};

class GdiRecordingSurface final : public GdiSurface
{
public:
    using GdiSurface::GdiSurface;

    const std::vector<GdiPrimitive>& Primitives() const { return primitives_; }
    std::vector<GdiPrimitive> OfKind(GdiPrimitive::Kind kind) const;
    void Clear() { primitives_.clear(); }

protected:
    void DoFill(const GdiRect& rect, GdiColor color) override;
    void DoLine(GdiPoint from, GdiPoint to, GdiColor color) override;
    void DoText(GdiPoint topLeft, const std::string& text, const GdiFont& font, GdiColor color) override;

private:
    GdiRect ClipBounds() const;

    std::vector<GdiPrimitive> primitives_;
};

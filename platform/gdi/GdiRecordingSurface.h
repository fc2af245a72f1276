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
    int clipRegion = 0; // which of the surface's recorded clip regions was in force
};

class GdiRecordingSurface final : public GdiSurface
{
public:
    using GdiSurface::GdiSurface;

    const std::vector<GdiPrimitive>& Primitives() const { return primitives_; }
    std::vector<GdiPrimitive> OfKind(GdiPrimitive::Kind kind) const;
    // Forgets what was drawn; the memory is kept for the next drawing.
    void Clear();
    // Draws every recorded primitive again on `target`, each within its own clip region and
    // within `rect`: an off-screen drawing copied to the screen in one pass.
    void ReplayOnto(GdiSurface& target, const GdiRect& rect) const;

protected:
    void DoFill(const GdiRect& rect, GdiColor color) override;
    void DoLine(GdiPoint from, GdiPoint to, GdiColor color) override;
    void DoText(GdiPoint topLeft, const std::string& text, const GdiFont& font, GdiColor color) override;
    void ClipChanged() override { clipRecorded_ = false; }

private:
    GdiRect ClipBounds() const;
    // The index of the clip region in force, recording it when it changed since the last one.
    int CurrentClipRegion();
    GdiPrimitive& Add(GdiPrimitive::Kind kind, GdiColor color);
    static void ReplayPrimitive(GdiSurface& target, const GdiPrimitive& primitive);

    std::vector<GdiPrimitive> primitives_;
    std::vector<std::vector<GdiRect>> clipRegions_;
    bool clipRecorded_ = false;
};

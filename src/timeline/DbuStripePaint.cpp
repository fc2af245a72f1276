/*
 * Paints the band that each self-drawing stripe shares: colour shading, a reusable off-screen
 * buffer, and the title, message, selection and cursor drawing. Begin keeps the buffer while the
 * target's size is unchanged, clears it, and hands it out; End replays it onto the target inside
 * the given rectangle and forgets it, so each End pairs with an earlier Begin. DbuDrawEmptyStripe
 * splits the band at the label width and paints in a fixed order: label fill, title, graph fill,
 * selection, message, then cursor lines, so later layers cover earlier ones.
 */
#include "timeline/DbuStripePaint.h"

#include <algorithm>
#include <memory>

GdiColor DbuShadeColor(GdiColor color, double factor)
{
    // The no-colour sentinel is returned unchanged, so shading never turns it into a real colour.
    if (color == kDbuNoColor)
        return color;
    // Example: 200 with factor 0.82 gives 164.0, which becomes 164; 200 with factor 1.5 gives 300,
    // which is capped at 255.
    const auto part = [factor](unsigned value)
    { return static_cast<unsigned>(std::min(255.0, static_cast<double>(value) * factor)); };
    return GdiRGB(part(GdiRed(color)), part(GdiGreen(color)), part(GdiBlue(color)));
}

GdiSurface& DbuStripeBuffer::Begin(const GdiSurface& target)
{
    // A new size makes a new buffer; otherwise the same one is drawn again.
    if (!owned_ || owned_->Width() != target.Width() || owned_->Height() != target.Height())
        owned_ = std::make_unique<GdiRecordingSurface>(target.Width(), target.Height());
    // A reused buffer still holds the last frame, so it must be cleared before drawing again.
    owned_->Clear();
    surface_ = owned_.get();
    return *surface_;
}

void DbuStripeBuffer::End(GdiSurface& target, const GdiRect& rect)
{
    if (surface_)
        surface_->ReplayOnto(target, rect);
    // Resetting the pointer means an End without a fresh Begin replays nothing.
    surface_ = nullptr;
}

void DbuDrawStripeTitle(GdiSurface& dc, const GdiRect& label, const std::string& title, GdiColor color)
{
    dc.SetTextColor(color);
    const int width = dc.MeasureText(title).cx;
    // Example: with right 100 and a title 30 wide, the text spans 68 to 98; a title wider than the
    // column starts at label.left instead.
    dc.DrawTextLine({std::max(label.left, label.right - 2 - width), label.top, label.right - 2, label.bottom},
                    title);
}

void DbuDrawStripeMessage(GdiSurface& dc, const GdiRect& graph, const std::string& message, GdiColor color)
{
    dc.SetTextColor(color);
    const int width = dc.MeasureText(message).cx;
    // Example: with a graph 200 wide and a message 50 wide, the text starts at left + 75; a wider
    // message starts at graph.left.
    dc.DrawTextLine(
        {graph.left + std::max((graph.Width() - width) / 2, 0), graph.top, graph.right, graph.bottom},
        message);
}

void DbuDrawStripeSelection(GdiSurface& dc, const GdiRect& graph,
                            const DbuGraphWindow::Stripe::SelectionPixels& selection, GdiColor background)
{
    // The band is clipped to the graph area. The owning stripe shades it darker (0.82) than the
    // other stripes (0.95).
    if (selection.span)
        dc.FillRect(GdiRect{selection.leftX, graph.top, selection.rightX, graph.bottom}.Intersect(graph),
                    DbuShadeColor(background, selection.owner ? 0.82 : 0.95));
}

void DbuDrawStripeCursor(GdiSurface& dc, int top, int bottom,
                         const DbuGraphWindow::Stripe::SelectionPixels& selection, GdiColor background)
{
    // Each edge is drawn only when visible, as one pixel column at its x.
    const GdiColor cursor = selection.owner ? kDbuStripeOwnerCursor : DbuShadeColor(background, 0.85);
    if (selection.leftVisible)
        dc.FillRect({selection.leftX, top, selection.leftX + 1, bottom}, cursor);
    if (selection.rightVisible)
        dc.FillRect({selection.rightX, top, selection.rightX + 1, bottom}, cursor);
}

void DbuDrawEmptyStripe(GdiSurface& dc, const GdiRect& rect, int labelWidth,
                        const DbuGraphWindow::Stripe::SelectionPixels& selection,
                        const DbuStripeColors& colors, const std::string& title, const std::string& message)
{
    // The clamp keeps the split inside the band, so a negative or oversized labelWidth leaves the
    // label or the graph empty.
    const int split = std::clamp(rect.left + labelWidth, rect.left, rect.right);
    const GdiRect label{rect.left, rect.top, split, rect.bottom};
    const GdiRect graph{split, rect.top, rect.right, rect.bottom};
    dc.FillRect(label, colors.labelBackground);
    DbuDrawStripeTitle(dc, label, title, colors.title);
    dc.FillRect(graph, colors.graphBackground);
    DbuDrawStripeSelection(dc, graph, selection, colors.graphBackground);
    DbuDrawStripeMessage(dc, graph, message, colors.message);
    DbuDrawStripeCursor(dc, graph.top, graph.bottom, selection, colors.graphBackground);
}

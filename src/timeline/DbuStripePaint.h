#pragma once
// What every stripe that draws its own band shares: the four colours of a band, shading a
// colour, the off-screen buffer a stripe draws into and copies to the window in one block, and
// the band's title, message and cursor lines. The log stripes and the call-stack stripe draw
// through it, so that an empty band and its cursor look alike in every stripe.
#include "gdi/GdiRecordingSurface.h"
#include "timeline/DbuGraphWindowStripe.h"

#include <memory>
#include <string>

struct DbuStripeColors
{
    GdiColor graphBackground = GdiRGB(255, 255, 255);
    GdiColor labelBackground = GdiRGB(192, 192, 192);
    GdiColor title = GdiRGB(0, 0, 0);
    GdiColor message = GdiRGB(128, 128, 128);
};

// The cursor line of the stripe that owns the selection.
inline constexpr GdiColor kDbuStripeOwnerCursor = GdiRGB(0, 0, 128);

// No colour: a text or fill that is not drawn.
inline constexpr GdiColor kDbuNoColor = ~GdiColor{0};

// Each of red, green and blue multiplied by `factor`, truncated and capped at 255; no colour
// stays no colour.
GdiColor DbuShadeColor(GdiColor color, double factor);

// The off-screen drawing of one stripe. Begin hands out the buffer (cleared, with a fresh
// state); End copies the stripe's rectangle to the window's surface.
class DbuStripeBuffer
{
public:
    GdiSurface& Begin(const GdiSurface& target);
    void End(GdiSurface& target, const GdiRect& rect);

private:
    GdiRecordingSurface* surface_ = nullptr;
    std::unique_ptr<GdiRecordingSurface> owned_;
};

// The title right-aligned in the label column with a 2-pixel margin, centred vertically.
void DbuDrawStripeTitle(GdiSurface& dc, const GdiRect& label, const std::string& title, GdiColor color);
// A message centred in the graph area.
void DbuDrawStripeMessage(GdiSurface& dc, const GdiRect& graph, const std::string& message, GdiColor color);
// The shaded band of the selection over the graph area.
void DbuDrawStripeSelection(GdiSurface& dc, const GdiRect& graph,
                            const DbuGraphWindow::Stripe::SelectionPixels& selection, GdiColor background);
// The anchor and tail lines of the selection, one pixel wide, from `top` to `bottom`.
void DbuDrawStripeCursor(GdiSurface& dc, int top, int bottom,
                         const DbuGraphWindow::Stripe::SelectionPixels& selection, GdiColor background);
// The band of a stripe without rows: the label column with the title, the graph area with
// the selection, the message and the cursor lines.
void DbuDrawEmptyStripe(GdiSurface& dc, const GdiRect& rect, int labelWidth,
                        const DbuGraphWindow::Stripe::SelectionPixels& selection,
                        const DbuStripeColors& colors, const std::string& title, const std::string& message);

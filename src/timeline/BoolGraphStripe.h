#pragma once
// An abstract stripe of rows of two-level signals: each row a square wave that changes level
// every 10 nanoseconds from 0 to 1000 ns, on alternating row colours. A kind derived from it
// binds, names and navigates it; no window offers it by itself.
#include "timeline/DbuGraphWindowStripe.h"

class BoolGraphStripe : public DbuGraphWindow::Stripe
{
public:
    static constexpr int kRowHeight = 15;
    static constexpr GdiColor kLabelColor = GdiRGB(192, 192, 192);

    BoolGraphStripe(DbuGraphWindow& window, int rows, GdiColor colorA, GdiColor colorB);

    bool HasData() override { return true; }
    DbuTimeRange GetDataTimeRange() override { return {0, 1000}; }
    int GetHeight() override { return rows_ * kRowHeight; }
    int GetLabelWidth() override { return 80; }
    // The fonts are not rebuilt.
    void OnFontsChanged() override {}

    // Paints the rows into the stripe's full rectangle.
    virtual void DrawRows(GdiSurface& dc, const GdiRect& rect);

private:
    int rows_;
    GdiColor colorA_;
    GdiColor colorB_;
};

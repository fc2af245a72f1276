/*
 * Paints each of rows_ rows as a grey label cell and a plot band, bands alternating between
 * colorA_ and colorB_, with a square wave of 100 steps of 10 time units.
 */
#include "timeline/BoolGraphStripe.h"

BoolGraphStripe::BoolGraphStripe(DbuGraphWindow& window, int rows, GdiColor colorA, GdiColor colorB)
    : Stripe(window), rows_(rows), colorA_(colorA), colorB_(colorB)
{
}

void BoolGraphStripe::DrawRows(GdiSurface& dc, const GdiRect& rect)
{
    // Zero or negative rows paint nothing.
    if (rows_ <= 0)
        return;
    const int labelWidth = LabelWidth();
    GdiRect label{rect.left, rect.top, labelWidth, rect.top + kRowHeight};
    GdiRect plot{labelWidth, rect.top, rect.right, rect.top + kRowHeight};
    GdiColor color = colorA_;
    for (int row = 0; row < rows_; ++row)
    {
        dc.FillRect(plot, color);
        dc.FillRect(label, kLabelColor);
        const int low = plot.bottom - 3;
        const int high = plot.bottom - 12;
        for (uint64_t k = 0; k < 100; ++k)
        {
            const DbuPixelAnswer from = TimeInfo().TimeToPixel(10 * k);
            const DbuPixelAnswer to = TimeInfo().TimeToPixel(10 * (k + 1));
            // Steps whose both ends report a non-zero side are skipped.
            if (from.side != 0 && to.side != 0)
                continue;
            // Even steps run low and rise at their right end, odd ones run high and fall, so k = 0
            // draws from x(0) to x(10) low, then up.
            const bool startsLow = k % 2 == 0;
            dc.MoveTo(from.x, startsLow ? low : high);
            dc.LineTo(to.x, startsLow ? low : high);
            dc.LineTo(to.x, startsLow ? high : low);
        }
        label = label.Offset(0, kRowHeight);
        plot = plot.Offset(0, kRowHeight);
        color = color == colorA_ ? colorB_ : colorA_;
    }
}

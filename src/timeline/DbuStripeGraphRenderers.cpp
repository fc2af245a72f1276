// The five renderers of a stripe row: how each turns samples into segments and draws them.
#include "runtime/DbuTimestamp.h"
#include "timeline/DbuStripeGraph.h"
#include "timeline/DbuStripePaint.h"
#include "timeline/TimeInfoI.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Line and column segments narrower than this many pixels never get a value label, since even a
// short value would crowd the edges.
constexpr int kRendererLabelMinWidth = 8;

// How RendererCentredText places text vertically in its box; the text is always centred
// horizontally.
enum class RendererAlign
{
    Top,
    Middle,
    Bottom,
};

// Empty text draws nothing, so a renderer suppresses a label simply by clearing it. Text wider
// than the box is still drawn, overhanging both sides equally: a 30-pixel text in a 20-pixel box
// starts 5 pixels left of the box.
void RendererCentredText(GdiSurface& dc, const GdiRect& box, const std::string& text, GdiColor color,
                         RendererAlign align)
{
    if (text.empty())
        return;
    const GdiSize size = dc.MeasureText(text);
    const int x = box.left + (box.Width() - size.cx) / 2;
    int y = box.top;
    if (align == RendererAlign::Bottom)
        y = box.bottom - size.cy;
    else if (align == RendererAlign::Middle)
        y = box.top + (box.Height() - size.cy) / 2;
    dc.SetTextColor(color);
    dc.TextOut(x, y, text);
}

// Draws a one-pixel outline along the inside of the box as four thin fills, treating right and
// bottom as exclusive edges, as the fills do.
void RendererFrame(GdiSurface& dc, const GdiRect& box, GdiColor color)
{
    dc.FillRect({box.left, box.top, box.right, box.top + 1}, color);
    dc.FillRect({box.left, box.bottom - 1, box.right, box.bottom}, color);
    dc.FillRect({box.left, box.top, box.left + 1, box.bottom}, color);
    dc.FillRect({box.right - 1, box.top, box.right, box.bottom}, color);
}

// A vertical span of pixel rows from y0 to y1, both included, in either order.
GdiRect RendererColumn(int x, int y0, int y1, int width = 1)
{
    // Adds one to the lower end because rectangles exclude their bottom edge. For example, y0 = 20
    // and y1 = 15 give top 15 and bottom 21, which is six pixel rows.
    return {x, std::min(y0, y1), x + width, std::max(y0, y1) + 1};
}

} // namespace

// ---- line

void DbuStripeGraphLine::CloseSegment(GdiSurface& dc, Segment& segment, int x1)
{
    // Keeps x1 at or after x0, so a sample at or left of the segment's start yields a zero-width
    // segment rather than an inverted one. The label is "?" for an invalid sample, else the
    // formatted value, and is dropped unless it fits with a pixel to spare on each side.
    segment.x1 = std::max(x1, segment.x0);
    const int width = segment.x1 - segment.x0;
    if (segment.placement != 0 && width >= kRendererLabelMinWidth)
    {
        segment.label = segment.invalid ? "?" : host_.FormatValue(row_, segment.value);
        if (TextWidth(dc, segment.label) >= width - 2)
            segment.label.clear();
    }
    // Interval shading survives only on segments wider than 4 pixels.
    segment.parity = segment.parity && width > 4;
    segments_.push_back(segment);
}

// Each sample opens a segment at its x that holds its level until the next sample's x. Samples in
// one pixel column merge into one joined segment, and the first sample right of the area ends the
// walk.
void DbuStripeGraphLine::LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples)
{
    if (samples.empty())
        return;
    // With alternation the parity comes from the sample's position among all samples, offset by
    // firstSamplePosition_ + 1. With an offset of 10, the first sample gets 11, which is odd, so
    // it is shaded.
    const bool alternate = host_.AlternateIntervals();
    uint32_t parity = 0;
    bool open = false;
    bool beyond = false;
    Segment current;
    // The first segment's vertical step rises from the area's bottom edge.
    int level = area_.bottom;
    for (size_t index = 0; index < samples.size(); ++index)
    {
        const DbuStripeSample& sample = samples[index];
        // The counter counts every sample the stripe gave, those the layout left out included.
        if (alternate)
            parity = firstSamplePosition_ + 1 +
                     static_cast<uint32_t>(samplePositions_.empty() ? index : samplePositions_[index]);
        DbuPixelAnswer pixel;
        // A sample whose time cannot be converted is skipped and leaves any open segment as it
        // was.
        if (!SampleX(sample, pixel))
            continue;
        // A sample right of the area closes the open segment at the right edge. It also sets
        // `beyond`, which stops the closing step after the loop from extending the segment again.
        if (pixel.side == 2)
        {
            if (open)
                CloseSegment(dc, current, area_.right);
            open = false;
            beyond = true;
            break;
        }
        // A zero secondFlag marks an invalid sample. It lies at the bottom as if on a bar from the
        // bottom, so that with values shown its "?" can be labelled.
        const bool valid = sample.secondFlag != 0;
        const int64_t value = DbuGraphSourceValue(sample.value, symbol_);
        DbuGraphLevel mapped = valid ? MapValue(value) : DbuGraphLevel{area_.bottom, area_.bottom, 3, false};
        // A label on a bar that is too short to hold the text moves to the free side of the level,
        // or is dropped. With textHeight_ 10, y 50 and base 55, 5 - 2 < 10, so the label goes
        // above the level when at least 12 pixels lie between it and the top.
        if (!setup_.showValues)
            mapped.placement = 0;
        else if ((mapped.placement == 3 || mapped.placement == 4) &&
                 std::abs(mapped.base - mapped.y) - 2 < textHeight_)
        {
            if (mapped.placement == 3)
                mapped.placement = mapped.y - area_.top - 2 >= textHeight_ ? 1 : 0;
            else
                mapped.placement = area_.bottom - mapped.y - 2 >= textHeight_ ? 2 : 0;
        }
        // Another sample in the open segment's column widens the column's span to its level and
        // base. The segment then takes this latest sample's level, value and flags.
        if (open && pixel.x == current.x0)
        {
            current.high = std::min({current.high, mapped.y, mapped.base});
            current.low = std::max({current.low, mapped.y, mapped.base});
            current.joined = true;
            current.y = mapped.y;
            current.value = value;
            current.placement = mapped.placement;
            current.outOfRange = mapped.outOfRange;
            current.invalid = !valid;
            level = mapped.y;
            continue;
        }
        if (open)
        {
            // With joined at x0 = 100 and the next sample at 110, one segment covers 100 to 101
            // and a flat one covers 101 to 110, starting from the last level.
            if (current.joined && pixel.x > current.x0 + 1)
            {
                // The column of several samples ends in its own pixel; the last level holds on.
                CloseSegment(dc, current, current.x0 + 1);
                current.x0 = current.x0 + 1;
                current.startY = current.y;
                current.joined = false;
                current.high = std::min(current.y, current.high);
            }
            // Closing at the new sample's x makes consecutive segments abut.
            CloseSegment(dc, current, pixel.x);
        }
        current = Segment{};
        current.x0 = pixel.x;
        // The new segment's vertical step is drawn from the previous level to this sample's level.
        current.startY = level;
        current.y = mapped.y;
        current.high = std::min(mapped.y, mapped.base);
        current.low = std::max(mapped.y, mapped.base);
        current.placement = mapped.placement;
        current.parity = alternate && (parity & 1u) != 0;
        current.outOfRange = mapped.outOfRange;
        current.invalid = !valid;
        current.value = value;
        open = true;
        level = mapped.y;
    }
    // A segment still open after the walk runs to the log's end, but never past the area's right
    // edge and never narrower than one pixel. With x0 300 and right 400, an end at 350 gives 350
    // and an end at 500 gives 400; with no end time it gives 301.
    if (open && !beyond)
    {
        const uint64_t end = host_.GetLogEndTime();
        const int endX = end == kDbuNoTime ? current.x0 + 1 : std::max(TimeX(end), current.x0 + 1);
        CloseSegment(dc, current, std::min(endX, std::max(area_.right, current.x0 + 1)));
    }
}

// Per segment, the order is: parity shading, the optional fill, the vertical step at x0, the
// joined span, then the level line. Drawing the line after the fill keeps it on top. An invalid
// segment shows only its label.
void DbuStripeGraphLine::DrawSamples(GdiSurface& dc)
{
    // Label boxes are two pixels taller than the text.
    const int textBox = textHeight_ + 2;
    for (const Segment& segment : segments_)
    {
        if (segment.parity)
            DrawGraphBackground(dc, {segment.x0, area_.top, segment.x1, area_.bottom + 1}, true);
        if (segment.invalid)
        {
            RendererCentredText(dc, {segment.x0, area_.top, segment.x1, area_.bottom + 1}, segment.label,
                                colors_[GraphColors::OutOfRange], RendererAlign::Bottom);
            continue;
        }
        if (setup_.fill)
        {
            // The fill covers rows from high to low. For a single sample these are its level and
            // its base, so the fill reaches from the level to the zero line or the bottom.
            const GdiRect filled{segment.x0, segment.high, segment.x1, segment.low + 1};
            dc.FillRect(filled, colors_[GraphColors::Fill]);
            FillInSelection(dc, filled, colors_[GraphColors::Fill], 0.8);
        }
        dc.FillRect(RendererColumn(segment.x0, segment.startY, segment.y), colors_[GraphColors::Line]);
        if (segment.joined)
            dc.FillRect(RendererColumn(segment.x0, segment.high, segment.low), colors_[GraphColors::Line]);
        dc.FillRect({segment.x0, segment.y, segment.x1, segment.y + 1},
                    segment.outOfRange ? colors_[GraphColors::OutOfRange] : colors_[GraphColors::Line]);
        if (segment.label.empty())
            continue;
        // The on-fill text colour applies whenever filling is on. An out-of-range level overrides
        // it.
        GdiColor color =
            setup_.fill ? colors_[GraphColors::ValueTextOnFill] : colors_[GraphColors::ValueText];
        if (segment.outOfRange)
            color = colors_[GraphColors::OutOfRange];
        const int x0 = segment.x0;
        const int x1 = segment.x1;
        // Placements 1 and 2 sit against the segment's level, while 3 and 4 sit against the zero
        // line at the bar's other end.
        switch (segment.placement)
        {
        case 1:
            RendererCentredText(dc, {x0, segment.y - textBox, x1, segment.y}, segment.label, color,
                                RendererAlign::Bottom);
            break;
        case 2:
            RendererCentredText(dc, {x0, segment.y, x1, segment.y + textBox}, segment.label, color,
                                RendererAlign::Top);
            break;
        case 3:
            RendererCentredText(dc, {x0, zeroY_ - textBox, x1, zeroY_}, segment.label, color,
                                RendererAlign::Bottom);
            break;
        case 4:
            RendererCentredText(dc, {x0, zeroY_, x1, zeroY_ + textBox}, segment.label, color,
                                RendererAlign::Top);
            break;
        default:
            break;
        }
    }
}

// ---- bar

void DbuStripeGraphBar::LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples)
{
    // Without values a tick spans the whole area: span + 1 reaches the inclusive bottom. With
    // values, ticks are stubs at top and bottom that leave a band for the text. For a span of 33,
    // factors 1, 2 and 4 give 6, 11 and 21 pixels.
    const int span = area_.bottom - area_.top;
    if (!setup_.showValues)
        tickLength_ = span + 1;
    else if (setup_.heightFactor == 4)
        tickLength_ = 10 + span / 3;
    else if (setup_.heightFactor == 2)
        tickLength_ = span / 3;
    else
        tickLength_ = span / 5;
    int previousX = area_.left;
    int previousLabelEnd = area_.left;
    bool any = false;
    for (const DbuStripeSample& sample : samples)
    {
        DbuPixelAnswer pixel;
        // Only samples inside the area become ticks. Samples on either side are skipped without
        // ending the walk.
        if (!SampleX(sample, pixel) || pixel.side != 0)
            continue;
        // A second sample in a tick's pixel column adds no tick and removes the label already
        // there, since that column no longer shows one value.
        if (any && pixel.x == previousX)
        {
            segments_.back().label.clear();
            continue;
        }
        Segment tick;
        tick.x0 = pixel.x;
        tick.x1 = pixel.x + 2;
        tick.value = DbuGraphSourceValue(sample.value, symbol_);
        tick.invalid = sample.secondFlag == 0;
        // A tick gets a label only when it is more than 3 pixels from the previous tick and its
        // centred text starts over a pixel past the previous label's end. A 20-pixel label at x
        // 100 ends at 110, so one at 115 starting at 105 is dropped.
        if (setup_.showValues && pixel.x - previousX > 3)
        {
            std::string text = tick.invalid ? "?" : host_.FormatValue(row_, tick.value);
            const int width = TextWidth(dc, text);
            if (pixel.x - width / 2 > previousLabelEnd + 1)
            {
                tick.label = std::move(text);
                previousLabelEnd = pixel.x + width - width / 2;
            }
        }
        previousX = pixel.x;
        any = true;
        segments_.push_back(std::move(tick));
    }
}

void DbuStripeGraphBar::DrawSamples(GdiSurface& dc)
{
    const GdiColor pen = colors_[GraphColors::Line];
    const int bottom = area_.bottom + 1;
    for (const Segment& tick : segments_)
    {
        // The top stub is capped at the area's bottom.
        dc.FillRect({tick.x0, area_.top, tick.x1, std::min(bottom, area_.top + tickLength_)}, pen);
        if (!setup_.showValues)
            continue;
        // The text box keeps the tick's centre but extends 200 pixels each side, and fills the
        // band between the two stubs.
        dc.FillRect({tick.x0, std::max(area_.top, bottom - tickLength_), tick.x1, bottom}, pen);
        RendererCentredText(dc, {tick.x0 - 200, area_.top + tickLength_, tick.x1 + 200, bottom - tickLength_},
                            tick.label, colors_[GraphColors::ValueText], RendererAlign::Middle);
    }
}

// ---- column

DbuGraphLevel DbuStripeGraphColumn::MapColumn(int64_t value) const
{
    // Columns stand on the area's bottom. On a logarithmic scale the value becomes hundredths of a
    // decade, so 1000 becomes 300. A non-positive value is put one below the scale's lower end,
    // which makes it out of range.
    DbuGraphLevel level;
    level.base = area_.bottom;
    level.placement = 3;
    double v = static_cast<double>(value);
    if (UsesLogScale())
        v = value > 0 ? std::trunc(std::log10(v) * 100.0) : static_cast<double>(ScaleLower()) - 1.0;
    const auto lo = static_cast<double>(ScaleLower());
    const auto hi = static_cast<double>(ScaleUpper());
    if (v < lo)
    {
        level.y = area_.bottom - 1;
        level.outOfRange = true;
        return level;
    }
    // Height is a share of height_, at least one pixel; equal bounds and NaN also give one pixel.
    // With range 0 to 100 and height_ 34, value 50 stands 17 pixels high.
    const double h = hi == lo ? 0.0 : (v - lo) / (hi - lo) * height_;
    const int pixels = std::max(1, std::isnan(h) ? 1 : static_cast<int>(std::trunc(std::min(h, 1.0e6))));
    level.y = area_.bottom - pixels;
    level.outOfRange = v > hi;
    // A value above the range, or one reaching the top, is pinned at the top. That is one pixel
    // lower on every row except row 0.
    if (level.y <= area_.top || level.outOfRange)
        level.y = area_.top + (row_ != 0 ? 1 : 0);
    return level;
}

// Each column covers the period before its sample and is laid out left to right, with previousEnd
// keeping columns from overlapping. Samples left of the area are skipped.
void DbuStripeGraphColumn::LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples)
{
    continuation_ = false;
    int previousEnd = area_.left;
    for (const DbuStripeSample& sample : samples)
    {
        DbuPixelAnswer pixel;
        if (!SampleX(sample, pixel) || pixel.side == 1)
            continue;
        // The column stands for the period before the sample; where the previous column ends
        // at or after this sample's x, it starts there whatever its period.
        int x0 = previousEnd;
        if (previousEnd < pixel.x)
        {
            const Dbu::Trace::Timestamp start = Dbu::Trace::Timestamp::OfCount(
                sample.time.Source(),
                sample.time.Count() - std::min<uint64_t>(symbol_.data, sample.time.Count()));
            // When the start time cannot be converted, the column starts at the sample's own x and
            // so has no width, unless the previous column ended before it.
            x0 = std::max(previousEnd, start.IsConvertible() ? TimeX(start.ToNanoseconds()) : pixel.x);
        }
        // A column that would start at or past the right edge ends the layout.
        if (x0 >= area_.right)
            break;
        const int x1 = std::max(x0, pixel.x);
        const bool valid = sample.secondFlag != 0;
        const int64_t value = DbuGraphSourceValue(sample.value, symbol_);
        // An invalid sample's column spans the full height, giving its "?" room at the top.
        const DbuGraphLevel level =
            valid ? MapColumn(value) : DbuGraphLevel{area_.top, area_.bottom, 3, false};
        Segment column;
        column.x0 = x0;
        column.x1 = x1;
        column.y = level.y;
        column.high = level.y;
        column.low = level.y;
        column.value = value;
        column.outOfRange = level.outOfRange;
        column.invalid = !valid;
        if (!segments_.empty())
        {
            Segment& last = segments_.back();
            // A column of at most 2 pixels that reaches this x1 absorbs the next valid sample: it
            // widens its high-to-low span, takes the new level and value, and is marked joined. An
            // invalid sample on either side prevents the merge.
            if (last.x1 - last.x0 <= 2 && last.x1 >= x1 && !last.invalid && valid)
            {
                last.high = std::min(last.high, level.y);
                last.low = std::max(last.low, level.y);
                last.joined = true;
                last.y = level.y;
                last.value = value;
                previousEnd = std::max(previousEnd, x1);
                continue;
            }
        }
        const int width = x1 - x0;
        // An invalid sample's "?" shows whatever the values switch says: it is no value.
        if (width >= kRendererLabelMinWidth &&
            (!valid || (setup_.showValues && textHeight_ < area_.bottom - level.y - 2)))
        {
            std::string text = valid ? host_.FormatValue(row_, value) : "?";
            if (TextWidth(dc, text) < width - 2)
                column.label = std::move(text);
        }
        // The next column starts no earlier than this one's end.
        previousEnd = x1;
        segments_.push_back(std::move(column));
        // A sample right of the area yields the last column, and no trailing continuation is added
        // after it.
        if (pixel.side == 2)
            return;
    }
    // When the last column ends short of the right edge, a copy continues from its end to the edge
    // as the held value. That copy is labelled only when the text leaves 12 pixels free, and it
    // sets continuation_ for the draw.
    if (segments_.empty() || segments_.back().x1 >= area_.right)
        return;
    Segment tail = segments_.back();
    tail.x0 = tail.x1;
    tail.x1 = area_.right;
    tail.joined = false;
    tail.label.clear();
    const std::string text = tail.invalid || !setup_.showValues ? "" : host_.FormatValue(row_, tail.value);
    if (TextWidth(dc, text) < tail.x1 - tail.x0 - 12)
        tail.label = text;
    segments_.push_back(std::move(tail));
    continuation_ = true;
}

// Columns are drawn in layout order. Only the trailing continuation is drawn as a dotted line, and
// it is recognised by being last while continuation_ is set.
void DbuStripeGraphColumn::DrawSamples(GdiSurface& dc)
{
    const int bottom = area_.bottom + 1;
    const GdiColor fill = colors_[GraphColors::Fill];
    for (size_t index = 0; index < segments_.size(); ++index)
    {
        const Segment& column = segments_[index];
        if (continuation_ && index + 1 == segments_.size())
        {
            // The last value holds on to the edge: a dotted line.
            for (int x = column.x0; x < column.x1; x += 2)
                dc.FillRect({x, column.y, x + 1, column.y + 1}, colors_[GraphColors::CurrentValue]);
            RendererCentredText(dc, {column.x0, column.y - textHeight_ - 2, column.x1, column.y},
                                column.label, colors_[GraphColors::ValueText], RendererAlign::Bottom);
            continue;
        }
        if (column.invalid)
        {
            // An invalid column's "?" gets a box at least 8 pixels wide, so it shows even on a
            // narrow column.
            RendererCentredText(dc, {column.x0, area_.top, std::max(column.x1, column.x0 + 8), bottom},
                                column.label, colors_[GraphColors::OutOfRange], RendererAlign::Top);
            continue;
        }
        // A merged narrow column is drawn in the line colour from its lowest level down to the
        // bottom and in the fill colour from highest to lowest. This shows the range its samples
        // covered.
        if (column.joined)
        {
            const int width = std::max(1, column.x1 - column.x0);
            const GdiRect lowPart = RendererColumn(column.x0, column.low, area_.bottom, width);
            const GdiRect highPart = RendererColumn(column.x0, column.high, column.low, width);
            dc.FillRect(lowPart, colors_[GraphColors::Line]);
            FillInSelection(dc, lowPart, colors_[GraphColors::Line], 0.8);
            dc.FillRect(highPart, fill);
            FillInSelection(dc, highPart, fill, 0.8);
            continue;
        }
        const int width = column.x1 - column.x0;
        const GdiRect body{column.x0, column.y, std::max(column.x1, column.x0 + 1), bottom};
        // A column narrower than 2 pixels, or any column when filling is on, is solid. Otherwise
        // it is drawn as an outline: a left edge (except at the area's left edge), a top edge
        // coloured as out of range when clipped, and, above 8 pixels, a shaded 2-pixel right edge.
        if (width < 2 || setup_.fill)
        {
            dc.FillRect(body, fill);
            FillInSelection(dc, body, fill, 0.8);
        }
        else
        {
            if (column.x0 > area_.left)
                dc.FillRect({column.x0, column.y, column.x0 + 1, bottom}, fill);
            dc.FillRect({column.x0, column.y, column.x1, column.y + 1},
                        column.outOfRange ? colors_[GraphColors::OutOfRange] : fill);
            if (width > 8)
                dc.FillRect({column.x1 - 2, column.y, column.x1, bottom},
                            DbuShadeColor(colors_[GraphColors::Line], 0.8));
        }
        RendererCentredText(dc, {column.x0, column.y + 1, column.x1, bottom}, column.label,
                            colors_[GraphColors::ValueText], RendererAlign::Top);
    }
}

// ---- binary

void DbuStripeGraphBinary::ComputeHeight()
{
    // The centre sits half a digit height plus a margin below the top: a quarter of the digit
    // height when that exceeds 11, else 2. With digits 16 and text 14 this gives margin 4, centre
    // 12 and height 24.
    const int extra = digitHeight_ > 11 ? digitHeight_ / 4 : 2;
    centre_ = std::max(digitHeight_ / 2 + extra, textHeight_ / 2);
    height_ = std::max(2 * centre_, textHeight_);
}

// A binary row shows only its title and has no range texts.
void DbuStripeGraphBinary::PrepareLabels()
{
    titleText_ = host_.GetSourceTitle(row_);
    titleOnly_ = true;
    lowerText_.clear();
    upperText_.clear();
}

void DbuStripeGraphBinary::DrawLabel(GdiSurface& dc, const GdiRect& cell)
{
    if (cell.IsEmpty())
        return;
    dc.FillRect(cell, colors_[GraphColors::LabelBackground]);
    // The frame extends one pixel below the cell.
    RendererFrame(dc, {cell.left, cell.top, cell.right, cell.bottom + 1}, colors_[GraphColors::LabelFrame]);
    DbuDrawStripeTitle(dc, cell, titleText_, colors_[GraphColors::LabelText]);
}

GdiColor DbuStripeGraphBinary::ValueColor(int64_t value) const
{
    static constexpr GdiColor kBinaryValueColors[] = {GdiRGB(205, 183, 181), GdiRGB(155, 205, 155),
                                                      GdiRGB(238, 221, 130), GdiRGB(205, 92, 92)};
    // Values 1 to 4 have fixed colours when the host asks for value colours. Every other value
    // uses the fill colour.
    if (valueColors_ && value >= 1 && value <= 4)
        return kBinaryValueColors[value - 1];
    return colors_[GraphColors::Fill];
}

// Each sample becomes an interval from its x to the next sample's x. The last sample runs to the
// log's end, or one pixel when there is none. An invalid sample counts as value 0.
void DbuStripeGraphBinary::LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples)
{
    valueColors_ = host_.AsksValueColors();
    const uint64_t logEnd = host_.GetLogEndTime();
    for (size_t index = 0; index < samples.size(); ++index)
    {
        DbuPixelAnswer start;
        if (!SampleX(samples[index], start))
            continue;
        // An interval that begins right of the plot is not shown; joining it to the last
        // visible one would draw that one with a value it never had on screen.
        if (start.side == 2)
            break;
        const bool last = index + 1 == samples.size();
        DbuPixelAnswer end{2, area_.right};
        if (!last)
        {
            // A sample whose successor cannot be converted is skipped, and so is an interval
            // ending left of the area.
            if (!SampleX(samples[index + 1], end))
                continue;
        }
        else if (logEnd != kDbuNoTime)
            end = {0, TimeX(logEnd)};
        else
            end = {0, start.x + 1};
        if (end.side == 1)
            continue;
        const int64_t value =
            samples[index].secondFlag != 0 ? DbuGraphSourceValue(samples[index].value, symbol_) : 0;
        const int x1 = std::max(end.x, start.x);
        // Changes that crowd into a few pixels make one stretch; a short interval after a wide one
        // starts its own, or the wide one would be drawn as a solid block of changes it never had.
        if (!segments_.empty() && x1 - segments_.back().x1 <= 2 &&
            segments_.back().x1 - segments_.back().x0 <= 2)
        {
            Segment& last = segments_.back();
            // For example, a stretch from 100 to 101 absorbs an interval ending at 103 and becomes
            // 100 to 103. It takes the larger value, so any non-zero change still draws as a box.
            last.joined = last.joined || last.value != value || last.x1 != last.x0;
            last.value = std::max(last.value, value);
            last.x1 = std::max(last.x1, x1);
            last.label.clear();
            continue;
        }
        Segment interval;
        // An interval never starts before the previous one ends.
        interval.x0 = segments_.empty() ? start.x : std::max(start.x, segments_.back().x1);
        interval.x1 = x1;
        interval.value = value;
        const int width = interval.x1 - interval.x0;
        uint64_t startNs = 0;
        uint64_t endNs = logEnd;
        // A duration label is shown for non-zero intervals wider than 7 pixels whose two times
        // convert and are in order. It is measured in the digit font, and the text font is set
        // again afterwards.
        if (value != 0 && width > 7 && SampleNs(samples[index], startNs) &&
            (last || SampleNs(samples[index + 1], endNs)) && endNs != kDbuNoTime && endNs >= startNs)
        {
            std::string text = host_.FormatDuration(endNs - startNs);
            dc.SetFont(host_.GetDigitFont());
            if (TextWidth(dc, text) < width - 2)
                interval.label = std::move(text);
            dc.SetFont(host_.GetTextFont());
        }
        segments_.push_back(std::move(interval));
    }
}

// The selection background goes under every interval first. Then value 0 is drawn as a line
// through the centre, while other values become boxes one digit height tall around it.
void DbuStripeGraphBinary::DrawSamples(GdiSurface& dc)
{
    const int centre = area_.top + centre_;
    const int boxTop = centre - digitHeight_ / 2;
    const int boxBottom = centre + digitHeight_ / 2;
    const GdiColor pen = colors_[GraphColors::Line];
    const GdiColor background = colors_[GraphColors::Background];
    for (const Segment& segment : segments_)
        FillInSelection(dc, {segment.x0, area_.top, segment.x1, area_.bottom + 1}, background, 0.8);
    dc.SetFont(host_.GetDigitFont());
    for (const Segment& segment : segments_)
    {
        const int width = segment.x1 - segment.x0;
        if (segment.value == 0 && !segment.joined)
        {
            dc.FillRect({segment.x0, centre, std::max(segment.x1, segment.x0 + 1), centre + 1}, pen);
            continue;
        }
        const GdiColor color = valueColors_ ? ValueColor(segment.value) : colors_[GraphColors::Fill];
        const GdiRect box{segment.x0, boxTop, std::max(segment.x1, segment.x0 + 1), boxBottom};
        // A one-pixel interval, or a wide joined stretch, is a solid block with no frame or label.
        if (width <= 1)
        {
            dc.FillRect(box, valueColors_ ? color : pen);
            continue;
        }
        if (segment.joined && width > 3)
        {
            dc.FillRect(box, valueColors_ ? color : pen);
            continue;
        }
        dc.FillRect(box, color);
        FillInSelection(dc, box, color, 0.7);
        RendererFrame(dc, box, pen);
        const GdiColor text =
            valueColors_ && segment.value == 2 ? GdiRGB(0, 0, 0) : colors_[GraphColors::ValueText];
        RendererCentredText(dc, box, segment.label, text, RendererAlign::Top);
    }
}

// ---- analog

void DbuStripeGraphAnalog::LayoutSamples(GdiSurface&, const std::vector<DbuStripeSample>& samples)
{
    // Each pixel column holds one point. An invalid sample becomes a gap marker that breaks the
    // line.
    for (const DbuStripeSample& sample : samples)
    {
        DbuPixelAnswer pixel;
        if (!SampleX(sample, pixel))
            continue;
        // The line runs on to the plot's last pixel column toward a sample beyond it.
        pixel.x = std::min(pixel.x, area_.right - 1);
        if (sample.secondFlag == 0)
        {
            Segment gap;
            gap.invalid = true;
            gap.x0 = pixel.x;
            segments_.push_back(gap);
            continue;
        }
        // Out-of-range values follow the in-range rules, so the line leaves the row there.
        const int mapped = MapInRange(DbuGraphSourceValue(sample.value, symbol_), false).y;
        // A sample in the previous point's column widens that point's vertical span.
        if (!segments_.empty() && !segments_.back().invalid && segments_.back().x0 == pixel.x)
        {
            Segment& point = segments_.back();
            point.high = std::min(point.high, mapped);
            point.low = std::max(point.low, mapped);
            point.y = mapped;
            point.joined = true;
        }
        else
        {
            Segment point;
            point.x0 = pixel.x;
            point.x1 = pixel.x;
            point.y = mapped;
            // startY stays the column's first level while y becomes its last. The incoming line
            // meets the first value and the outgoing line leaves from the last.
            point.startY = mapped;
            point.high = mapped;
            point.low = mapped;
            segments_.push_back(point);
        }
        if (pixel.side == 2)
            break;
    }
}

// Lines join each point's last level to the next point's first level. A gap resets `previous`, so
// no line crosses an invalid sample.
void DbuStripeGraphAnalog::DrawSamples(GdiSurface& dc)
{
    dc.SetPen(colors_[GraphColors::Line]);
    const Segment* previous = nullptr;
    for (const Segment& point : segments_)
    {
        if (point.invalid)
        {
            previous = nullptr;
            continue;
        }
        if (previous)
        {
            dc.MoveTo(previous->x0, previous->y);
            dc.LineTo(point.x0, point.startY);
        }
        if (point.joined)
            dc.FillRect(RendererColumn(point.x0, point.high, point.low), colors_[GraphColors::Line]);
        else if (!previous)
            dc.FillRect(RendererColumn(point.x0, point.y, point.y), colors_[GraphColors::Line]);
        previous = &point;
    }
}

/*
 * Lays out and paints one row of a stripe as a graph of its samples, and holds the row's value
 * scale. DbuMakeStripeGraph builds the renderer for the setup's kind and applies the setup.
 * ApplySetup, SetAutoRange and SetTextHeights fix the range and then call UpdateZeroLine, which
 * recomputes the row height, the zero line and the cached label texts. Layout thins dense pixel
 * columns and passes the kept samples to LayoutSamples; Paint draws the label cell, the background
 * and grid, then DrawSamples. The host supplies value conversion and formatting, titles, fonts and
 * the time axis, and the column cache built by SampleX lives only from one Layout to the next.
 */
#include "timeline/DbuStripeGraph.h"

#include "runtime/ResString.h"
#include "timeline/DbuStripePaint.h"
#include "timeline/TimeInfoI.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{

// String resource ids that PrepareLabels hands to LoadStr for the scale caption, one for a linear
// scale and one for a logarithmic one.
constexpr uint32_t kGraphLinearScaleText = 25869;
constexpr uint32_t kGraphLogScaleText = 25870;

// Truncates log10 toward zero. Callers pass only bounds above zero, which as integers are at least
// 1, so the result is never negative: 1 gives 0, 999 gives 2 and 1000 gives 3.
int64_t GraphDecade(double value)
{
    return static_cast<int64_t>(std::trunc(std::log10(value)));
}

// trunc(value) kept within [low, high]; a value that is not a number gives `low`.
int GraphTruncate(double value, double low, double high)
{
    if (std::isnan(value))
        return static_cast<int>(low);
    // Clamping before the cast keeps the double within int's range, because converting an
    // out-of-range double to int is undefined.
    return static_cast<int>(std::trunc(std::clamp(value, low, high)));
}

// Of a pixel column's samples after its first: the positions of the smallest and the largest
// value (the first of equals), and whether any is invalid.
struct ColumnExtremes
{
    // Indices into the full sample vector. ThinOut seeds low with the int64 maximum and high with
    // the minimum, so the first weighed sample sets both positions.
    size_t smallest;
    size_t largest;
    int64_t low;
    int64_t high;
    bool invalid;

    void Weigh(const DbuStripeSample& sample, size_t at, int64_t value)
    {
        // Strict comparisons mean a later sample with an equal value never replaces the earlier
        // position.
        if (value < low)
        {
            low = value;
            smallest = at;
        }
        if (value > high)
        {
            high = value;
            largest = at;
        }
        // A sample whose secondFlag is zero marks the whole column invalid, and ThinOut then keeps
        // every sample in that column.
        invalid = invalid || sample.secondFlag == 0;
    }
};

// Turns hundredths of a decade back into a value: 200 gives 100 and 300 gives 1000.
double GraphPower10(int64_t hundredths)
{
    return std::pow(10.0, static_cast<double>(hundredths) / 100.0);
}

} // namespace

DbuStripeGraph::DbuStripeGraph(int row, const GraphSetup& setup, const DataLogSymbol& symbol,
                               DbuStripeGraphHost& host)
    : row_(row), host_(host), symbol_(symbol)
{
    // A new graph has none of the range modes and no user range, so the first setup applies
    // its range whatever it is.
    setup_.rangeMode = 4;
    setup_.userLower = -1;
    setup_.userUpper = -1;
    // Only the height factor is taken here. The rest of setup_ keeps its defaults until
    // ApplySetup, which DbuMakeStripeGraph calls straight after construction.
    setup_.heightFactor = setup.heightFactor;
}

bool DbuStripeGraph::UsesLogScale() const
{
    // A bound at or below zero has no logarithm: such a range is shown linear.
    return setup_.logScale && SupportsLogScale() && rangeKnown_ && lower_ > 0 && upper_ > 0;
}

// Compares the new setup against the current setup_ before overwriting it, so the range is
// recomputed only when the mode changes or, in mode 2, when the user bounds change.
void DbuStripeGraph::ApplySetup(const GraphSetup& setup)
{
    if (setup.rangeMode != setup_.rangeMode)
    {
        // This must be set before any SetRange call, because SetRange does nothing while no scale
        // is shown.
        showsScale_ = setup.rangeMode < kDbuRangeNone;
        rangeKnown_ = showsScale_;
        // Mode 0 takes the bounds last given to SetAutoRange, mode 1 takes the symbol's factory
        // limits and mode 2 takes the user's bounds. Any other mode leaves lower_ and upper_ as
        // they were.
        if (setup.rangeMode == 0)
            SetRange(autoLower_, autoUpper_);
        else if (setup.rangeMode == 1)
            SetRange(symbol_.factoryMin, symbol_.factoryMax);
        else if (setup.rangeMode == 2)
            SetRange(setup.userLower, setup.userUpper);
    }
    else if (setup.rangeMode == 2 &&
             (setup.userLower != setup_.userLower || setup.userUpper != setup_.userUpper))
        SetRange(setup.userLower, setup.userUpper);
    setup_ = setup;
    // Runs on every call, because a change of height factor alone alters the row height, the zero
    // line and how the title is placed.
    UpdateZeroLine();
}

void DbuStripeGraph::SetAutoRange(int64_t lower, int64_t upper)
{
    // The bounds are stored in every mode so that a later switch to mode 0 in ApplySetup finds
    // them. They take effect now only in mode 0.
    const bool differs = lower != autoLower_ || upper != autoUpper_;
    autoLower_ = lower;
    autoUpper_ = upper;
    if (setup_.rangeMode != 0)
        return;
    rangeKnown_ = true;
    SetRange(lower, upper);
    // The zero line and labels are rebuilt only when the bounds actually moved. Repeating the same
    // range just repeats the SetRange.
    if (differs)
        UpdateZeroLine();
}

void DbuStripeGraph::SetTextHeights(int text, int digit)
{
    textHeight_ = text;
    digitHeight_ = digit;
    // Label positions depend on the text heights, and UpdateZeroLine prepares the labels again.
    UpdateZeroLine();
}

void DbuStripeGraph::SetRange(int64_t lower, int64_t upper)
{
    if (!showsScale_)
        return;
    // Each bound makes a round trip through the host's display form and back, with the flag
    // telling the host which bound it is. The range is therefore kept in the values the display
    // can express.
    lower_ = host_.ValueFromDisplay(row_, host_.ValueToDisplay(false, row_, lower));
    upper_ = host_.ValueFromDisplay(row_, host_.ValueToDisplay(true, row_, upper));
    logLower_ = 0;
    logUpper_ = 0;
    // Logarithmic bounds widen to whole decades: the lower bound drops to its decade and the upper
    // bound rises to the next one unless it is an exact power of ten. For example, 3 to 250 gives
    // 0 to 300 hundredths, i.e. 1 to 1000. An upper bound of 100 keeps 200.
    if (lower_ > 0 && upper_ > 0)
    {
        logLower_ = GraphDecade(static_cast<double>(lower_)) * 100;
        const double upperLog = std::log10(static_cast<double>(upper_)) * 100.0;
        const int64_t upperDecade = GraphDecade(static_cast<double>(upper_));
        logUpper_ =
            upperLog == static_cast<double>(upperDecade * 100) ? upperDecade * 100 : (upperDecade + 1) * 100;
    }
}

void DbuStripeGraph::ComputeHeight()
{
    // Only factors 2 and 4 are honoured and anything else counts as 1, so a row is 34, 66 or 130
    // pixels tall.
    const uint32_t factor = setup_.heightFactor == 2 || setup_.heightFactor == 4 ? setup_.heightFactor : 1;
    height_ = static_cast<int>(factor) * 32 + 2;
}

// zeroOffset_ is the zero line's distance below the area's top. It sits at the bottom for a
// non-negative or unknown range and at the top for an all-negative one.
void DbuStripeGraph::UpdateZeroLine()
{
    ComputeHeight();
    zeroInside_ = false;
    zeroOffset_ = height_;
    if (rangeKnown_)
    {
        const int64_t lo = ScaleLower();
        const int64_t hi = ScaleUpper();
        if (lo < 0 && hi > 0)
        {
            const double share =
                static_cast<double>(hi) / (static_cast<double>(hi) - static_cast<double>(lo));
            zeroOffset_ = static_cast<int>(std::trunc(share * height_));
            zeroInside_ = true;
        }
        else if (lo < 0)
            zeroOffset_ = 0;
    }
    belowZero_ = height_ - zeroOffset_;
    // zeroY_ uses the current area, so Layout and Paint set it again once they know the row's
    // rectangle.
    zeroY_ = area_.top + zeroOffset_;
    PrepareLabels();
}

// Caches the texts that DrawLabel and GetLabelTexts show, so that painting does not format values.
// A row without a scale shows only its title, centred, and taller rows centre it too.
void DbuStripeGraph::PrepareLabels()
{
    titleText_ = host_.GetSourceTitle(row_);
    titleOnly_ = !showsScale_;
    titleCentred_ = titleOnly_ || setup_.heightFactor != 1;
    lowerText_.clear();
    upperText_.clear();
    decadeText5_.clear();
    decadeText2_.clear();
    decades_ = 0;
    zeroLabel_ = false;
    if (titleOnly_)
        return;
    scaleText_ = LoadStr(UsesLogScale() ? kGraphLogScaleText : kGraphLinearScaleText);
    if (!rangeKnown_)
        return;
    if (UsesLogScale())
    {
        // A log scale labels the widened decade bounds, not the raw range.
        lowerText_ = host_.FormatValue(row_, static_cast<int64_t>(GraphPower10(logLower_)));
        upperText_ = host_.FormatValue(row_, static_cast<int64_t>(GraphPower10(logUpper_)));
        if (setup_.heightFactor == 4)
        {
            // With one decade in a tallest row, the intermediate marks are labelled. For example,
            // logLower_ 100 and logUpper_ 200 give 50 and 20.
            decades_ = static_cast<int>((logUpper_ - logLower_) / 100);
            const auto lowest = static_cast<int64_t>(GraphPower10(logLower_));
            if (decades_ == 1)
            {
                decadeText5_ = host_.FormatValue(row_, 5 * lowest);
                decadeText2_ = host_.FormatValue(row_, 2 * lowest);
            }
        }
        return;
    }
    lowerText_ = host_.FormatValue(row_, lower_);
    upperText_ = host_.FormatValue(row_, upper_);
    // The zero mark is labelled only for signed symbols whose range crosses zero.
    zeroLabel_ = symbol_.signedVal && lower_ < 0 && upper_ > 0;
}

DbuStripeGraph::LabelTexts DbuStripeGraph::GetLabelTexts() const
{
    // The scale caption is left empty when the row shows no scale, even though PrepareLabels may
    // have kept an older caption in scaleText_.
    return {titleText_, showsScale_ ? scaleText_ : std::string(), lowerText_, upperText_, rangeKnown_};
}

int DbuStripeGraph::TextWidth(GdiSurface& dc, const std::string& text) const
{
    return text.empty() ? 0 : dc.MeasureText(text).cx;
}

int DbuStripeGraph::ClampY(double y) const
{
    // NaN lands on the bottom edge. Other values may reach one row height past either edge: with
    // top 100, bottom 134 and height 34, the bounds are 66 to 168.
    const double margin = std::max(height_, 1);
    if (std::isnan(y))
        return area_.bottom;
    return GraphTruncate(y, area_.top - margin, area_.bottom + margin);
}

int DbuStripeGraph::TimeX(uint64_t ns) const
{
    const DbuPixelAnswer pixel = host_.GraphTime().TimeToPixel(ns);
    // The max keeps std::clamp's precondition (low not above high) when the area's right edge lies
    // left of its left edge.
    return std::clamp(pixel.x, area_.left, std::max(area_.left, area_.right));
}

bool DbuStripeGraph::SampleNs(const DbuStripeSample& sample, uint64_t& ns)
{
    if (!sample.time.IsConvertible())
        return false;
    ns = sample.time.ToNanoseconds();
    return true;
}

// Tries three ways in order. A sample that lies inside thinned_ reuses the pixel ThinOut stored
// for it, where side -1 marks a failed conversion. A sample whose tick falls in the cached column
// takes that column's pixel. Otherwise it converts the time on the axis. std::less gives a total
// order even for pointers into another vector.
bool DbuStripeGraph::SampleX(const DbuStripeSample& sample, DbuPixelAnswer& pixel)
{
    if (!thinnedPixels_.empty() && !std::less<const DbuStripeSample*>()(&sample, thinned_.data()) &&
        std::less<const DbuStripeSample*>()(&sample, thinned_.data() + thinned_.size()))
    {
        pixel = thinnedPixels_[static_cast<size_t>(&sample - thinned_.data())];
        return pixel.side >= 0;
    }
    const uint64_t source = sample.time.SourceBits();
    if (column_.valid && source == column_.source && sample.time.Count() < column_.nextColumnTick &&
        sample.time.Count() >= column_.firstTick)
    {
        pixel = column_.pixel;
        return true;
    }
    uint64_t ns = 0;
    if (!SampleNs(sample, ns))
        return false;
    const TimeInfoI& time = host_.GraphTime();
    pixel = time.TimeToPixel(ns);
    // Times off the area are pinned to its edges with side 1 (left) or 2 (right), so a caller gets
    // a usable x either way.
    if (pixel.side == 1 || pixel.x < area_.left)
        pixel = {1, area_.left};
    else if (pixel.side == 2 || pixel.x >= area_.right)
        pixel = {2, area_.right};
    column_.valid = false;
    // A column is searched only once a second sample lands in it: in a view zoomed in far
    // enough for a sample per column the search would cost more than it spares.
    const bool dense = pixel.side == 0 && column_.lastX == pixel.x;
    column_.lastX = pixel.side == 0 ? pixel.x : -1;
    if (!dense)
        return true;
    // The first nanosecond of the next column, as the axis rounds: found once per column. The
    // axis rounds a time to its nearest column, so the edge lies about halfway between the two
    // columns' times; a few steps from there usually find it, else a search between them does.
    uint64_t inColumn = ns;
    uint64_t nextNs = time.PixelToTime(pixel.x + 1);
    // There is no cache when the next column's time does not advance past this sample or does not
    // map right of its column, as happens at the axis end.
    if (nextNs <= ns || time.TimeToPixel(nextNs).x <= pixel.x)
        return true;
    const uint64_t columnNs = std::max(time.PixelToTime(pixel.x), ns);
    uint64_t edge = columnNs + (nextNs - columnNs) / 2;
    bool found = false;
    // An edge is found when it maps into the next column and the nanosecond before it maps into
    // this one. Up to four single-nanosecond steps are tried first.
    for (int step = 0; step < 4 && edge > inColumn && edge < nextNs; ++step)
    {
        const bool after = time.TimeToPixel(edge).x > pixel.x;
        const bool before = time.TimeToPixel(edge - 1).x <= pixel.x;
        if (after && before)
        {
            found = true;
            break;
        }
        edge = after ? edge - 1 : edge + 1;
    }
    if (found)
        nextNs = edge;
    else
        while (nextNs - inColumn > 1)
        {
            const uint64_t middle = inColumn + (nextNs - inColumn) / 2;
            if (time.TimeToPixel(middle).x > pixel.x)
                nextNs = middle;
            else
                inColumn = middle;
        }
    const Dbu::Trace::Timestamp next = Dbu::Trace::Timestamp::FromNanoseconds(sample.time.Source(), nextNs);
    // If the source's tick starts after that nanosecond, ticks below it could still hold times of
    // the next column. Caching them would put such samples in the wrong column, so nothing is
    // cached.
    if (!next.IsConvertible() || next.ToNanoseconds() > nextNs)
        return true;
    column_.valid = true;
    column_.source = source;
    column_.nextColumnTick = next.Count();
    // The cached span runs from this sample's tick up to, but not including, the next column's
    // first tick. Earlier ticks miss the cache.
    column_.firstTick = sample.time.Count();
    column_.pixel = pixel;
    return true;
}

DbuGraphLevel DbuStripeGraph::MapValue(int64_t value) const
{
    DbuGraphLevel level;
    // Below the range, a value is pinned to the bottom. A negative value with zero inside the
    // range hangs from the zero line and gets placement 4, as negative values in range do.
    if (value < lower_)
    {
        level.outOfRange = true;
        level.y = area_.bottom;
        const bool hangs = value < 0 && zeroInside_;
        level.base = hangs ? zeroY_ : area_.bottom;
        level.placement = hangs ? 4 : 1;
        return level;
    }
    if (value > upper_)
    {
        // Above the range, a value is pinned to the top, standing on the zero line with placement
        // 3 when it is positive and zero lies inside.
        level.outOfRange = true;
        level.y = area_.top;
        const bool stands = value > 0 && zeroInside_;
        level.base = stands ? zeroY_ : area_.top;
        level.placement = stands ? 3 : 2;
        return level;
    }
    return MapInRange(value, true);
}

DbuGraphLevel DbuStripeGraph::MapInRange(int64_t value, bool onRow) const
{
    DbuGraphLevel level;
    const auto lo = static_cast<double>(lower_);
    const auto hi = static_cast<double>(upper_);
    const auto v = static_cast<double>(value);
    const double fullHeight = height_;
    // In a non-negative range, the height above the bottom is the value's share of the range. With
    // 0 to 100, a height of 34 and a bottom of 134, the value 50 gives y 117, and 0 gives y 133
    // because of the one-pixel minimum.
    if (lower_ >= 0)
    {
        // The height above the bottom is truncated, and a value in the range stands at least a
        // pixel above the bottom; one below it lies beyond the row's edge.
        const double h = value == lower_ || upper_ == lower_ ? 0.0 : (v - lo) / (hi - lo) * fullHeight;
        const int margin = std::max(height_, 1);
        const int pixels = GraphTruncate(h, -2.0 * margin, fullHeight + 2.0 * margin);
        int y = area_.bottom - (value >= lower_ ? std::max(1, pixels) : pixels);
        // A value of the range stays on the row; beyond it (analog) the point lies past the edge.
        if (onRow || value <= upper_)
            y = std::max(y, area_.top);
        level.y = std::clamp(y, area_.top - margin, area_.bottom + margin);
        level.base = area_.bottom;
        level.placement = 3;
        return level;
    }
    // For a range that crosses zero, each side scales on its own half. With -50 to 150 and
    // zeroOffset_ 25, the value 150 reaches the top and -50 reaches the bottom.
    if (upper_ > 0)
    {
        if (value >= 0)
        {
            level.y = ClampY(zeroY_ - v / hi * zeroOffset_);
            level.placement = 3;
        }
        else
        {
            level.y = ClampY(zeroY_ + (-v) / (-lo) * belowZero_);
            level.placement = 4;
        }
        level.base = zeroY_;
        return level;
    }
    // In an all-negative or zero-topped range, the offset is measured down from the top, so the
    // upper bound lies on the top edge. The guard again avoids dividing by zero for equal bounds.
    const double down = upper_ == lower_ ? 0.0 : (hi - v) / (hi - lo) * fullHeight;
    const int y = ClampY(area_.top + down);
    // Only when the row must hold the value, or the value is in range, is it kept from passing the
    // bottom.
    level.y = onRow || value >= lower_ ? std::min(area_.bottom, y) : y;
    level.base = area_.top;
    level.placement = 4;
    return level;
}

void DbuStripeGraph::Layout(GdiSurface& dc, const GdiRect& area, const std::vector<DbuStripeSample>& samples)
{
    area_ = area;
    zeroY_ = area_.top + zeroOffset_;
    segments_.clear();
    // The column cache holds pixels of the previous layout's axis and area, so it is cleared
    // before any sample is placed.
    column_ = {};
    // An empty area leaves no segments.
    if (area_.Width() <= 0 || area_.Height() <= 0)
        return;
    // The DC state is saved so that the text font set for LayoutSamples does not leak to the
    // caller.
    const int saved = dc.SaveDC();
    dc.SetFont(host_.GetTextFont());
    LayoutSamples(dc, ThinOut(samples));
    dc.RestoreDC(saved);
}

// Up to four samples per column on average are passed through unchanged. Past that, each column
// with more than four samples keeps its first, smallest, largest and last sample in index order.
// Samples off the area or without a time are kept one by one. samplePositions_ maps each kept
// sample back to its input index.
const std::vector<DbuStripeSample>& DbuStripeGraph::ThinOut(const std::vector<DbuStripeSample>& samples)
{
    samplePositions_.clear();
    // Emptied first so that SampleX does not take input samples for earlier thinned ones. It is
    // refilled only after thinned_ stops growing.
    thinnedPixels_.clear();
    // Below a few samples a column there is nothing worth sparing.
    constexpr size_t kKeptPerColumn = 4;
    if (samples.size() <= kKeptPerColumn * static_cast<size_t>(std::max(area_.Width(), 1)))
        return samples;
    thinned_.clear();
    std::vector<DbuPixelAnswer> pixels;
    // Rarely more than four samples a column and a few beside.
    const size_t expected = kKeptPerColumn * static_cast<size_t>(area_.Width()) + 16;
    thinned_.reserve(expected);
    samplePositions_.reserve(expected);
    pixels.reserve(expected);
    DbuPixelAnswer at;
    const auto keep = [this, &samples, &pixels, &at](size_t index)
    {
        thinned_.push_back(samples[index]);
        samplePositions_.push_back(static_cast<uint32_t>(index));
        pixels.push_back(at);
    };
    const size_t count = samples.size();
    size_t index = 0;
    while (index < count)
    {
        DbuPixelAnswer pixel;
        const bool converted = SampleX(samples[index], pixel);
        at = converted ? pixel : DbuPixelAnswer{-1, 0};
        if (!converted || pixel.side != 0)
        {
            keep(index++);
            continue;
        }
        // The extremes cover the samples after the first, which is kept anyway. The first sample's
        // flag seeds invalid.
        size_t end = index + 1;
        ColumnExtremes extremes{end, end, std::numeric_limits<int64_t>::max(),
                                std::numeric_limits<int64_t>::min(), samples[index].secondFlag == 0};
        // Within the column the cache knows, a sample's tick tells its column by itself: a tight
        // loop over the plain words, the source and the count in one compare.
        DbuPixelAnswer following;
        // Checking the second sample of a column is also what fills the cache, since a column is
        // cached only once a second sample lands in it. When the cache covers this column, the
        // rest of it is scanned by comparing source bits and tick counts alone.
        if (end < count && SampleX(samples[end], following) && following.side == 0 &&
            following.x == pixel.x && column_.valid && column_.pixel.x == pixel.x)
        {
            const uint64_t source = column_.source;
            const uint64_t nextTick = column_.nextColumnTick;
            const DataLogSymbol symbol = symbol_;
            ColumnExtremes column = extremes;
            for (; end < count; ++end)
            {
                const DbuStripeSample& sample = samples[end];
                if (sample.time.SourceBits() != source || sample.time.Count() >= nextTick)
                    break;
                column.Weigh(sample, end, DbuGraphSourceValue(sample.value, symbol));
            }
            extremes = column;
        }
        // Continues where the tight loop stopped, for example at a sample of another source, and
        // checks each sample's pixel in full.
        for (; end < count; ++end)
        {
            DbuPixelAnswer next;
            if (!SampleX(samples[end], next) || next.side != 0 || next.x != pixel.x)
                break;
            extremes.Weigh(samples[end], end, ValueOf(samples[end].value));
        }
        const bool invalid = extremes.invalid;
        const size_t smallest = extremes.smallest;
        const size_t largest = extremes.largest;
        if (end - index <= kKeptPerColumn || invalid)
        {
            while (index < end)
                keep(index++);
            continue;
        }
        // For example, a column of samples 10 to 19 with its largest at 11 and smallest at 13
        // keeps 10, 11, 13 and 19. Positions equal to the last are not kept twice.
        keep(index);
        const size_t last = end - 1;
        const size_t first = std::min(smallest, largest);
        const size_t second = std::max(smallest, largest);
        keep(first);
        if (second != first && second != last)
            keep(second);
        if (last != first)
            keep(last);
        index = end;
    }
    thinnedPixels_ = std::move(pixels);
    return thinned_;
}

void DbuStripeGraph::Paint(GdiSurface& dc, const GdiRect& labelRect, const GdiRect& area,
                           const Selection& selection)
{
    // The selection is stored for FillInSelection, which the background and the renderers consult.
    selection_ = selection;
    area_ = area;
    zeroY_ = area_.top + zeroOffset_;
    const int saved = dc.SaveDC();
    dc.SetFont(host_.GetTextFont());
    DrawLabel(dc, labelRect);
    // The label is drawn first and then clipped out, so nothing drawn for the graph can cover it.
    dc.ExcludeClipRect(labelRect);
    // The layout's area ends on the row's last pixel line (the level of a value at the bottom);
    // the background covers that line too, so that no pixel of the row is left unpainted.
    const GdiRect row{area.left, area.top, area.right, std::max(area.bottom, labelRect.bottom)};
    dc.IntersectClipRect(row);
    DrawGraphBackground(dc, row, false);
    DrawSamples(dc);
    dc.RestoreDC(saved);
}

void DbuStripeGraph::DrawLabel(GdiSurface& dc, const GdiRect& cell)
{
    if (cell.IsEmpty())
        return;
    dc.FillRect(cell, colors_[GraphColors::LabelBackground]);
    // The frame reaches one pixel below the cell, onto the row's last line.
    const GdiRect frame{cell.left, cell.top, cell.right, cell.bottom + 1};
    const GdiColor frameColor = colors_[GraphColors::LabelFrame];
    dc.FillRect({frame.left, frame.top, frame.right, frame.top + 1}, frameColor);
    dc.FillRect({frame.left, frame.bottom - 1, frame.right, frame.bottom}, frameColor);
    dc.FillRect({frame.left, frame.top, frame.left + 1, frame.bottom}, frameColor);
    dc.FillRect({frame.right - 1, frame.top, frame.right, frame.bottom}, frameColor);
    GdiRect text{cell.left + 2, cell.top, cell.right, cell.bottom};
    dc.SetTextColor(colors_[GraphColors::LabelText]);
    const int titleHeight = dc.MeasureText(titleText_).cy;
    if (titleCentred_)
        dc.DrawTextLine(text, titleText_);
    else
        dc.DrawTextLine({text.left, text.bottom - titleHeight, text.right, text.bottom}, titleText_);
    if (titleOnly_)
        return;
    // The scale caption appears at the top only for kinds that can show a log scale.
    if (SupportsLogScale())
        dc.DrawTextLine({text.left, text.top + 1, text.right, text.top + 1 + textHeight_}, scaleText_);
    if (!rangeKnown_)
        return;
    const int right = cell.right - 2;
    const auto rightAligned = [&](int top, int bottom, const std::string& value)
    {
        const int width = TextWidth(dc, value);
        dc.DrawTextLine({std::max(text.left, right - width), top, right, bottom}, value);
    };
    // Equal bound texts are written once, centred vertically. Otherwise the upper one goes at the
    // top and the lower one at the bottom.
    if (lowerText_ == upperText_)
        rightAligned(cell.top, cell.bottom, lowerText_);
    else
    {
        rightAligned(cell.top, cell.top + textHeight_, upperText_);
        rightAligned(cell.bottom - textHeight_, cell.bottom, lowerText_);
    }
    // The zero mark is drawn only when it lies more than 1.5 text heights from both edges. With
    // text 10 pixels high, both parts must exceed 15 pixels.
    if (zeroLabel_ && 1.5 * textHeight_ < zeroOffset_ && 1.5 * textHeight_ < height_ - zeroOffset_)
        rightAligned(cell.top + zeroOffset_ - textHeight_ / 2,
                     cell.top + zeroOffset_ + textHeight_ - textHeight_ / 2, "0");
    if (decades_ == 1)
    {
        // Marks 5 and 2 stand at log10 of their factor times the height above the bottom, about
        // 0.70 and 0.30 of the row.
        const int y5 = cell.bottom - static_cast<int>(std::trunc(std::log10(5.0) * height_));
        const int y2 = cell.bottom - static_cast<int>(std::trunc(std::log10(2.0) * height_));
        rightAligned(y5 - 20, y5 + 20, decadeText5_);
        rightAligned(y2 - 20, y2 + 20, decadeText2_);
    }
    else if (decades_ > 1)
        for (int i = 1; i < decades_; ++i)
        {
            // With several decades, the marks are spaced evenly from the top, each one a tenth of
            // the one above it, starting from the upper bound.
            const int y = cell.top + i * (height_ / decades_);
            const auto value = static_cast<int64_t>(GraphPower10(logUpper_) / std::pow(10.0, i));
            rightAligned(y - 20, y + 20, host_.FormatValue(row_, value));
        }
}

void DbuStripeGraph::FillInSelection(GdiSurface& dc, const GdiRect& rect, GdiColor color, double ownedFactor)
{
    if (!selection_.span)
        return;
    const GdiRect band = GdiRect{selection_.leftX, rect.top, selection_.rightX, rect.bottom}.Intersect(rect);
    if (!band.IsEmpty())
        dc.FillRect(band, DbuShadeColor(color, selection_.owner ? ownedFactor : 0.95));
}

void DbuStripeGraph::DrawGraphBackground(GdiSurface& dc, const GdiRect& rect, bool shaded)
{
    const GdiColor background =
        shaded ? DbuShadeColor(colors_[GraphColors::Background], 0.96) : colors_[GraphColors::Background];
    dc.FillRect(rect, background);
    FillInSelection(dc, rect, background, 0.82);
    // Rows after the first get a one-pixel separator at their top, except in binary graphs.
    if (setup_.kind != kDbuGraphBinary && row_ != 0)
        dc.FillRect({rect.left, rect.top, rect.right, rect.top + 1}, colors_[GraphColors::Line]);
    if (!HasValueGrid())
        return;
    const auto gridLine = [&](int offset, GdiColor color)
    {
        const int y = area_.top + offset;
        if (y >= rect.top && y < rect.bottom)
            dc.FillRect({rect.left, y, rect.right, y + 1}, color);
    };
    const GdiColor grid = colors_[GraphColors::Grid];
    if (UsesLogScale())
    {
        const int count = static_cast<int>((logUpper_ - logLower_) / 100);
        // The log grid draws a line at each decade border, or at 5 and 2 within a single decade,
        // or a middle line when there is less than one decade.
        if (count <= 0)
            gridLine(height_ / 2, grid);
        else if (count == 1)
        {
            gridLine(height_ - static_cast<int>(std::trunc(std::log10(5.0) * height_)), grid);
            gridLine(height_ - static_cast<int>(std::trunc(std::log10(2.0) * height_)), grid);
        }
        else
            for (int i = 1; i < count; ++i)
                gridLine(i * (height_ / count), grid);
        return;
    }
    if (!(symbol_.signedVal && rangeKnown_ && lower_ < 0 && upper_ > 0))
    {
        const int quarter = height_ / 4;
        for (int i = 1; i <= 3; ++i)
            gridLine(i * quarter, grid);
        return;
    }
    // A range that crosses zero marks the zero line in the label background colour. The larger
    // side gets two lines when it is more than twice the smaller one; otherwise each side gets a
    // halfway line. With zeroOffset_ 25 and 9 below it, the lines fall at 8 and 16.
    gridLine(zeroOffset_, colors_[GraphColors::LabelBackground]);
    const int above = zeroOffset_;
    const int below = height_ - zeroOffset_;
    if (2 * below < above)
    {
        gridLine(above / 3, grid);
        gridLine(2 * above / 3, grid);
    }
    else if (2 * above < below)
    {
        gridLine(height_ - below / 3, grid);
        gridLine(height_ - 2 * below / 3, grid);
    }
    else
    {
        gridLine(above / 2, grid);
        gridLine(height_ - below / 2, grid);
    }
}

std::unique_ptr<DbuStripeGraph> DbuMakeStripeGraph(int row, const GraphSetup& setup,
                                                   const DataLogSymbol& symbol, DbuStripeGraphHost& host)
{
    std::unique_ptr<DbuStripeGraph> graph;
    switch (setup.kind)
    {
    case kDbuGraphBar:
        graph = std::make_unique<DbuStripeGraphBar>(row, setup, symbol, host);
        break;
    case kDbuGraphColumn:
        graph = std::make_unique<DbuStripeGraphColumn>(row, setup, symbol, host);
        break;
    case kDbuGraphBinary:
        graph = std::make_unique<DbuStripeGraphBinary>(row, setup, symbol, host);
        break;
    case kDbuGraphAnalog:
        graph = std::make_unique<DbuStripeGraphAnalog>(row, setup, symbol, host);
        break;
    // Any kind not listed gets the line renderer.
    default:
        graph = std::make_unique<DbuStripeGraphLine>(row, setup, symbol, host);
        break;
    }
    // The constructor leaves a range mode that the setup does not use, so this first ApplySetup
    // always computes the range.
    graph->ApplySetup(setup);
    return graph;
}

/*
 * Maps times given in nanoseconds to pixel columns of a graph window and back. The unit is
 * nanoseconds while seconds_ is set, and otherwise cycles through the converter built from the
 * window's cycle clock. A zoom level picks a row of one of two step tables, and one step spans
 * kAxisStepPixels columns right of labelWidth_. The origin and the last reported range are kept
 * per unit, and the unit switches convert origin and level between them. Most moves align the
 * origin down to the current step so that Draw's labels fall on its grid.
 */
#include "timeline/TimeAxisStandard.h"

#include "norfra/UxFontDb.h"
#include "runtime/ResString.h"
#include "timeline/DbuCycleConversion.h"
#include "timeline/DbuGraphWindowStripe.h"
#include "timeline/StripeWindowContext.h"

#include <algorithm>
#include <limits>

namespace
{

// One zoom level: its menu label and the span of one 10-pixel step, in cycles or in nanoseconds.
struct AxisLevelRow
{
    const char* label;
    uint64_t step;
};

constexpr uint64_t kAxisKilo = 1000;
constexpr uint64_t kAxisMega = kAxisKilo * kAxisKilo;
constexpr uint64_t kAxisGiga = kAxisMega * kAxisKilo;
// Seconds-mode values are nanoseconds, so a second is 10^9 of them.
constexpr uint64_t kAxisSecond = kAxisGiga;

// Cycle levels in a 1-2-5 sequence from 1 cycle to 50G cycles a step; the index is the zoom level.
constexpr AxisLevelRow kAxisCycleLevels[TimeAxisStandard::kCycleLevels] = {
    {"1 cycle", 1},
    {"2 cycles", 2},
    {"5 cycles", 5},
    {"10 cycles", 10},
    {"20 cycles", 20},
    {"50 cycles", 50},
    {"100 cycles", 100},
    {"200 cycles", 200},
    {"500 cycles", 500},
    {"1k cycles", kAxisKilo},
    {"2k cycles", 2 * kAxisKilo},
    {"5k cycles", 5 * kAxisKilo},
    {"10k cycles", 10 * kAxisKilo},
    {"20k cycles", 20 * kAxisKilo},
    {"50k cycles", 50 * kAxisKilo},
    {"100k cycles", 100 * kAxisKilo},
    {"200k cycles", 200 * kAxisKilo},
    {"500k cycles", 500 * kAxisKilo},
    {"1M cycles", kAxisMega},
    {"2M cycles", 2 * kAxisMega},
    {"5M cycles", 5 * kAxisMega},
    {"10M cycles", 10 * kAxisMega},
    {"20M cycles", 20 * kAxisMega},
    {"50M cycles", 50 * kAxisMega},
    {"100M cycles", 100 * kAxisMega},
    {"200M cycles", 200 * kAxisMega},
    {"500M cycles", 500 * kAxisMega},
    {"1G cycles", kAxisGiga},
    {"2G cycles", 2 * kAxisGiga},
    {"5G cycles", 5 * kAxisGiga},
    {"10G cycles", 10 * kAxisGiga},
    {"20G cycles", 20 * kAxisGiga},
    {"50G cycles", 50 * kAxisGiga},
};

// Seconds levels in nanoseconds run 1-2-5 from 10 ns to 20 s, then 30 s, then minute and hour
// steps up to 1 h.
constexpr AxisLevelRow kAxisSecondsLevels[TimeAxisStandard::kSecondsLevels] = {
    {"10 ns", 10},
    {"20 ns", 20},
    {"50 ns", 50},
    {"100 ns", 100},
    {"200 ns", 200},
    {"500 ns", 500},
    {"1 us", kAxisKilo},
    {"2 us", 2 * kAxisKilo},
    {"5 us", 5 * kAxisKilo},
    {"10 us", 10 * kAxisKilo},
    {"20 us", 20 * kAxisKilo},
    {"50 us", 50 * kAxisKilo},
    {"100 us", 100 * kAxisKilo},
    {"200 us", 200 * kAxisKilo},
    {"500 us", 500 * kAxisKilo},
    {"1 ms", kAxisMega},
    {"2 ms", 2 * kAxisMega},
    {"5 ms", 5 * kAxisMega},
    {"10 ms", 10 * kAxisMega},
    {"20 ms", 20 * kAxisMega},
    {"50 ms", 50 * kAxisMega},
    {"100 ms", 100 * kAxisMega},
    {"200 ms", 200 * kAxisMega},
    {"500 ms", 500 * kAxisMega},
    {"1 s", kAxisSecond},
    {"2 s", 2 * kAxisSecond},
    {"5 s", 5 * kAxisSecond},
    {"10 s", 10 * kAxisSecond},
    {"20 s", 20 * kAxisSecond},
    {"30 s", 30 * kAxisSecond},
    {"1 m", 60 * kAxisSecond},
    {"2 m", 120 * kAxisSecond},
    {"5 m", 300 * kAxisSecond},
    {"10 m", 600 * kAxisSecond},
    {"20 m", 1200 * kAxisSecond},
    {"30 m", 1800 * kAxisSecond},
    {"1 h", 3600 * kAxisSecond},
};

constexpr GdiColor kAxisWhite = GdiRGB(255, 255, 255);
constexpr GdiColor kAxisBlack = GdiRGB(0, 0, 0);
constexpr GdiColor kAxisShadow = GdiRGB(225, 225, 225);
// Pixels per step: the tick spacing in Draw and the divisor of every pixel conversion.
constexpr int kAxisStepPixels = 10;
constexpr uint32_t kAxisZoomInText = 25788;
constexpr uint32_t kAxisZoomOutText = 25789;
constexpr uint32_t kAxisSecondsText = 25871;
constexpr uint32_t kAxisCyclesText = 25872;
// Scroll values are halved together until none exceeds this (16383).
constexpr uint64_t kAxisScrollLimit = 0x3FFF;

// Clamps instead of wrapping: max-1 plus 5 gives max.
uint64_t AxisSaturatedAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// origin + (count * step + 5) / 10, kept within 64 bits.
uint64_t AxisAdvance(uint64_t origin, uint64_t count, uint64_t step)
{
    // Within 64 bits (every pixel count of a window) the division by 10 needs no wide division.
    uint64_t product = 0;
    // The common case. For example, 100 columns at step 1000 add (100000+5)/10 = 10000, which is
    // ten steps rounded to nearest.
    if (!__builtin_mul_overflow(count, step, &product) && product <= std::numeric_limits<uint64_t>::max() - 5)
        return AxisSaturatedAdd(origin, (product + 5) / 10);
    // Only products past 64 bits reach the 128-bit path, and a quotient that still does not fit
    // saturates.
    const unsigned __int128 wide = (static_cast<unsigned __int128>(count) * step + 5) / 10;
    if (wide > std::numeric_limits<uint64_t>::max())
        return std::numeric_limits<uint64_t>::max();
    return AxisSaturatedAdd(origin, static_cast<uint64_t>(wide));
}

// (d * 10 + step / 2) / step, truncating toward zero, for any signed distance d.
int64_t AxisPixelsOf(int64_t distance, uint64_t step)
{
    constexpr int64_t kAxisFastLimit = int64_t{1} << 58;
    // Below 2^58 the product by 10 stays inside int64. Distance 250 at step 100 gives
    // (2500+50)/100 = 25 pixels.
    if (distance > -kAxisFastLimit && distance < kAxisFastLimit)
        return (distance * kAxisStepPixels + static_cast<int64_t>(step / 2)) / static_cast<int64_t>(step);
    const __int128 wide =
        (static_cast<__int128>(distance) * kAxisStepPixels + static_cast<__int128>(step / 2)) /
        static_cast<__int128>(step);
    constexpr int64_t kAxisPixelLimit = int64_t{1} << 40;
    // Huge distances are bounded to ±2^40 pixels before narrowing.
    return static_cast<int64_t>(std::clamp<__int128>(wide, -kAxisPixelLimit, kAxisPixelLimit));
}

GdiFont AxisFixedFont()
{
    return {GdiFace::Fixed, UxFontDb::Instance().GetHeight("DefaultFixed")};
}

} // namespace

// hasCycleClock_ and the cycles_ converter are filled from the window here; the unit switches read
// the window's clock again for their conversions.
TimeAxisStandard::TimeAxisStandard(DbuGraphWindow& window, int initialZoom)
    : TimeAxis(window), hasCycleClock_(window.HasCycleClock()), zoom_(initialZoom),
      cycles_(window.GetCycleClock())
{
}

uint64_t TimeAxisStandard::CycleStep(int level)
{
    // Out-of-range levels clamp to the table's ends: level 40 gives 50G cycles and level -1 gives
    // 1.
    return kAxisCycleLevels[std::clamp(level, 0, kCycleLevels - 1)].step;
}

uint64_t TimeAxisStandard::SecondsStep(int level)
{
    return kAxisSecondsLevels[std::clamp(level, 0, kSecondsLevels - 1)].step;
}

std::string TimeAxisStandard::CycleLevelLabel(int level)
{
    return kAxisCycleLevels[std::clamp(level, 0, kCycleLevels - 1)].label;
}

std::string TimeAxisStandard::SecondsLevelLabel(int level)
{
    return kAxisSecondsLevels[std::clamp(level, 0, kSecondsLevels - 1)].label;
}

int TimeAxisStandard::SecondsDigits(int level)
{
    // The count of the nine nanosecond fraction digits that SecondsLabel drops. Level 0 (10 ns)
    // keeps 7 decimals, level 15 (1 ms) keeps 2, and from level 21 on none are kept.
    return std::min(2 + std::clamp(level, 0, kSecondsLevels - 1) / 3, 9);
}

bool TimeAxisStandard::CyclesAvailable() const
{
    // Cycles need both a clock on the window at construction and a converter that reports itself
    // usable.
    return hasCycleClock_ && cycles_.Usable();
}

int TimeAxisStandard::GetZoomLevel() const
{
    // zoom_ is clamped on each read because RestoreState and ScrollIntoView write it directly.
    return std::clamp(zoom_, 0, Count() - 1);
}

void TimeAxisStandard::SetZoomLevel(int level)
{
    zoom_ = std::clamp(level, 0, Count() - 1);
    // The origin is realigned to the new level's step, so a coarser level may move it left.
    Origin() = AlignDown(Origin());
}

uint64_t TimeAxisStandard::Step() const
{
    return seconds_ ? SecondsStep(GetZoomLevel()) : CycleStep(GetZoomLevel());
}

uint64_t TimeAxisStandard::ToUnit(uint64_t nanoseconds) const
{
    return seconds_ ? nanoseconds : cycles_.ToCycles(nanoseconds);
}

uint64_t TimeAxisStandard::FromUnit(uint64_t value) const
{
    return seconds_ ? value : cycles_.ToNanoseconds(value);
}

uint64_t TimeAxisStandard::VisibleEnd() const
{
    // Counts the columns from labelWidth_ to width_ inclusive. Width 510 and labelWidth 110 give
    // 401 columns, which at step 1000 end 40100 units past the origin. A window narrower than its
    // labels ends at the origin.
    const uint64_t columns = width_ < labelWidth_ ? 0 : static_cast<uint64_t>(width_ - labelWidth_) + 1;
    return AxisAdvance(GetOrigin(), columns, Step());
}

DbuTimeRange TimeAxisStandard::GetVisibleRange() const
{
    return {FromUnit(GetOrigin()), FromUnit(AxisSaturatedAdd(VisibleEnd(), 1))};
}

bool TimeAxisStandard::IsVisible(uint64_t time) const
{
    if (time == kDbuNoTime)
        return false;
    const uint64_t value = ToUnit(time);
    return GetOrigin() <= value && value < VisibleEnd();
}

bool TimeAxisStandard::InDrawnColumns(uint64_t value) const
{
    if (value < GetOrigin() || value >= VisibleEnd())
        return false;
    const auto distance = static_cast<int64_t>(value - GetOrigin());
    // Stricter than IsVisible: the rounded pixel must also lie left of width_.
    return labelWidth_ + AxisPixelsOf(distance, Step()) < width_;
}

bool TimeAxisStandard::ZoomIn(int steps)
{
    const int level = GetZoomLevel();
    // A finer step is a lower level. Only level 0 refuses; a negative count leaves the level as it
    // is but still reports true.
    if (level == 0)
        return false;
    SetZoomLevel(std::max(level - std::max(steps, 0), 0));
    return true;
}

bool TimeAxisStandard::ZoomOut(int steps)
{
    const int level = GetZoomLevel();
    if (level == Count() - 1)
        return false;
    SetZoomLevel(std::min(level + std::max(steps, 0), Count() - 1));
    return true;
}

DbuPixelAnswer TimeAxisStandard::PixelOf(uint64_t time, bool clamp) const
{
    // No time lies nowhere in the plot area: left of it.
    if (time == kDbuNoTime)
        return {1, labelWidth_};
    // Unsigned subtraction read as signed gives a negative distance before the origin. Origin
    // 1000, value 500 and step 100 give (-5000+50)/100 = -49 pixels, so code 1.
    const int64_t distance = static_cast<int64_t>(ToUnit(time) - GetOrigin());
    const int64_t x = labelWidth_ + AxisPixelsOf(distance, Step());
    const auto unclamped = static_cast<int>(
        std::clamp<int64_t>(x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    // Code 0 means inside the plot, 1 left of it and 2 right of it. Clamping snaps the pixel to
    // the edge but keeps the code.
    if (x < labelWidth_)
        return {1, clamp ? labelWidth_ : unclamped};
    if (x > width_)
        return {2, clamp ? width_ : unclamped};
    return {0, unclamped};
}

DbuPixelAnswer TimeAxisStandard::TimeToPixel(uint64_t time) const
{
    return PixelOf(time, true);
}

DbuPixelAnswer TimeAxisStandard::TimeToPixelUnclamped(uint64_t time) const
{
    return PixelOf(time, false);
}

uint64_t TimeAxisStandard::PixelToTime(int x) const
{
    // Columns outside the plot clamp to its edges, so labelWidth_ maps to the origin.
    const int clamped = std::max(labelWidth_, std::min(x, width_));
    return FromUnit(AxisAdvance(GetOrigin(), static_cast<uint64_t>(clamped - labelWidth_), Step()));
}

bool TimeAxisStandard::ScrollIntoView(uint64_t first, uint64_t second, bool fitZoom, bool center)
{
    const bool hasFirst = first != kDbuNoTime;
    const bool hasSecond = second != kDbuNoTime;
    if (!hasFirst && !hasSecond)
        return false;
    const int oldLevel = GetZoomLevel();
    const uint64_t oldOrigin = GetOrigin();
    if (hasFirst)
        first = ToUnit(first);
    if (hasSecond)
        second = ToUnit(second);
    if (hasFirst && hasSecond)
    {
        const uint64_t low = std::min(first, second);
        const uint64_t high = std::max(first, second);
        const int plotSteps = (width_ - labelWidth_) / kAxisStepPixels;
        if (high > low && plotSteps >= 1)
        {
            // Finds the step that would just fit the range. 0 to 10000 cycles over 40 plot steps
            // needs 250; the first level above that is 500 cycles (level 8), whose 40 steps cover
            // 20000.
            const uint64_t needed = (high - low) / static_cast<uint64_t>(plotSteps);
            for (int level = 0; level < Count(); ++level)
            {
                const uint64_t step = seconds_ ? SecondsStep(level) : CycleStep(level);
                if (step <= needed)
                    continue;
                if (fitZoom)
                    zoom_ = level;
                // The origin moves to the range's start even when fitZoom leaves the level alone.
                // If no level's step exceeds needed, neither changes.
                Origin() = AlignDown(low);
                break;
            }
        }
    }
    const bool single = hasFirst != hasSecond;
    const uint64_t time = hasFirst ? first : second;
    // A single time moves the view only when it is not drawn or when centring is asked; a pair
    // moves here only when centring is asked.
    if ((single && !InDrawnColumns(time)) || center)
    {
        // Midpoint without overflow: 3 and 5 give 1+2+1 = 4.
        const uint64_t target = single ? time : first / 2 + second / 2 + (first & second & 1);
        const uint64_t end = VisibleEnd();
        const uint64_t origin = GetOrigin();
        if (end > origin)
        {
            const uint64_t page = end - origin;
            // The target goes to mid-page, or the origin goes to 0 when that would be negative. An
            // empty plot skips the move.
            uint64_t moved = target > page / 2 ? AlignDown(target - page / 2) : 0;
            DbuTimeRange data;
            if (Window().GetTotalDataRange(data))
            {
                const uint64_t last = ToUnit(data.last);
                // The origin may not pass a quarter page before the data's last time, so the end
                // of the data stays inside the view.
                const uint64_t limit = last > page / 4 ? AlignDown(last - page / 4) : 0;
                moved = std::min(moved, limit);
            }
            Origin() = moved;
        }
    }
    return GetZoomLevel() != oldLevel || GetOrigin() != oldOrigin;
}

bool TimeAxisStandard::ScrollForward(int mode)
{
    // Mode 0 moves one step and mode 1 a page of whole steps: width 405 with labelWidth 0 gives
    // 400 pixels, or 40 steps. Other modes move nothing but report true.
    if (mode == 0)
        Origin() = AxisSaturatedAdd(GetOrigin(), Step());
    else if (mode == 1)
        Origin() = AxisAdvance(GetOrigin(),
                               static_cast<uint64_t>(std::max((width_ - labelWidth_) / 10, 0)) * 10, Step());
    return true;
}

bool TimeAxisStandard::ScrollBack(int mode)
{
    // At 0 there is nothing to go back to; otherwise the move stops at 0.
    if (GetOrigin() == 0)
        return false;
    uint64_t distance = 0;
    if (mode == 0)
        distance = Step();
    else if (mode == 1)
        distance =
            AxisAdvance(0, static_cast<uint64_t>(std::max((width_ - labelWidth_) / 10, 0)) * 10, Step());
    else
        return true;
    Origin() = GetOrigin() <= distance ? 0 : GetOrigin() - distance;
    return true;
}

DbuGraphWindow::TimeAxis::ScrollInfo TimeAxisStandard::GetScrollInfo(const DbuTimeRange& dataRange) const
{
    // The scrollable total is the data's length plus three quarters of a page, so the view can run
    // past the last data.
    const uint64_t page = VisibleEnd() - GetOrigin();
    const uint64_t length = dataRange.last > dataRange.first ? ToUnit(dataRange.last - dataRange.first) : 0;
    uint64_t total = AxisSaturatedAdd(AxisSaturatedAdd(length, page / 4), page / 2);
    const uint64_t first = ToUnit(dataRange.first);
    uint64_t position = GetOrigin() > first ? GetOrigin() - first : 0;
    uint64_t shownPage = page;
    // All three shrink by the same shifts, keeping their ratios: total 100000, page 40000 and
    // position 20000 become 12500, 5000 and 2500.
    while (total > kAxisScrollLimit || shownPage > kAxisScrollLimit || position > kAxisScrollLimit)
    {
        total >>= 1;
        shownPage >>= 1;
        position >>= 1;
    }
    return {std::max<uint64_t>(total, 1), std::max<uint64_t>(shownPage, 1), position};
}

bool TimeAxisStandard::ScrollToThumb(uint64_t position, uint64_t range, const DbuTimeRange& dataRange)
{
    if (range == 0)
        return false;
    // The inverse of GetScrollInfo: the same total, less a page, is the span that position/range
    // covers.
    const uint64_t page = VisibleEnd() - GetOrigin();
    const uint64_t length = dataRange.last > dataRange.first ? ToUnit(dataRange.last - dataRange.first) : 0;
    const uint64_t total = AxisSaturatedAdd(AxisSaturatedAdd(length, page / 4), page / 2);
    const uint64_t span = total > page ? total - page : 0;
    const uint64_t start = ToUnit(dataRange.first);
    // Rounded to nearest in 128 bits. Position 50 of range 100 over a span of 8000 puts the origin
    // 4000 units past the data's start, before alignment.
    const unsigned __int128 offset = (static_cast<unsigned __int128>(position) * span + range / 2) / range;
    const uint64_t moved = AlignDown(AxisSaturatedAdd(start, offset > std::numeric_limits<uint64_t>::max()
                                                                 ? std::numeric_limits<uint64_t>::max()
                                                                 : static_cast<uint64_t>(offset)));
    if (moved == GetOrigin())
        return false;
    Origin() = moved;
    return true;
}

std::unique_ptr<DbuGraphWindow::TimeAxis::Snapshot> TimeAxisStandard::CreateSnapshot() const
{
    // The snapshot's type records its unit, so PanFromSnapshot and Equals reject one taken in the
    // other unit.
    if (seconds_)
        return std::make_unique<SnapshotStandard_seconds>(GetOrigin(), VisibleEnd());
    return std::make_unique<SnapshotStandard_cycles>(GetOrigin(), VisibleEnd());
}

bool TimeAxisStandard::PanFromSnapshot(const Snapshot& snapshot, int dx)
{
    uint64_t origin = 0;
    if (const auto* ofSeconds = dynamic_cast<const SnapshotStandard_seconds*>(&snapshot);
        ofSeconds && seconds_)
        origin = ofSeconds->origin;
    else if (const auto* ofCycles = dynamic_cast<const SnapshotStandard_cycles*>(&snapshot);
             ofCycles && !seconds_)
        origin = ofCycles->origin;
    else
        return false;
    // dx pixels move dx*step/10 units, rounded, from the snapshot's origin rather than the current
    // one. The result clamps to 0 and the 64-bit maximum.
    const __int128 moved = static_cast<__int128>(origin) + (static_cast<__int128>(Step()) * dx + 5) / 10;
    const uint64_t value = moved <= 0 ? 0
                           : moved > static_cast<__int128>(std::numeric_limits<uint64_t>::max())
                               ? std::numeric_limits<uint64_t>::max()
                               : static_cast<uint64_t>(moved);
    const uint64_t aligned = AlignDown(value);
    if (aligned == GetOrigin())
        return false;
    Origin() = aligned;
    return true;
}

bool TimeAxisStandard::Update()
{
    // A unit switch or a restore forces one report even when the numbers match.
    if (forceUpdate_)
    {
        forceUpdate_ = false;
        return true;
    }
    const std::pair<uint64_t, uint64_t> now{GetOrigin(), VisibleEnd()};
    // Each unit keeps its own last reported range, so numbers of one unit are never compared with
    // the other's.
    std::pair<uint64_t, uint64_t>& reported = seconds_ ? reportedNs_ : reportedCycles_;
    if (now == reported)
        return false;
    reported = now;
    return true;
}

int TimeAxisStandard::GetHeight()
{
    // Measured once until metricsDirty_ is set again: the height of digits and separators in the
    // fixed font, plus 10 pixels.
    if (metricsDirty_)
    {
        StripeWindowContext context(Window());
        GdiSurface& dc = context.GetDC();
        dc.SetFont(AxisFixedFont());
        height_ = dc.MeasureText("0123456789.,").cy + 10;
        metricsDirty_ = false;
    }
    return height_;
}

std::string TimeAxisStandard::SecondsLabel(uint64_t step) const
{
    // Gives the label of the k-th step from originNs_. Origin 0 at level 15 (1 ms) and step 20
    // give 20000000 ns, whole part "0" and fraction "020000000" cut to "02", so the label is
    // "0.02s".
    const uint64_t time = AxisSaturatedAdd(originNs_, step * SecondsStep(GetZoomLevel()));
    std::string text = std::to_string(time / kAxisSecond);
    const int decimals = 9 - SecondsDigits(GetZoomLevel());
    if (decimals > 0)
    {
        std::string fraction = std::to_string(time % kAxisSecond);
        // Zero-padded to nine digits so that the fraction keeps its leading zeros.
        fraction.insert(0, 9 - fraction.size(), '0');
        text += "." + fraction.substr(0, static_cast<size_t>(decimals));
    }
    return text + "s";
}

uint64_t TimeAxisStandard::CycleCountAt(uint64_t step) const
{
    return AxisSaturatedAdd(originCycles_, step * CycleStep(GetZoomLevel()));
}

std::string TimeAxisStandard::CyclesLabel(uint64_t step) const
{
    return std::to_string(CycleCountAt(step));
}

void TimeAxisStandard::Draw(GdiSurface& dc, const GdiRect& rect)
{
    dc.FillRect(rect, kAxisWhite);
    const GdiFont font = AxisFixedFont();
    dc.SetFont(font);
    if (!seconds_)
    {
        // In cycles mode the label column names the owner stripe, or shows "CPU Clk" when there is
        // none.
        const DbuGraphWindow::Stripe* owner = Window().OwnerStripe();
        dc.SetTextColor(kAxisBlack);
        dc.DrawTextLine({rect.left, rect.top, labelWidth_ - 2, rect.bottom},
                        owner ? owner->GetName() : "CPU Clk");
    }
    const int base = rect.top + 4;
    const int x0 = rect.left + labelWidth_;
    if (rect.right < x0)
        return;
    dc.SetPen(kAxisShadow);
    dc.MoveTo(x0 + 1, base + 1);
    dc.LineTo(rect.right + 1, base + 1);
    dc.SetPen(kAxisBlack);
    dc.MoveTo(x0, base);
    dc.LineTo(rect.right, base);

    const uint64_t steps = static_cast<uint64_t>(rect.right - x0) / kAxisStepPixels + 1;
    const auto label = [this](uint64_t step) { return seconds_ ? SecondsLabel(step) : CyclesLabel(step); };
    // The label of the last step, taken as the widest, sets the label spacing.
    const int labelWidth = dc.MeasureText(label(steps)).cx;
    // Labels come every 10, 20 or 50 steps. A label 150 pixels wide gives 160/100+1 = 2, so every
    // 20 steps; any value of 3 or more becomes 5.
    uint64_t every = static_cast<uint64_t>(labelWidth + 10) / 100 + 1;
    if (every > 2)
        every = 5;
    const uint64_t group = 10 * every;
    const uint64_t originSteps = GetOrigin() / Step();
    // Labels fall on absolute multiples of the group. 37 steps from zero with group 20 label drawn
    // tick 3, which is step 40.
    const uint64_t firstLabelled = (group - originSteps % group) % group;
    for (uint64_t k = 0; x0 + kAxisStepPixels * static_cast<int64_t>(k) <= rect.right; ++k)
    {
        const int x = x0 + kAxisStepPixels * static_cast<int>(k);
        const bool labelled = k % group == firstLabelled;
        // Medium ticks come every 5 steps, in phase with the labelled ones.
        const bool medium = k % 5 == firstLabelled % 5;
        dc.MoveTo(x, labelled ? base - 2 : base - 1);
        dc.LineTo(x, labelled ? base + 4 : medium ? base + 2 : base);
    }
    for (uint64_t k = firstLabelled; k < steps; k += group)
    {
        const std::string text = label(k);
        // Centred on its tick, with a shadow copy one pixel down and right under the black text.
        const int x = x0 + kAxisStepPixels * static_cast<int>(k) - dc.MeasureText(text).cx / 2;
        dc.SetTextColor(kAxisShadow);
        dc.TextOut(x + 1, base + 7, text);
        dc.SetTextColor(kAxisBlack);
        dc.TextOut(x, base + 6, text);
    }
}

void TimeAxisStandard::AddZoomMenuItems(std::vector<DbuGraphMenuItem>& items) const
{
    const int level = GetZoomLevel();
    items.push_back({LoadStrW(kAxisZoomInText), 3, level != 0, false});
    items.push_back({LoadStrW(kAxisZoomOutText), 4, level < Count() - 1, false});
    items.push_back({L"", 0, true, false});
    // Every third level gets id 5 + level/3, the mapping that OnMenuCommand reverses.
    for (int shown = 0; shown < Count(); shown += 3)
    {
        const std::string text = seconds_ ? SecondsLevelLabel(shown) : CycleLevelLabel(shown);
        items.push_back({std::wstring(text.begin(), text.end()), 5 + shown / 3, true, shown == level});
    }
}

void TimeAxisStandard::AddUnitMenuItems(std::vector<DbuGraphMenuItem>& items) const
{
    // Without cycles, the seconds entry is ticked and the cycles entry disabled, whatever seconds_
    // holds.
    const bool secondsShown = CyclesAvailable() ? seconds_ : true;
    items.push_back({LoadStrW(kAxisSecondsText), 1, true, secondsShown});
    items.push_back({LoadStrW(kAxisCyclesText), 2, CyclesAvailable(), !secondsShown});
}

void TimeAxisStandard::SwitchToSeconds()
{
    const uint64_t oldStep = CycleStep(GetZoomLevel());
    const int clock = Window().GetCycleClock();
    forceUpdate_ = true;
    seconds_ = true;
    const uint64_t span = DbuCyclesToNanoseconds(clock, oldStep);
    int level = kSecondsLevels - 1;
    // Picks the finest seconds level whose step covers the old cycle step. A span of 3000 ns picks
    // 5 us, and a span past 1 h keeps the last level.
    for (int candidate = 0; candidate < kSecondsLevels; ++candidate)
        if (SecondsStep(candidate) >= span)
        {
            level = candidate;
            break;
        }
    zoom_ = level;
    // Aligned to the step of the level it shows now, so that the labels fall on its grid.
    originNs_ = AlignDown(DbuCyclesToNanoseconds(clock, originCycles_));
}

void TimeAxisStandard::SwitchToCycles()
{
    const uint64_t oldStep = SecondsStep(GetZoomLevel());
    const int clock = Window().GetCycleClock();
    forceUpdate_ = true;
    seconds_ = false;
    const uint64_t span = DbuNanosecondsToCycles(clock, oldStep);
    int level = kCycleLevels - 1;
    // Rounds the other way: the coarsest cycle level not above the span. 3000 cycles pick 2k
    // cycles (level 10), and a span of 0 gives level 0.
    for (int candidate = 0; candidate < kCycleLevels; ++candidate)
        if (CycleStep(candidate) > span)
        {
            level = std::max(candidate - 1, 0);
            break;
        }
    zoom_ = level;
    originCycles_ = AlignDown(DbuNanosecondsToCycles(clock, originNs_));
}

void TimeAxisStandard::OnMenuCommand(int id)
{
    // Id 1 means seconds, 2 cycles (ignored without them), 3 and 4 zoom by one, and 5 and up a
    // preset level every third. A preset past the table changes nothing.
    if (id == 3)
        ZoomIn(1);
    else if (id == 4)
        ZoomOut(1);
    else if (id >= 5)
    {
        const int level = 3 * (id - 5);
        if (level < Count())
            SetZoomLevel(level);
    }
    else if (id == 1 && !seconds_)
        SwitchToSeconds();
    else if (id == 2 && seconds_ && CyclesAvailable())
        SwitchToCycles();
}

void TimeAxisStandard::SaveState(UxContentStorage& storage) const
{
    storage.Save(2, "TimelineUnitSeconds", IsSeconds());
    storage.Save(2, "TimelineZoom", GetZoomLevel());
    storage.Save(1, "TimelineHScroll", GetOrigin());
}

void TimeAxisStandard::RestoreState(const UxContentStorage& storage)
{
    bool seconds = true;
    storage.Restore("TimelineUnitSeconds", seconds, true);
    // Seconds is the default, and it is forced when cycles are unavailable.
    seconds_ = seconds || !CyclesAvailable();
    // Zoom defaults to level 9 and goes into zoom_ unclamped; GetZoomLevel clamps it on read.
    storage.Restore("TimelineZoom", zoom_, 9);
    uint64_t origin = 0;
    storage.Restore("TimelineHScroll", origin, 0);
    // Aligned after the zoom is restored, so to the restored level's step.
    Origin() = AlignDown(origin);
    forceUpdate_ = true;
}

bool TimeAxisStandard::SnapshotStandard_seconds::Equals(const Snapshot& other) const
{
    const auto* same = dynamic_cast<const SnapshotStandard_seconds*>(&other);
    // Equal only to a snapshot of the same unit with the same origin and end.
    return same && same->origin == origin && same->end == end;
}

bool TimeAxisStandard::SnapshotStandard_cycles::Equals(const Snapshot& other) const
{
    const auto* same = dynamic_cast<const SnapshotStandard_cycles*>(&other);
    return same && same->origin == origin && same->end == end;
}

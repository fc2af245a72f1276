#pragma once
// The log-stripe tests' fixtures: a stripe content whose sources and samples a test sets, a
// linear time scale for graphs drawn without a window, a graph host that answers as a stripe
// would, and a log stripe kind over the test's content.
#include "logs/DbuStripeContentApi.h"
#include "timeline/DbuGraphWindowTimeAxis.h"
#include "timeline/DbuStripe.h"
#include "timeline/DbuStripeGraph.h"
#include "timeline/TimeInfoI.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Samples of clock 0 (registered by the test at 1 GHz, so ticks are nanoseconds).
inline DbuStripeSample StripeTestSample(uint64_t ns, uint32_t value, bool valid = true)
{
    DbuStripeSample sample;
    sample.time = Dbu::Trace::Timestamp::OfCount(0, ns);
    sample.value = value;
    sample.firstFlag = 1;
    sample.secondFlag = valid ? 1 : 0;
    return sample;
}

class StripeTestContent final : public DbuStripeContentApi
{
public:
    struct Source
    {
        DataLogSymbol symbol;
        std::vector<DbuStripeSample> samples;
        DbuLogValueStats range;
        bool hex = false;
    };

    void AddSource(uint32_t index, const std::string& title, int64_t lower, int64_t upper,
                   bool isSigned = false)
    {
        Source& source = sources[index];
        source.symbol.ok = true;
        source.symbol.desc = title;
        source.symbol.signedVal = isSigned;
        source.symbol.noOfBytes = 4;
        source.symbol.factoryMin = lower;
        source.symbol.factoryMax = upper;
        source.range = {true, lower, upper, false, false, {}, {}};
        changed = true;
    }

    bool IsTargetRunning() const override { return false; }
    void Lock() const override {}
    void Unlock() const override {}
    uint32_t GetLastSourceIndex() const override { return sources.empty() ? 0 : sources.rbegin()->first; }
    bool HasSource(uint32_t source) const override { return sources.count(source) != 0; }
    bool GetSourceName(uint32_t source, std::string& name) const override
    {
        if (!HasSource(source))
            return false;
        name = sources.at(source).symbol.desc;
        return true;
    }
    bool GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const override
    {
        if (!HasSource(source))
            return false;
        symbol = sources.at(source).symbol;
        return true;
    }
    bool IsChanged() const override { return changed; }
    void ClearChanged() override { changed = false; }
    void SetGraphEnabled(bool on) override
    {
        enabled = on;
        changed = on;
    }
    bool IsGraphEnabled() const override { return enabled; }
    bool KeeperRequest(uint32_t) override { return valueColors; }
    void GoToCode(uint32_t address) override { codeShown.push_back(address); }
    void ClearCodeMark() override { ++codeMarksCleared; }
    void SetHexDisplay(uint32_t source, bool hex) override { sources[source].hex = hex; }
    bool IsHexDisplay(uint32_t source) const override { return HasSource(source) && sources.at(source).hex; }
    bool GetValueRange(uint32_t source, DbuLogValueStats& range) const override
    {
        if (!HasSource(source))
            return false;
        range = sources.at(source).range;
        return true;
    }
    std::string GetValueText(uint32_t, uint32_t value, uint32_t) const override
    {
        return std::to_string(static_cast<int32_t>(value));
    }
    void SetTimelineDirty(bool dirty) override { timelineDirty = dirty; }
    bool IsTimelineDirty() const override { return timelineDirty; }
    void SetSampledTimelineDirty(bool) override {}
    bool IsSampledTimelineDirty() const override { return false; }
    void ClearLog() override { ++clears; }
    uint64_t GetOverflowCount() const override { return marks.size(); }
    uint64_t GetFirstSequence() const override { return 0; }
    uint32_t GetEntryCount() const override
    {
        uint32_t count = 0;
        for (const auto& [index, source] : sources)
            count += static_cast<uint32_t>(source.samples.size());
        return count;
    }
    uint32_t GetSourceEntryCount(uint32_t source) const override
    {
        return HasSource(source) ? static_cast<uint32_t>(sources.at(source).samples.size()) : 0;
    }
    void CollectMarks(uint64_t fromNs, uint64_t toNs, std::vector<uint64_t>& found) const override
    {
        for (uint64_t mark : marks)
            if (mark > fromNs && mark <= toNs)
                found.push_back(mark);
    }
    void CollectSamples(uint32_t source, Dbu::Trace::Timestamp, Dbu::Trace::Timestamp, uint32_t& position,
                        std::vector<DbuStripeSample>& samples) const override
    {
        position = 0;
        if (HasSource(source))
            samples = sources.at(source).samples;
    }
    int GetClockIndex() const override { return 0; }
    std::string GetClockName() const override { return "Test cycles"; }
    uint64_t GetLatestTime(int) const override { return latest; }
    bool GetSourceLastTime(uint32_t source, uint64_t& ns) const override
    {
        if (GetSourceEntryCount(source) == 0)
            return false;
        ns = sources.at(source).samples.back().time.Count();
        return true;
    }
    bool GetFirstTime(uint64_t& ns) const override { return Edge(true, ns); }
    bool GetLastTime(uint64_t& ns) const override { return Edge(false, ns); }
    bool FindNextTime(uint64_t, uint64_t&, uint64_t&) const override { return false; }
    bool FindPrevTime(uint64_t, uint64_t&, uint64_t&) const override { return false; }
    // As the log's own lookups: strictly after or before the time; the sample's position in its
    // source is its sequence number.
    bool FindNextSourceTime(uint32_t source, uint64_t ns, uint64_t& found, uint64_t& sequence) const override
    {
        if (!HasSource(source))
            return false;
        const auto& samples = sources.at(source).samples;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].time.Count() > ns)
            {
                found = samples[i].time.Count();
                sequence = i;
                return true;
            }
        return false;
    }
    bool FindPrevSourceTime(uint32_t source, uint64_t ns, uint64_t& found, uint64_t& sequence) const override
    {
        if (!HasSource(source))
            return false;
        const auto& samples = sources.at(source).samples;
        for (size_t i = samples.size(); i-- > 0;)
            if (samples[i].time.Count() < ns)
            {
                found = samples[i].time.Count();
                sequence = i;
                return true;
            }
        return false;
    }

    std::map<uint32_t, Source> sources;
    std::vector<uint64_t> marks;
    bool changed = true;
    bool enabled = true;
    bool valueColors = false;
    bool timelineDirty = false;
    uint64_t latest = kDbuNoTime;
    int clears = 0;
    int codeMarksCleared = 0;
    std::vector<uint32_t> codeShown;

private:
    bool Edge(bool first, uint64_t& ns) const
    {
        bool any = false;
        for (const auto& [index, source] : sources)
            for (const DbuStripeSample& sample : source.samples)
            {
                const uint64_t time = sample.time.Count();
                if (!any || (first ? time < ns : time > ns))
                    ns = time;
                any = true;
            }
        return any;
    }
};

// One nanosecond per pixel from x = `left`, time 0 there.
class StripeTestTime final : public TimeInfoI
{
public:
    explicit StripeTestTime(int left, int right) : left_(left), right_(right) {}
    bool IsSeconds() const override { return true; }
    DbuTimeRange GetVisibleRange() const override
    {
        return {0, static_cast<uint64_t>(right_ - left_) * nsPerPixel};
    }
    bool IsVisible(uint64_t time) const override { return TimeToPixel(time).side == 0; }
    bool ZoomIn(int) override { return false; }
    bool ZoomOut(int) override { return false; }
    int GetZoomLevel() const override { return 0; }
    void SetZoomLevel(int) override {}
    DbuPixelAnswer TimeToPixel(uint64_t time) const override
    {
        const uint64_t offset = time / nsPerPixel;
        if (offset >= static_cast<uint64_t>(right_ - left_))
            return {2, right_};
        return {0, left_ + static_cast<int>(offset)};
    }
    DbuPixelAnswer TimeToPixelUnclamped(uint64_t time) const override { return TimeToPixel(time); }
    bool ScrollIntoView(uint64_t, uint64_t, bool, bool) override { return false; }
    uint64_t PixelToTime(int x) const override { return static_cast<uint64_t>(x - left_) * nsPerPixel; }

    uint64_t nsPerPixel = 1;

private:
    int left_;
    int right_;
};

// Answers as a stripe would, with values written in decimal.
class StripeTestGraphHost final : public DbuStripeGraphHost
{
public:
    explicit StripeTestGraphHost(const TimeInfoI& time) : time_(time) {}
    std::string GetSourceTitle(int row) const override { return "Row " + std::to_string(row); }
    std::string FormatValue(int, int64_t value) const override
    {
        return valueText.empty() ? std::to_string(value) : valueText;
    }
    int64_t ValueToDisplay(bool, int, int64_t value) const override { return value; }
    int64_t ValueFromDisplay(int, int64_t value) const override { return value; }
    GdiFont GetTextFont() const override { return {GdiFace::Proportional, -10}; }
    GdiFont GetDigitFont() const override { return {GdiFace::Proportional, -8}; }
    uint64_t GetLogEndTime() const override { return logEnd; }
    bool AsksValueColors() override { return valueColors; }
    bool AlternateIntervals() const override { return true; }
    const TimeInfoI& GraphTime() const override { return time_; }
    int GraphClock() const override { return 0; }
    std::string FormatDuration(uint64_t ns) const override { return std::to_string(ns) + "ns"; }

    uint64_t logEnd = kDbuNoTime;
    bool valueColors = false;
    std::string valueText;

private:
    const TimeInfoI& time_;
};

// The y of a row's middle in a log stripe as the window hands a point to the stripe's mouse
// operations: counted from the stripe's top, wherever the window's layout puts the stripe.
inline int StripeTestRowY(const DbuStripe& stripe, size_t row)
{
    int top = 0;
    for (size_t above = 0; above < row; ++above)
        top += stripe.GraphOf(above)->GetHeight();
    return top + stripe.GraphOf(row)->GetHeight() / 2;
}

// The tip at a point as the window asks for it: a second hit test on the same entry. `band`,
// when given, receives the tip's band.
inline std::string StripeTestTipAt(DbuStripe& stripe, int x, int y, GdiRect* band = nullptr)
{
    GdiRect rect{x, y, x + 1, y + 1};
    stripe.HasToolTipAt(x, y, rect);
    if (!stripe.HasToolTipAt(x, y, rect))
        return "";
    if (band)
        *band = rect;
    return stripe.GetTooltip(x, y);
}

// The zooms of the axis's menu a pointer picks entries at, as levels of ten pixels.
struct StripeTestZoom
{
    int level;
    const char* name;
};
inline constexpr StripeTestZoom kStripeTestZooms[] = {{0, "1 ns a pixel"},
                                                      {3, "10 ns a pixel"},
                                                      {9, "1 us a pixel"},
                                                      {12, "10 us a pixel"},
                                                      {18, "1 ms a pixel"}};

// A pixel column of a window zoomed to a level, and the first time from `from` on, on a tick of
// `clock`, that the window draws in it right of the time a pointer there stands for (the
// column's middle) when `side` is 1, left of it when -1, anywhere when 0; on the middle where a
// column is one nanosecond. The view starts some 40 columns before `from` (at whole steps), so
// the column's neighbours show too; `nsPerPixel` is the zoom's.
struct StripeTestColumn
{
    int x = 0;
    uint64_t time = 0;
    uint64_t nsPerPixel = 0;
};

inline StripeTestColumn StripeTestColumnAt(DbuGraphWindow& window, int level, uint64_t from, int clock,
                                           int side)
{
    using Dbu::Trace::Timestamp;
    window.SetZoomLevel(level);
    window.Axis().SetOrigin(0);
    const int left = window.TimeToPixel(0).x;
    const uint64_t step = window.PixelToTime(left + 10) - window.PixelToTime(left);
    if (step == 0)
    {
        ADD_FAILURE() << "the window was never drawn: it has no width";
        return {};
    }
    window.Axis().SetOrigin(from > 4 * step ? (from - 4 * step) / step * step : 0);
    StripeTestColumn column;
    column.nsPerPixel = step / 10;
    uint64_t tick = Timestamp::FromNanoseconds(clock, from).Count();
    for (int tries = 0; tries < 100'000; ++tries)
    {
        const uint64_t time = Timestamp::OfCount(clock, tick).ToNanoseconds();
        const int x = window.TimeToPixel(time).x;
        const uint64_t middle = window.PixelToTime(x);
        if (time >= from &&
            (side == 0 ||
             (column.nsPerPixel == 1 ? time == middle : (side > 0 ? time > middle : time < middle))))
        {
            column.x = x;
            column.time = time;
            return column;
        }
        // On to the half asked for: past the middle, or into the next column.
        const uint64_t onTo = time < from ? from
                              : side > 0  ? middle + 1
                                          : window.PixelToTime(x + 1) - column.nsPerPixel / 2;
        tick = std::max(tick + 1, Timestamp::FromNanoseconds(clock, onTo).Count());
    }
    ADD_FAILURE() << "no tick lies where it is asked for at level " << level;
    return column;
}

// The time of the tick of `clock` nearest `time`, as the log keeps an entry given that time.
inline uint64_t StripeTestOnTick(int clock, uint64_t time)
{
    return Dbu::Trace::Timestamp::FromNanoseconds(clock, time).ToNanoseconds();
}

/*
 * Draws the power log and power sampling as a log stripe whose rows are measuring channels,
 * reading everything through a DbuPowerStripeSource returned by the installed finder. Initialize
 * must run first: it looks up the flavour's source, loads the saved setups and attaches the
 * source's stripe content. OnSourcesRebuilt then refreshes the channel records that rows map to.
 * The value hooks convert raw 32-bit samples to the channel's unit and back. GetSampleToolTip
 * picks the sample whose measuring period lies under the pointer, and GetTooltip and GoToTime read
 * samples back under the keeper's lock.
 */
#include "timeline/DbuPowerStripe.h"

#include "logs/DbuLogKeeper.h"
#include "logs/DbuStripeContentApi.h"
#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

namespace
{

constexpr GdiColor kPowerStripeMark = GdiRGB(178, 34, 34);
constexpr GdiColor kPowerStripeLabel = GdiRGB(205, 133, 63);
constexpr GdiColor kPowerStripeMessage = GdiRGB(139, 69, 19);
constexpr uint32_t kPowerTipNoValueText = 25875;
constexpr uint32_t kPowerTipNoPcText = 25874;
constexpr uint32_t kPowerTipPcUnavailableText = 25882;

// Set by DbuSetPowerStripeSourceFinder; while it is null, DbuFindPowerStripeSource returns null
// and Initialize fails for both flavours.
DbuPowerStripeSourceFinder powerStripeSourceFinder = nullptr;

GdiColor PowerStripeFamily()
{
    // Drops the top byte of the family colour and keeps the low 24 bits; PowerStripeMemoryFamily
    // applies the same mask.
    return UxColor::GetPowerLogFamilyColor() & 0xFFFFFFu;
}

GdiColor PowerStripeMemoryFamily()
{
    return UxColor::GetMemoryFamilyColor() & 0xFFFFFFu;
}

// A raw sample as the channel's conversion takes it: raw values are 32 bits unsigned.
uint32_t PowerStripeRaw(int64_t value)
{
    // Clamping before the cast maps out-of-range values to the ends instead of wrapping: -5 gives
    // 0, and 2^32 + 7 gives 4294967295.
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

// The whole part of a converted value, toward zero and signed, so that a negative current stays
// negative; raised by one for an upper bound with a positive fraction. A value beyond the 64-bit
// range (a channel scaled by nothing) is held to its ends.
int64_t PowerStripeWhole(double value, bool upper)
{
    if (std::isnan(value))
        return 0;
    // Just under 2^63 (about 9.223e18), so the cast below stays inside the int64_t range.
    constexpr double kEdge = 9.2e18;
    if (value >= kEdge)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kEdge)
        return std::numeric_limits<int64_t>::min();
    const double whole = std::trunc(value);
    const auto result = static_cast<int64_t>(whole);
    // Example: 3.2 gives 3, or 4 as an upper bound. For -3.2, value - whole is -0.2, so it gives
    // -3 both ways. An exact 5.0 gives 5 both ways.
    return upper && value - whole > 0.0 ? result + 1 : result;
}

std::string PowerStripeApprox(bool notExact)
{
    return notExact ? "~" : std::string();
}

std::string PowerStripePc(uint32_t pc, uint32_t sizeInBytes)
{
    // At most four bytes are printed, at two hex digits each, so the longest text is 0x plus 8
    // digits, which fits the 16-byte buffer. A pc of 0x1234 prints as 0x1234 with 2 bytes and as
    // 0x00001234 with 4 bytes.
    const uint32_t bytes = std::min<uint32_t>(sizeInBytes, 4);
    char text[16];
    std::snprintf(text, sizeof text, "0x%.*X", static_cast<int>(2 * bytes), pc & DbuLogValueMask(bytes));
    return text;
}

// The keeper's lock while the source still has a keeper.
class PowerStripeKeeperLock
{
public:
    explicit PowerStripeKeeperLock(const DbuPowerStripeSource& source)
    {
        // A null keeper means the log is shut down, so no lock is taken; callers check Held()
        // before reading samples.
        if (const DbuLogKeeper* keeper = source.Keeper())
            lock_.emplace(*keeper);
    }
    bool Held() const { return lock_.has_value(); }

private:
    std::optional<DbuLogKeeperLock> lock_;
};

} // namespace

void DbuSetPowerStripeSourceFinder(DbuPowerStripeSourceFinder finder)
{
    powerStripeSourceFinder = finder;
}

DbuPowerStripeSource* DbuFindPowerStripeSource(bool sampling)
{
    return powerStripeSourceFinder ? powerStripeSourceFinder(sampling) : nullptr;
}

std::string DbuPowerSampleTimeText(double seconds)
{
    char text[48];
    // Example: 0.004 s prints as 4000 us, and 0.0123 s prints as 12.3 ms.
    if (seconds < 0.005)
        std::snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    return text;
}

DbuPowerStripe::DbuPowerStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind,
                               const Flavour& flavour)
    : DbuLogStripe(window, kind), kind_(kind), flavour_(flavour)
{
    const GdiColor family = PowerStripeFamily();
    SetColors({family, kPowerStripeLabel, family, kPowerStripeMessage});
    SetMarkColor(kPowerStripeMark);
    SetSorting(true, true, true);
}

// The remembered setups were written as they changed: the host's storage may be gone by now.
DbuPowerStripe::~DbuPowerStripe() = default;

bool DbuPowerStripe::Initialize()
{
    // Returns false without loading setups or attaching content while the flavour has no source or
    // no stripe content.
    source_ = DbuFindPowerStripeSource(flavour_.sampling);
    if (!source_ || !source_->StripeContent())
        return false;
    // Program counters are only used by the power log. For sampling, pcKnown_ stays false whatever
    // the source reports, which also makes ShowSampleSource return false.
    pcKnown_ = !flavour_.sampling && source_->PcKnown();
    LoadSetups(kind_.section, 0);
    AttachContent(source_->StripeContent());
    return true;
}

void DbuPowerStripe::OnSourcesRebuilt()
{
    // The lambda reports false when source_ is null or the channel has no record. The last
    // argument, kChannels - 1 (7), is the highest index that fits a sample's values array.
    CollectSourceRecords(
        channelRecords_, &ChannelRecord::channel,
        [this](uint32_t channel, ChannelRecord& record)
        { return source_ && source_->GetChannelRecord(channel, record.record); },
        DbuPowerStripeSample::kChannels - 1);
}

const DbuPowerStripe::ChannelRecord* DbuPowerStripe::RecordOf(size_t row) const
{
    return RecordOfRow(channelRecords_, &ChannelRecord::channel, row);
}

const DbuPowerStripe::ChannelRecord* DbuPowerStripe::RecordOf(int row) const
{
    // A negative row yields null instead of becoming a huge size_t index.
    return row < 0 ? nullptr : RecordOf(static_cast<size_t>(row));
}

uint64_t DbuPowerStripe::PeriodOf(const ChannelRecord& record) const
{
    // measureTime is counted in ticks of the log's clock. A period that cannot be converted counts
    // as 0, so the tip then starts at the previous sample or at from.
    const Dbu::Trace::Timestamp period =
        Dbu::Trace::Timestamp::OfCount(GetClock(), record.record.measureTime);
    return period.IsConvertible() ? period.ToNanoseconds() : 0;
}

// ---- values

int64_t DbuPowerStripe::ValueToDisplay(bool isUpper, int row, int64_t value) const
{
    const ChannelRecord* record = RecordOf(row);
    double converted = 0.0;
    // The raw value is clamped to 32 bits before conversion. With no record or a failed
    // conversion, the value is returned unchanged.
    if (!record || !source_ || !source_->RawToValue(record->channel, PowerStripeRaw(value), converted))
        return value;
    // An upper bound rounds a positive fraction up, so the shown range still covers the data.
    return PowerStripeWhole(converted, isUpper);
}

int64_t DbuPowerStripe::ValueFromDisplay(int row, int64_t value) const
{
    const ChannelRecord* record = RecordOf(row);
    uint32_t raw = 0;
    // The inverse of ValueToDisplay: the displayed whole number goes back through ValueToRaw, and
    // on failure it is returned as it is.
    if (!record || !source_ || !source_->ValueToRaw(record->channel, static_cast<double>(value), raw))
        return value;
    return raw;
}

std::string DbuPowerStripe::GetSourceTitle(int row) const
{
    const ChannelRecord* record = RecordOf(row);
    // A channel named Current with unit mA gives Current [mA], converted from wide to narrow text.
    return record ? UxU2M(record->record.name + L" [" + record->record.unit + L"]") : std::string();
}

std::string DbuPowerStripe::FormatValue(int row, int64_t value) const
{
    const ChannelRecord* record = RecordOf(row);
    if (!record || !source_)
        return std::to_string(value);
    return source_->ValueText(record->channel, PowerStripeRaw(value));
}

// ---- tool tips

bool DbuPowerStripe::GetSampleToolTip(uint64_t from, uint64_t, size_t row, uint64_t time, GdiRect& tip,
                                      uint64_t& identity)
{
    const ChannelRecord* record = RecordOf(row);
    if (!record || !source_ || !Content() || time == kDbuNoTime)
        return false;
    // 1. A sample stands for the period that ends at it: the first one's reaches before the data.
    const uint64_t period = PeriodOf(*record);
    // Moving from back by one period lets a sample whose period begins before the data be found.
    // Example: from 1000 with period 300 gives 700. When from is not above the period it stays
    // unchanged, so it cannot underflow.
    if (from > period)
        from -= period;
    // Guards the lookups below; without a keeper the log is gone and there is no tip.
    const PowerStripeKeeperLock lock(*source_);
    if (!lock.Held())
        return false;
    // 2. The next sample of the channel: the first one drawn in the pointer's column or right of
    // it.
    const DbuTimeRange pointer = PointerSpan(time);
    uint64_t next = 0;
    uint64_t sequence = 0;
    if (!FindSourceAtOrAfter(record->channel, pointer.first, next, sequence))
        return false;
    // 3. Its period, cut at the sample before it.
    uint64_t start = from;
    uint64_t previous = 0;
    uint64_t previousSequence = 0;
    // With sequence 0 the search for an earlier sample is skipped, and start remains from.
    if (sequence != 0 && Content()->FindPrevSourceTime(record->channel, next, previous, previousSequence))
        start = std::max(previous, from);
    // Example: previous sample at 900, next at 2000. A period of 500 moves start to 1500. A period
    // of 1500 gives 500, which is not above 900, so start stays 900. The next > period test keeps
    // the subtraction from wrapping.
    if (next > period && next - period > start)
        start = next - period;
    // 4. The period drawn under the pointer.
    if (pointer.last < start)
        return false;
    // GetTooltip later passes ToolTipIdentity() to GetSample as a sequence, so the identity must
    // be the sample's sequence.
    identity = sequence;
    tip.left = TimeInfo().TimeToPixel(start).x;
    tip.right = TimeInfo().TimeToPixel(next).x;
    return true;
}

void DbuPowerStripe::TimeTexts(Dbu::Trace::Timestamp time, bool notExact, std::string& elapsed,
                               std::string& raw) const
{
    if (!flavour_.sampling)
    {
        // Both texts get a ~ prefix when notExact. For sampling, raw is emptied and elapsed
        // becomes - when the time cannot be converted.
        elapsed = PowerStripeApprox(notExact) + time.ToString(1, 0);
        raw = PowerStripeApprox(notExact) + time.ToString(0, 0);
        return;
    }
    elapsed = time.IsConvertible() ? DbuPowerSampleTimeText(time.ToSeconds()) : "-";
    raw.clear();
}

std::string DbuPowerStripe::GetTooltip(int, int y)
{
    std::string text;
    if (!source_ || Rows().empty())
        return text;
    const ChannelRecord* record = RecordOf(RowAtY(y));
    if (!record)
        return text;
    const uint32_t channel = record->channel;
    const std::wstring& unit = record->record.unit;
    DbuPowerStripeSample sample;
    {
        const PowerStripeKeeperLock lock(*source_);
        // The sample is filled into a local while the lock is held; the lock ends with this scope,
        // before any text is built.
        if (!lock.Held() || !source_->GetSample(ToolTipIdentity(), sample))
            return text;
    }
    const auto valueText = [&](uint32_t raw) { return source_->ValueText(channel, raw) + " " + UxU2M(unit); };
    // Channel c has a value only if bit c of channelMask is set; for example, channel 2 needs bit
    // 0x4.
    const std::string value = (sample.channelMask & (1u << channel)) ? valueText(sample.values[channel])
                                                                     : LoadStr(kPowerTipNoValueText);
    std::string at, atRaw;
    TimeTexts(sample.time, sample.timeNotExact, at, atRaw);
    std::string largest = "-", largestAt = "-", largestRaw = "-";
    std::string smallest = "-", smallestAt = "-", smallestRaw = "-";
    DbuLogValueStats stats;
    // Largest and smallest stay - when the source has no summary entry or the entry is not valid.
    if (source_->GetSummaryEntry(channel, stats) && stats.valid)
    {
        largest = valueText(static_cast<uint32_t>(stats.maximum));
        TimeTexts(stats.maximumTime, stats.maximumFlag, largestAt, largestRaw);
        smallest = valueText(static_cast<uint32_t>(stats.minimum));
        TimeTexts(stats.minimumTime, stats.minimumFlag, smallestAt, smallestRaw);
    }
    // Three layouts follow, each with an argument order that must match its resource text.
    // Sampling has one time text per value. The log without a pc adds the raw times. The log with
    // a pc adds the clock description and the pc.
    if (flavour_.sampling)
        return (ResFormat(flavour_.tipText) % record->record.name % value % at % largest % largestAt %
                smallest % smallestAt)
            .Str();
    if (!pcKnown_)
        return (ResFormat(flavour_.tipText) % record->record.name % value % at % atRaw % largest % largestAt %
                largestRaw % smallest % smallestAt % smallestRaw)
            .Str();
    // pcUnavailable takes precedence over pcPresent; when neither is set, the no-pc text is shown.
    const std::string pc = sample.pcUnavailable ? LoadStr(kPowerTipPcUnavailableText)
                           : sample.pcPresent   ? PowerStripePc(sample.pc, record->record.pcSizeInBytes)
                                                : LoadStr(kPowerTipNoPcText);
    return (ResFormat(flavour_.tipTextWithPc) % record->record.name % sample.time.ClockDescription() % value %
            pc % at % atRaw % largest % largestAt % largestRaw % smallest % smallestAt % smallestRaw)
        .Str();
}

// ---- double click

void DbuPowerStripe::GoToTime(uint64_t time, int, int y)
{
    if (Rows().empty() || !source_ || !Content() || time == kDbuNoTime)
        return;
    const ChannelRecord* record = RecordOf(RowAtY(y));
    // Without a channel record, the row's own source number is used as the channel.
    const uint32_t channel = record ? record->channel : Rows()[RowAtY(y)].source;
    uint64_t next = 0;
    uint64_t sequence = 0;
    Dbu::Trace::Timestamp stamp;
    {
        const PowerStripeKeeperLock lock(*source_);
        // The lock is held only for the search and for building the timestamp.
        if (!lock.Held() || !FindDrawnAtOrAfter(channel, time, next, sequence))
            return;
        stamp = Dbu::Trace::Timestamp::FromNanoseconds(GetClock(), next);
    }
    Window().ShowTimeMarker(next, GetKey());
    // List rows count from the first retained sample. Example: sequence 1050 with first sequence
    // 1000 selects row 50.
    source_->SelectLogRow(static_cast<int64_t>(sequence - Content()->GetFirstSequence()));
    if (stamp.IsValid())
        TraceExtraGoToTime(stamp.Count());
    // When no code can be shown, the code mark is cleared so it does not keep pointing at an
    // earlier sample's code.
    if (!ShowSampleSource(sequence))
        Content()->ClearCodeMark();
}

bool DbuPowerStripe::ShowSampleSource(uint64_t sequence)
{
    // Sampling never has a pc to show, and neither does a log whose probe reports none.
    if (flavour_.sampling || !pcKnown_ || !source_)
        return false;
    DbuPowerStripeSample sample;
    {
        const PowerStripeKeeperLock lock(*source_);
        if (!lock.Held() || !source_->GetSample(sequence, sample))
            return false;
    }
    if (!sample.pcPresent)
        return false;
    Content()->GoToCode(sample.pc);
    return true;
}

// ---- the kind's defaults

void DbuPowerStripe::GetGraphColors(bool evenRow, GraphColors& colors) const
{
    const GdiColor family = PowerStripeFamily();
    // Odd rows use the memory family colour instead of the power family colour, so neighbouring
    // channels alternate.
    colors.at = {kPowerStripeMark,
                 evenRow ? family : PowerStripeMemoryFamily(),
                 GdiRGB(245, 202, 159),
                 kPowerStripeLabel,
                 GdiRGB(160, 82, 45),
                 family,
                 kPowerStripeMessage,
                 GdiRGB(215, 162, 119),
                 kPowerStripeMessage,
                 GdiRGB(245, 242, 210),
                 GdiRGB(244, 164, 96),
                 family,
                 family};
}

void DbuPowerStripe::GetDefaultSetup(GraphSetup& setup) const
{
    // Resetting to a default GraphSetup keeps every field not set below at its default.
    setup = GraphSetup{};
    setup.kind = kDbuGraphColumn;
    setup.heightFactor = 2;
    setup.rangeMode = 0;
    setup.savedRangeMode = 0;
    setup.showValues = true;
    setup.fill = true;
    setup.allowedKinds = 21; // line, column and analog
    setup.allowSourceSwitch = false;
    setup.allowListWindow = true;
}

bool DbuPowerStripe::GetListWindowName(std::string& name) const
{
    name = flavour_.listWindow;
    return true;
}

// The power log flavour: not sampling, with separate tip texts for the layouts without and with a
// pc.
DbuPowerLogStripe::DbuPowerLogStripe(DbuGraphWindow& window)
    : DbuPowerStripe(window, kDbuPowerLogStripeKind, {false, 26042, 25860, "DRIVER_POWER_LOG_SETUP"})
{
}

// The sampling flavour passes one text for both tip layouts, because pcKnown_ is never true for
// sampling.
DbuPowerSampleStripe::DbuPowerSampleStripe(DbuGraphWindow& window)
    : DbuPowerStripe(window, kDbuPowerSampleStripeKind, {true, 26019, 26019, "DRIVER_POWER_SAMPLE_SETUP"})
{
}

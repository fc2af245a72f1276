/*
 * Keeps each channel's running statistics for one core's event log under the base summary's mutex,
 * fed one record at a time, and writes them out as EventSummary.log. The base counts overflows and
 * records without an exact time and decides whether a record goes further. Only then are the
 * channel's count, sum, value extremes and interval extremes updated. Write copies the data under
 * the lock and formats it after releasing it, because the value and time texts go through the
 * manager's lock. The sort order is stored next to the base's settings in the "EventLog" section.
 */
#include "logs/DbuEventLogSummary.h"

#include "logs/DbuLogTexts.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/ResString.h"

#include <ostream>
#include <string>
#include <vector>

namespace
{

const char* const kEventSummarySection = "EventLog";
const char* const kSortOrderKey = "SumSortOrder";

// Two spaces, the label, a colon and a tab, then the value and a newline: "  <label>: \t12\n".
std::string EventSummaryLine(uint32_t textId, const std::string& value)
{
    return "  " + LoadStr(textId) + ": \t" + value + "\n";
}

} // namespace

Dbu::Trace::Timestamp DbuEventAverageInterval(const EventChannelStatistics& statistics)
{
    // Fewer than two events have no interval, so an invalid default Timestamp comes back.
    if (statistics.count < 2)
        return {};
    const Dbu::Trace::Timestamp span = statistics.lastTime - statistics.firstTime;
    // Events first at 100 and last at 400 with a count of 4 give a span of 300 over 3 intervals,
    // so 100, on the span's clock source.
    return Dbu::Trace::Timestamp::OfCount(span.Source(), span.Count() / (statistics.count - 1));
}

DbuEventLogSummary::DbuEventLogSummary(int32_t core, DbuLogManager* manager)
    : DbuLogSummary(core, kChannels, manager)
{
}

void DbuEventLogSummary::CreateFeatureClient()
{
    const std::string core = std::to_string(Core());
    SetFeatureClient(std::make_unique<DbuFeatureClient>("EVENT_LOGS_CORE" + core, "EVENT_SUM_CORE" + core,
                                                        LoadStr(DbuLogText::kEventSummaryClient)));
}

void DbuEventLogSummary::OnReset()
{
    // After a reset, a full refresh of the summary window is posted through the manager; without a
    // manager nothing is posted.
    if (DbuLogManager* manager = Manager())
        manager->UpdateSummaryWindow(true);
}

void DbuEventLogSummary::ClearRow(uint32_t row)
{
    if (row >= kChannels)
        return;
    // The width is reset to 0 along with the statistics, so it is learned again from the next
    // records.
    channels_[row] = EventChannelStatistics();
    SetSourceSizeLocked(row, 0);
}

void DbuEventLogSummary::AddRecord(const SwoEventRecord& record)
{
    std::lock_guard lock(mutex_);
    // A record counts as flag-clear when the exact-time bit is not set.
    const bool flagClear = (record.flags & kSwoLogExactTime) == 0;
    // The base receives the overflow and flag-clear bits; when it rejects the record, no channel
    // statistics change.
    if (!CountRecordLocked((record.flags & kSwoLogOverflow) != 0, flagClear))
        return;
    // The channel is masked to a row from 0 to 3, so a larger number folds into a row instead of
    // indexing past channels_: 5 goes to row 1.
    const uint32_t row = record.channel & 3u;
    EventChannelStatistics& channel = channels_[row];
    // The first event sets the start time and both value extremes, so the else-if below cannot
    // miss a bound.
    if (channel.count == 0)
    {
        channel.firstTime = record.time;
        channel.minValue = channel.maxValue = record.value;
    }
    ++channel.count;
    const Dbu::Trace::Timestamp previous = channel.lastTime;
    channel.lastTime = record.time;
    channel.sum += record.value;
    if (record.value > channel.maxValue)
        channel.maxValue = record.value;
    else if (record.value < channel.minValue)
        channel.minValue = record.value;
    // Intervals start with the second event, measured from the previous lastTime. Events at 10, 25
    // and 30 give intervals 15 and 5, so the minimum is 5 and the maximum is 15.
    if (channel.count > 1)
    {
        const Dbu::Trace::Timestamp interval = record.time - previous;
        // An invalid bound means no interval has been seen yet, so the first one sets both bounds.
        if (!channel.maxInterval.IsValid() || channel.maxInterval < interval)
            channel.maxInterval = interval;
        if (!channel.minInterval.IsValid() || interval < channel.minInterval)
            channel.minInterval = interval;
    }
    // The value also goes to the base's row statistics as a signed 64-bit number, with its time
    // and time flag.
    AddValueLocked(row, int64_t{record.value}, record.time, flagClear);
}

bool DbuEventLogSummary::GetChannelStatistics(uint32_t channel, EventChannelStatistics& statistics) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    statistics = channels_[channel];
    // The statistics are copied even for a row that is not valid; the return value tells whether
    // the row is valid.
    return SourceValidLocked(channel);
}

void DbuEventLogSummary::SetSourceSize(uint32_t channel, uint32_t bytes)
{
    std::lock_guard lock(mutex_);
    SetSourceSizeLocked(channel, bytes);
}

void DbuEventLogSummary::StoreSettings(UxPersistentStorage* storage) const
{
    if (!storage)
        return;
    DbuLogSummary::StoreSettings(storage, kEventSummarySection);
    storage->Store(kEventSummarySection, kSortOrderKey + DbuLogCoreSuffix(Core()), sortOrder_);
}

void DbuEventLogSummary::LoadSettings(UxPersistentStorage* storage)
{
    if (!storage)
        return;
    DbuLogSummary::LoadSettings(storage, kEventSummarySection);
    int32_t order = 0;
    // Only the orders the window offers; a stored order beyond them (or below) is left alone.
    if (storage->Load(kEventSummarySection, kSortOrderKey + DbuLogCoreSuffix(Core()), order) && order >= 0 &&
        order <= kLastSortOrder)
        sortOrder_ = order;
}

bool DbuEventLogSummary::Save() const
{
    return SaveAs("EventSummary.log", [this](std::ostream& stream) { Write(stream); });
}

void DbuEventLogSummary::Write(std::ostream& stream) const
{
    // The value and time texts come from the manager, whose lock stands beside this one: the
    // statistics are copied under this lock and written after it is released.
    struct Block
    {
        uint32_t channel = 0;
        std::string name;
        EventChannelStatistics statistics;
    };
    std::vector<Block> blocks;
    uint64_t flagClear = 0;
    uint64_t overflows = 0;
    {
        std::lock_guard lock(mutex_);
        for (uint32_t channel = 0; channel < kChannels; ++channel)
            if (SourceValidLocked(channel))
                blocks.push_back({channel, SourceNameLocked(channel), channels_[channel]});
    }
    // Both totals are read outside the locked block above.
    flagClear = GetFlagClearCount();
    overflows = GetOverflowCount();
    for (const Block& block : blocks)
    {
        const EventChannelStatistics& statistics = block.statistics;
        stream << block.name << "\n";
        stream << EventSummaryLine(DbuLogText::kCountLine, std::to_string(statistics.count));
        if (statistics.count != 0)
        {
            // Integer division truncates: a sum of 10 over 4 events gives 2. The average of 32-bit
            // values fits 32 bits.
            const uint32_t average = static_cast<uint32_t>(statistics.sum / statistics.count);
            stream << EventSummaryLine(DbuLogText::kAverageValueLine, GetValueText(block.channel, average));
            stream << EventSummaryLine(DbuLogText::kMinimumValueLine,
                                       GetValueText(block.channel, statistics.minValue));
            stream << EventSummaryLine(DbuLogText::kMaximumValueLine,
                                       GetValueText(block.channel, statistics.maxValue));
        }
        // The interval lines need two or more events, because the interval fields stay invalid
        // before that.
        if (statistics.count >= 2)
        {
            stream << EventSummaryLine(DbuLogText::kAverageIntervalLine,
                                       GetTimeText(DbuEventAverageInterval(statistics)));
            stream << EventSummaryLine(DbuLogText::kMinimumIntervalLine, GetTimeText(statistics.minInterval));
            stream << EventSummaryLine(DbuLogText::kMaximumIntervalLine, GetTimeText(statistics.maxInterval));
        }
        stream << "\n\n";
    }
    // The totals follow all channel blocks, then the time of saving.
    stream << "\n" << (ResFormat(DbuLogText::kFlagClearLine) % std::to_string(flagClear)).Str() << "\n\n";
    stream << (ResFormat(DbuLogText::kOverflowLine) % std::to_string(overflows)).Str() << "\n";
    WriteSaveTime(stream);
}

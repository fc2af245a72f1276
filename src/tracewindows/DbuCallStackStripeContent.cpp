#include "tracewindows/DbuCallStackStripeContent.h"

#include "tracewindows/DbuCallStackLog.h"
#include "tracewindows/DbuCallStackLogImpl.h"

#include <algorithm>
#include <atomic>
#include <map>

using Dbu::Trace::Timestamp;

namespace
{

// Small scrolls and zooms of the stripe stay inside the loaded window: the request is widened
// by its own span, at least 10 ms and at most 100 ms.
constexpr uint64_t kMaxMarginNanoseconds = 100'000'000;
// How many entries the walk takes between looks at whether its caller has given it up: often
// enough that a given-up walk lets go of the log's lock within a millisecond or so.
constexpr uint32_t kAbandonCheckEntries = 4096;

const std::shared_ptr<const std::string>& FillerName()
{
    static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
    return empty;
}

bool IsEmptyRange(const DbuCallStackLog::TimeRange& range)
{
    return (!range.first.IsValid() && !range.second.IsValid()) || range.first == range.second;
}

// Walks the entries of the visible window once, under the log's lock, and lays the bars down
// row by row. Row r of a segment holds the calls of depth base + r + 1, so a segment's lowest
// level itself is the frame below the first row.
class StripeBuilder
{
public:
    StripeBuilder(const DbuCallStackLog::Impl& log, const DbuCallStackLog::TimeRange& request,
                  const std::atomic<bool>* abandoned)
        : log_(log), entries_(log.entries), t0_(request.first), t1_(request.second), abandoned_(abandoned)
    {
        result_.range = request;
    }

    CallStackStripeContent Build()
    {
        if (entries_.Empty())
            return std::move(result_);
        FindVisibleEntries();
        FindDrawnSegments();
        CountLevels();
        StartSegment(firstHeader_);
        for (uint32_t index = LayDownOpenCalls(first_); index < stop_; ++index)
        {
            if (index % kAbandonCheckEntries == 0 && abandoned_ &&
                abandoned_->load(std::memory_order_relaxed))
                return std::move(result_);
            Step(index);
        }
        if (!IsEmptyRange(covered_))
            Finish();
        return std::move(result_);
    }

private:
    // 3. From the entry at or before t0 (past headers that t0 has already left behind) to the
    // first entry later than t1.
    void FindVisibleEntries()
    {
        const int64_t found = log_.FindEntryAtOrBefore(t0_);
        first_ = found < 0 ? 0 : static_cast<uint32_t>(found);
        while (entries_[first_].IsHeader() && first_ + 1 < entries_.Size() &&
               !(t0_ < entries_[first_ + 1].time))
            ++first_;
        uint32_t low = first_ + 1;
        uint32_t high = entries_.Size();
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            if (t1_ < entries_[middle].time)
                high = middle;
            else
                low = middle + 1;
        }
        stop_ = low;
    }

    // 4. Whole segments: from the one holding the first visible entry to the one holding the
    // stop entry.
    void FindDrawnSegments()
    {
        firstHeader_ = log_.SegmentHeaderOf(first_);
        closing_ = entries_.Size();
        if (stop_ < entries_.Size())
        {
            const uint32_t header = log_.SegmentHeaderOf(stop_);
            if (header == stop_)
                closing_ = stop_;
            else if (entries_[header].partner >= 0)
                closing_ = static_cast<uint32_t>(entries_[header].partner);
        }
        covered_ = {entries_[firstHeader_].time,
                    closing_ < entries_.Size() ? entries_[closing_].time : log_.lastTime};
        result_.range = covered_;
    }

    // 5.
    void CountLevels()
    {
        int32_t count = 1;
        for (int64_t header = firstHeader_; header >= 0 && static_cast<uint32_t>(header) < closing_;
             header = entries_[static_cast<uint32_t>(header)].partner)
        {
            const CallStackEntry& entry = entries_[static_cast<uint32_t>(header)];
            if (entry.Touched())
                count = std::max(count, entry.highLevel - entry.lowLevel);
            if (entry.partner >= 0 && entry.partner <= header)
                break;
        }
        levelCount_ = std::min(count, CallStackStripeContent::kMaxLevels);
        result_.levels.resize(static_cast<size_t>(levelCount_));
    }

    void StartSegment(uint32_t header)
    {
        const CallStackEntry& entry = entries_[header];
        segmentHeader_ = header;
        segmentStart_ = entry.time;
        segmentLow_ = entry.Touched() ? entry.lowLevel : 0;
        // The deepest rows are the ones kept.
        base_ = entry.Touched()
                    ? std::max<int32_t>(entry.lowLevel, entry.highLevel - CallStackStripeContent::kMaxLevels)
                    : 0;
        lastReturn_.clear();
    }

    // 6, first part: the calls still open at the first visible entry. Answers where the walk
    // goes on.
    uint32_t LayDownOpenCalls(uint32_t index)
    {
        const CallStackEntry& entry = entries_[index];
        if (entry.IsHeader())
            return index;
        if (entry.time < covered_.first)
        {
            int32_t frames = entry.level - segmentLow_;
            if (entry.IsCall())
                --frames;
            else if (entry.kind == kCallStackReturn)
                ++frames;
            for (int32_t depth = segmentLow_ + 1; depth <= segmentLow_ + frames; ++depth)
                AddPlaceholder(depth);
            return index;
        }
        std::vector<uint32_t> chain;
        if (entry.IsCall())
            chain.push_back(index);
        for (int32_t parent = entry.parent; parent >= 0 && entries_[static_cast<uint32_t>(parent)].IsCall();
             parent = entries_[static_cast<uint32_t>(parent)].parent)
            chain.push_back(static_cast<uint32_t>(parent));
        std::reverse(chain.begin(), chain.end());
        const int32_t outermost = chain.empty() ? entry.level + 1 : entries_[chain.front()].level;
        for (int32_t depth = segmentLow_ + 1; depth < outermost; ++depth)
            AddPlaceholder(depth);
        for (uint32_t call : chain)
        {
            const CallStackEntry& open = entries_[call];
            const int32_t row = RowOfCall(open.level);
            if (row < 0)
                continue;
            if (!(open.time < t0_))
                AddFillerBefore(row, open.time, open.level);
            AddBar(row, open, Timestamp());
        }
        return index + 1;
    }

    // 6, second part: one entry of the walk.
    void Step(uint32_t index)
    {
        const CallStackEntry& entry = entries_[index];
        if (entry.IsHeader())
        {
            if (index != segmentHeader_)
            {
                Complete(entry.time, segmentStart_);
                StartSegment(index);
            }
            if (index != 0)
                result_.discontiguities.push_back(entry.time);
        }
        else if (entry.IsCall())
        {
            const int32_t row = RowOfCall(entry.level);
            if (row < 0)
                return;
            AddFillerBefore(row, entry.time, entry.level);
            AddBar(row, entry,
                   entry.partner >= 0 ? entries_[static_cast<uint32_t>(entry.partner)].time : Timestamp());
        }
        else if (entry.kind == kCallStackReturn)
        {
            lastReturn_[entry.level] = entry.time;
            const int32_t row = entry.level - base_;
            if (row < 0 || row >= levelCount_)
                return;
            std::vector<CallStackBar>& bars = Row(row);
            if (!bars.empty() && !bars.back().end.IsValid())
                bars.back().end = entry.time;
        }
    }

    // Every row is closed at a segment header's time: open bars end there, gaps up to it are
    // filled.
    void Complete(Timestamp end, Timestamp segmentStart)
    {
        for (int32_t row = 0; row < levelCount_; ++row)
            CloseRow(row, end, segmentStart);
    }

    // After the last segment. When the walk stopped inside a segment, a row closes where its
    // next call begins (or at the covered end), and an empty row's filler starts at the last
    // return to the depth below it.
    void Finish()
    {
        const Timestamp end = covered_.second;
        const bool inside = stop_ < entries_.Size() && !entries_[stop_].IsHeader();
        if (!inside)
        {
            Complete(end, segmentStart_);
            return;
        }
        std::vector<Timestamp> closeAt(static_cast<size_t>(levelCount_), end);
        std::vector<bool> seen(static_cast<size_t>(levelCount_), false);
        int32_t found = 0;
        for (uint32_t index = stop_; index < closing_ && found < levelCount_; ++index)
        {
            const CallStackEntry& entry = entries_[index];
            if (entry.IsHeader())
                break;
            const int32_t row = entry.IsCall() ? RowOfCall(entry.level) : -1;
            if (row < 0 || seen[static_cast<size_t>(row)])
                continue;
            seen[static_cast<size_t>(row)] = true;
            closeAt[static_cast<size_t>(row)] = entry.time;
            ++found;
        }
        for (int32_t row = 0; row < levelCount_; ++row)
        {
            const auto returned = lastReturn_.find(base_ + row);
            CloseRow(row, closeAt[static_cast<size_t>(row)],
                     returned != lastReturn_.end() ? returned->second : covered_.first);
        }
    }

    void CloseRow(int32_t row, Timestamp end, Timestamp emptyFrom)
    {
        std::vector<CallStackBar>& bars = Row(row);
        if (bars.empty())
        {
            AddFiller(row, emptyFrom, end);
            return;
        }
        if (!bars.back().end.IsValid())
            bars.back().end = end;
        else if (bars.back().end < end)
            AddFiller(row, bars.back().end, end);
    }

    // -1 for a call at or below the base, or above the drawn rows.
    int32_t RowOfCall(int32_t depth) const
    {
        const int32_t row = depth - base_ - 1;
        return row >= 0 && row < levelCount_ ? row : -1;
    }

    std::vector<CallStackBar>& Row(int32_t row) { return result_.levels[static_cast<size_t>(row)]; }

    // The gap before a new bar: from the row's last bar, or from the last return to the depth
    // below the row's calls, or from the covered start.
    void AddFillerBefore(int32_t row, Timestamp start, int32_t callDepth)
    {
        std::vector<CallStackBar>& bars = Row(row);
        Timestamp from = covered_.first;
        if (!bars.empty())
            from = bars.back().end;
        else if (const auto returned = lastReturn_.find(callDepth - 1); returned != lastReturn_.end())
            from = returned->second;
        AddFiller(row, from, start);
    }

    void AddFiller(int32_t row, Timestamp from, Timestamp to)
    {
        if ((!from.IsValid() && !to.IsValid()) || from == to || !from.IsValid() || to < from)
            return;
        Row(row).push_back({from, to, FillerName(), false, false});
    }

    void AddBar(int32_t row, const CallStackEntry& call, Timestamp end)
    {
        Row(row).push_back({call.time, end, log_.names.Name(call.nameId),
                            log_.names.IsAddressMade(call.nameId), call.kind == kCallStackCall});
    }

    // A frame below the first visible call whose function the window does not show.
    void AddPlaceholder(int32_t depth)
    {
        const int32_t row = RowOfCall(depth);
        if (row < 0)
            return;
        Row(row).push_back(
            {covered_.first, Timestamp(), log_.names.Name(0), log_.names.IsAddressMade(0), true});
    }

    const DbuCallStackLog::Impl& log_;
    const CallStackEntryStore& entries_;
    Timestamp t0_;
    Timestamp t1_;
    const std::atomic<bool>* abandoned_;
    CallStackStripeContent result_;

    uint32_t first_ = 0;
    uint32_t stop_ = 0;
    uint32_t firstHeader_ = 0;
    uint32_t closing_ = 0;
    DbuCallStackLog::TimeRange covered_;
    int32_t levelCount_ = 1;

    uint32_t segmentHeader_ = 0;
    Timestamp segmentStart_;
    int32_t segmentLow_ = 0;
    int32_t base_ = 0;
    // The latest return to each depth in the current segment.
    std::map<int32_t, Timestamp> lastReturn_;
};

} // namespace

void DbuCallStackLog::Impl::EnsureRange(const TimeRange& request)
{
    const Timestamp t0 = request.first;
    const Timestamp t1 = request.second;
    const uint64_t maxMargin = Timestamp::FromNanoseconds(t0.Source(), kMaxMarginNanoseconds).Count();
    const uint64_t span = t1.Count() > t0.Count() ? t1.Count() - t0.Count() : 0;
    const uint64_t margin = std::min(maxMargin, std::max(span, maxMargin / 10));
    const TimeRange widened{Timestamp::OfCount(t0.Source(), t0.Count() < margin ? 0 : t0.Count() - margin),
                            Timestamp::OfCount(t1.Source(), t1.Count() + margin)};

    TimeRange own;
    {
        std::lock_guard guard(lock);
        if (!entries.Empty())
            own = {entries[0].time, entries[entries.Size() - 1].time};
    }
    const bool holds = !IsEmptyRange(own) && own.first <= widened.first && widened.first < own.second &&
                       widened.second <= own.second;
    if (holds)
        return;
    // The reload takes the updater's lock and then the log's: never under the log's.
    if (const std::shared_ptr<Updater> current = CurrentUpdater())
        current->Update(log, widened);
}

CallStackStripeContent DbuCallStackLog::ComputeStripeContent(const TimeRange& request,
                                                             const std::atomic<bool>* abandoned)
{
    impl_->EnsureRange(request);
    std::lock_guard guard(impl_->lock);
    return StripeBuilder(*impl_, request, abandoned).Build();
}

#include "logs/DbuLogTimeIndex.h"

#include <algorithm>
#include <iterator>

namespace
{

void TakeIndexNode(uint64_t ticks, uint64_t sequence, uint64_t& foundTicks, uint64_t& foundSequence)
{
    foundTicks = ticks;
    foundSequence = sequence;
}

} // namespace

// --- reading the runs

DbuLogTickBlock DbuLogTimeIndex::BlockOfRun(const Run& run) const
{
    // Only a run of more than one entry is read here, which needs a source, and its entries are
    // retained: the store prunes every index whenever it drops entries.
    DbuLogTickBlock block;
    entries_->BlockOf(RunStart(run), block);
    return block;
}

DbuLogTimeIndex::Node DbuLogTimeIndex::NodeAt(Place place) const
{
    const Run& run = runs_[place.run];
    const uint64_t sequence = RunStart(run) + place.entry;
    return {place.entry == 0 ? run.ticks : BlockOfRun(run).Ticks(sequence), sequence};
}

template <typename Beyond> DbuLogTimeIndex::Place DbuLogTimeIndex::FirstBeyond(const Beyond& beyond) const
{
    // Ticks rise through each run and from run to run: the answer is in the last run that starts
    // short of it, or it is the next run's first entry.
    const auto next = std::partition_point(runs_.begin(), runs_.end(),
                                           [&beyond](const Run& run) { return !beyond(run.ticks); });
    const auto nextRun = static_cast<size_t>(next - runs_.begin());
    if (nextRun == 0)
        return {0, 0};
    const Run& run = runs_[nextRun - 1];
    const uint32_t count = RunEntries(run);
    if (count > 1)
    {
        const DbuLogTickBlock block = BlockOfRun(run);
        const uint64_t start = RunStart(run);
        uint32_t low = 1;
        uint32_t high = count;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            if (beyond(block.Ticks(start + middle)))
                high = middle;
            else
                low = middle + 1;
        }
        if (low < count)
            return {nextRun - 1, low};
    }
    return {nextRun, 0};
}

DbuLogTimeIndex::Place DbuLogTimeIndex::FirstAfter(uint64_t ticks) const
{
    return FirstBeyond([ticks](uint64_t entryTicks) { return entryTicks > ticks; });
}

DbuLogTimeIndex::Place DbuLogTimeIndex::FirstNotBefore(uint64_t ticks) const
{
    return FirstBeyond([ticks](uint64_t entryTicks) { return entryTicks >= ticks; });
}

bool DbuLogTimeIndex::RunsHold(uint64_t ticks) const
{
    const Place place = FirstNotBefore(ticks);
    return !AtEnd(place) && NodeAt(place).ticks == ticks;
}

DbuLogTimeIndex::RunCursor::RunCursor(const DbuLogTimeIndex& index, Place place)
    : index_(index), place_(place)
{
    Read();
}

void DbuLogTimeIndex::RunCursor::Next()
{
    if (++place_.entry == RunEntries(index_.runs_[place_.run]))
    {
        ++place_.run;
        place_.entry = 0;
        haveBlock_ = false;
    }
    Read();
}

void DbuLogTimeIndex::RunCursor::Read()
{
    if (AtEnd())
        return;
    const Run& run = index_.runs_[place_.run];
    node_.sequence = index_.RunStart(run) + place_.entry;
    if (place_.entry == 0)
    {
        node_.ticks = run.ticks;
        return;
    }
    if (!haveBlock_)
    {
        block_ = index_.BlockOfRun(run);
        haveBlock_ = true;
    }
    node_.ticks = block_.Ticks(node_.sequence);
}

// --- changing

void DbuLogTimeIndex::Insert(uint64_t ticks, uint64_t sequence)
{
    if (ties_ == Ties::KeepAll)
    {
        // An entry of the newest tick comes after those already there: the runs take it too.
        const bool inOrder =
            (runs_.empty() || ticks >= lastTicks_) && (late_.empty() || ticks >= late_.rbegin()->first);
        if (!inOrder || !AppendToRuns(ticks, sequence))
            InsertLate(ticks, sequence, false);
        return;
    }
    const bool afterRuns = runs_.empty() || ticks > lastTicks_;
    const bool afterLate = late_.empty() || ticks > late_.rbegin()->first;
    // Time order, the common case: the entry goes at the end of the runs.
    if (afterRuns && afterLate)
    {
        if (!AppendToRuns(ticks, sequence))
            InsertLate(ticks, sequence, false);
        return;
    }
    if (afterRuns)
    {
        InsertLate(ticks, sequence, false);
        return;
    }
    const bool held = ticks == lastTicks_ || RunsHold(ticks);
    if (!held)
    {
        InsertLate(ticks, sequence, false);
        return;
    }
    if (ties_ == Ties::KeepFirst)
        return;
    // The later entry takes the tick over. At the newest run entry, with nothing after it, it
    // simply replaces that entry, and the runs stay dense through a tie in time order.
    if (ticks == lastTicks_ && afterLate)
    {
        DropNewestRunEntry();
        if (!AppendToRuns(ticks, sequence))
            InsertLate(ticks, sequence, false);
        return;
    }
    InsertLate(ticks, sequence, true);
}

bool DbuLogTimeIndex::AppendToRuns(uint64_t ticks, uint64_t sequence)
{
    if (!runs_.empty() && entries_)
    {
        Run& last = runs_.back();
        const uint64_t start = RunStart(last);
        const uint32_t count = RunEntries(last);
        if (start + count == sequence && start >= entries_->OpenBlockStart() && count < kMaxRunEntries &&
            sequence - base_ <= kOffsetMask)
        {
            last.packed += kOneEntry;
            lastTicks_ = ticks;
            ++runEntries_;
            return true;
        }
    }
    if (!FitsRun(sequence))
        return false;
    runs_.push_back({ticks, (sequence - base_) | kOneEntry});
    lastTicks_ = ticks;
    ++runEntries_;
    return true;
}

bool DbuLogTimeIndex::FitsRun(uint64_t sequence)
{
    if (runs_.empty())
    {
        base_ = sequence;
        return true;
    }
    if (sequence < base_)
        return false;
    if (sequence - base_ <= kOffsetMask)
        return true;
    // The runs' offsets are 40 bits wide: far more than a store retains. Counting from the oldest
    // run again makes room; a sequence number still out of reach goes beside the runs.
    const uint64_t oldest = RunStart(runs_.front());
    if (sequence - oldest > kOffsetMask)
        return false;
    const uint64_t shift = oldest - base_;
    for (Run& run : runs_)
        run.packed -= shift;
    base_ = oldest;
    return true;
}

void DbuLogTimeIndex::DropNewestRunEntry()
{
    Run& last = runs_.back();
    --runEntries_;
    if (RunEntries(last) == 1)
        runs_.pop_back();
    else
        last.packed -= kOneEntry;
    if (!runs_.empty())
        lastTicks_ = NodeAt({runs_.size() - 1, RunEntries(runs_.back()) - 1}).ticks;
}

void DbuLogTimeIndex::InsertLate(uint64_t ticks, uint64_t sequence, bool hidesRunEntry)
{
    if (ties_ != Ties::KeepAll)
    {
        const auto node = late_.find(ticks);
        if (node != late_.end())
        {
            if (ties_ == Ties::KeepLast)
                node->second = sequence;
            return;
        }
    }
    // A multimap puts a node after those of its tick: they came earlier.
    late_.emplace(ticks, sequence);
    if (hidesRunEntry)
        ++hidden_;
}

void DbuLogTimeIndex::Prune(uint64_t firstRetained)
{
    PruneRuns(firstRetained);
    std::erase_if(late_,
                  [firstRetained](const Late::value_type& node) { return node.second < firstRetained; });
    // Hidden run entries are rare (a tick taken over out of time order): counting them again
    // costs a look-up per node of the map, the price the map's pruning already pays.
    if (hidden_ != 0)
        hidden_ = CountHidden();
}

void DbuLogTimeIndex::PruneRuns(uint64_t firstRetained)
{
    while (!runs_.empty())
    {
        Run& front = runs_.front();
        const uint64_t start = RunStart(front);
        if (start >= firstRetained)
            return;
        const uint32_t count = RunEntries(front);
        if (firstRetained - start >= count)
        {
            runEntries_ -= count;
            runs_.pop_front();
            continue;
        }
        const auto dropped = static_cast<uint32_t>(firstRetained - start);
        runEntries_ -= dropped;
        // The run's first entries are gone from the store: its block is found by the first kept.
        DbuLogTickBlock block;
        entries_->BlockOf(firstRetained, block);
        front.ticks = block.Ticks(firstRetained);
        front.packed += dropped;
        front.packed -= dropped * kOneEntry;
        return;
    }
}

size_t DbuLogTimeIndex::CountHidden() const
{
    return static_cast<size_t>(std::count_if(
        late_.begin(), late_.end(), [this](const Late::value_type& node) { return RunsHold(node.first); }));
}

void DbuLogTimeIndex::Clear()
{
    runs_.clear();
    late_.clear();
    base_ = 0;
    lastTicks_ = 0;
    runEntries_ = 0;
    hidden_ = 0;
}

// --- lookups

bool DbuLogTimeIndex::FindNext(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const
{
    const Place place = FirstAfter(ticks);
    const auto late = late_.upper_bound(ticks);
    const bool runFound = !AtEnd(place);
    if (!runFound && late == late_.end())
        return false;
    const Node run = runFound ? NodeAt(place) : Node{};
    if (late != late_.end() && (!runFound || LateFirst(late->first, late->second, run)))
        TakeIndexNode(late->first, late->second, foundTicks, sequence);
    else
        TakeIndexNode(run.ticks, run.sequence, foundTicks, sequence);
    return true;
}

bool DbuLogTimeIndex::FindPrev(uint64_t ticks, uint64_t& foundTicks, uint64_t& sequence) const
{
    if (Empty())
        return false;
    const Place place = FirstNotBefore(ticks);
    const auto late = late_.lower_bound(ticks);
    const bool runBefore = place.run != 0 || place.entry != 0;
    const bool lateBefore = late != late_.begin();
    if (!runBefore && !lateBefore)
    {
        // The first node of the index lies at or after `ticks`: it answers only when at.
        const bool runFound = !AtEnd(place);
        const Node run = runFound ? NodeAt(place) : Node{};
        const bool fromLate = late != late_.end() && (!runFound || LateFirst(late->first, late->second, run));
        const Node first = fromLate ? Node{late->first, late->second} : run;
        if (first.ticks != ticks)
            return false;
        TakeIndexNode(first.ticks, first.sequence, foundTicks, sequence);
        return true;
    }
    // The greatest node before `ticks`, which is also the last node when none lies at or after.
    Node run;
    if (runBefore)
        run = NodeAt(place.entry != 0 ? Place{place.run, place.entry - 1}
                                      : Place{place.run - 1, RunEntries(runs_[place.run - 1]) - 1});
    const auto lateNode = lateBefore ? std::prev(late) : late;
    // The later of the two in the index's order; at one tick the map's node, unless every entry
    // is kept.
    const bool runLater =
        !lateBefore || run.ticks > lateNode->first ||
        (ties_ == Ties::KeepAll && run.ticks == lateNode->first && run.sequence > lateNode->second);
    if (runBefore && runLater)
        TakeIndexNode(run.ticks, run.sequence, foundTicks, sequence);
    else
        TakeIndexNode(lateNode->first, lateNode->second, foundTicks, sequence);
    return true;
}

bool DbuLogTimeIndex::LastTicks(uint64_t& ticks) const
{
    if (Empty())
        return false;
    ticks = std::max(runs_.empty() ? 0 : lastTicks_, late_.empty() ? 0 : late_.rbegin()->first);
    return true;
}

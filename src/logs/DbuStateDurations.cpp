/*
 * Caches one Duration per retained log entry, indexed by sequence from first_ and filled by Update
 * in a single forward pass. lastEnter_ holds the latest enter for each id-and-level key. lastTime_
 * lets Update tell whether the keeper still holds the same log. Get reads only the cache, so new
 * entries show only after Update has run.
 */
#include "logs/DbuStateDurations.h"

#include "logs/DbuStateLogKeeper.h"

#include <algorithm>

namespace
{

// Ids of 10 bits, nesting levels of 5.
constexpr uint32_t kDurationLevels = 32;

size_t EnterKey(const DbuStateLogEntry& entry, bool levels)
{
    // Each id owns 32 slots. Without named levels the slot is the nesting level, so id 3 at level
    // 2 gives 98; with levels, every level shares slot 0.
    return size_t{entry.id & DbuStateLogManager::kIdMask} * kDurationLevels +
           (levels ? 0 : entry.level % kDurationLevels);
}

} // namespace

void DbuStateDurations::Reset()
{
    first_ = 0;
    next_ = 0;
    lastTime_ = Dbu::Trace::Timestamp();
    durations_.clear();
    lastEnter_.assign(size_t{DbuStateLogManager::kIds} * kDurationLevels, Enter{});
}

bool DbuStateDurations::SameLogAsBefore(const DbuStateLogKeeper& keeper) const
{
    if (next_ == 0)
        return true;
    DbuStateLogEntry last;
    const uint64_t end = keeper.GetFirstSequence() + keeper.GetEntryCount();
    // A log shorter than what was taken in, or one whose level mode changed, cannot be the same
    // log.
    if (end < next_ || keeper.HasLevels() != levels_)
        return false;
    // The last entry taken in is dropped already: nothing can be checked, nothing is lost.
    if (next_ - 1 < keeper.GetFirstSequence())
        return true;
    // The log counts as the same only if entry next_ - 1 still carries the time and source
    // recorded for it.
    return keeper.GetEntry(next_ - 1, last) && last.time == lastTime_ &&
           last.time.Source() == lastTime_.Source();
}

void DbuStateDurations::Update(const DbuStateLogKeeper& keeper)
{
    DbuLogKeeperLock lock(keeper);
    if (lastEnter_.empty() || !SameLogAsBefore(keeper))
    {
        Reset();
        levels_ = keeper.HasLevels();
    }
    const uint64_t first = keeper.GetFirstSequence();
    const uint64_t end = first + keeper.GetEntryCount();
    // Drops results for entries the keeper no longer holds, keeping durations_[0] at sequence
    // first_.
    while (first_ < first && !durations_.empty())
    {
        durations_.pop_front();
        ++first_;
    }
    if (durations_.empty())
        first_ = next_ = std::max(next_, first);
    for (uint64_t sequence = next_; sequence < end; ++sequence)
    {
        DbuStateLogEntry entry;
        Duration duration;
        const bool read = keeper.GetEntry(sequence, entry);
        if (read && !entry.overflow)
        {
            Enter& enter = lastEnter_[EnterKey(entry, levels_)];
            if (entry.status == DbuStateLogKeeper::kEnter)
                enter = {true, sequence, entry.time, entry.flagged};
            else if (entry.status == DbuStateLogKeeper::kLeave && enter.valid && enter.sequence >= first)
                duration = {true, entry.time - enter.time, entry.flagged || enter.flagged};
        }
        lastTime_ = read ? entry.time : Dbu::Trace::Timestamp();
        // Unreadable and overflow entries still take an unknown slot, so the index sequence -
        // first_ stays right.
        durations_.push_back(duration);
        next_ = sequence + 1;
    }
}

DbuStateDurations::Duration DbuStateDurations::Get(uint64_t sequence) const
{
    if (sequence < first_ || sequence - first_ >= durations_.size())
        return {};
    return durations_[static_cast<size_t>(sequence - first_)];
}

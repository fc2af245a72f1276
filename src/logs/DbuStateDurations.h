#pragma once
// The durations of an interrupt or state log's leaves, as its window shows them: a leave lasts
// from the latest enter before it of the same id (and, in a log without named levels, the same
// nesting level), as far back as the log still holds entries; overflows are skipped over.
//
// Worked out once per entry, in one pass forward as the entries come, so that drawing a page of
// rows costs a look-up per row however far back its enter lies. The cache follows the keeper: what
// the log drops it drops, and a cleared log starts it again.
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <deque>
#include <vector>

class DbuStateLogKeeper;

class DbuStateDurations
{
public:
    struct Duration
    {
        bool known = false;
        Dbu::Trace::Timestamp value;
        // The leave's or its enter's time is not known to be exact.
        bool flagged = false;
    };

    // Takes in the entries the keeper added since the last call (under the keeper's lock).
    void Update(const DbuStateLogKeeper& keeper);
    // The duration of the retained entry `sequence`; nothing known for any but a matched leave.
    Duration Get(uint64_t sequence) const;
    void Reset();

private:
    struct Enter
    {
        bool valid = false;
        uint64_t sequence = 0;
        Dbu::Trace::Timestamp time;
        bool flagged = false;
    };

    bool SameLogAsBefore(const DbuStateLogKeeper& keeper) const;

    uint64_t first_ = 0; // the sequence of durations_[0]
    uint64_t next_ = 0;  // the first sequence not taken in yet
    bool levels_ = false;
    Dbu::Trace::Timestamp lastTime_; // of entry next_ - 1, to tell a cleared log that grew again
    std::deque<Duration> durations_;
    std::vector<Enter> lastEnter_;
};

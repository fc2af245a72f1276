#pragma once
// What the timeline's call-stack stripe draws for a time window: rows of bars, one row per call
// depth, with fillers for the gaps, and the times of the discontiguities inside the window. A
// value: the stripe copies and destroys it as a whole, also after the log has gone.
#include "runtime/DbuTimestamp.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct CallStackBar
{
    Dbu::Trace::Timestamp start;
    // Invalid while the call is open.
    Dbu::Trace::Timestamp end;
    // A name of the log's name table; the shared empty text for fillers.
    std::shared_ptr<const std::string> name;
    // The name was made from a call target address (not from a known function's entry).
    bool addressMade = false;
    // A call (or a frame laid down below the first visible call); clear for exception handlers
    // and fillers.
    bool realCall = false;

    bool IsFiller() const { return !realCall && name && name->empty(); }
};

struct CallStackStripeContent
{
    // At most this many rows are drawn, keeping a segment's deepest ones.
    static constexpr int kMaxLevels = 200;

    // Row 0 is the lowest drawn depth; each row's bars in time order.
    std::vector<std::vector<CallStackBar>> levels;
    std::vector<Dbu::Trace::Timestamp> discontiguities;
    std::pair<Dbu::Trace::Timestamp, Dbu::Trace::Timestamp> range;
};

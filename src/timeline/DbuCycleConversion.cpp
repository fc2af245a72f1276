/*
 * Converts between nanoseconds and cycle counts of one registered clock for the time axis. Up to
 * kDbuSafeNanoseconds the registry's Timestamp does the arithmetic; past it, only the part beyond
 * is converted at the frequency in force at that edge and added with a cap. DbuCycleConverter
 * keeps copies of the clock's frequency changes, each change's tick length and the cycle count of
 * the edge, and Follow refreshes them whenever the registry's generation differs from the one last
 * seen. The private ...OfChanges methods rely on Follow having run first.
 */
#include "timeline/DbuCycleConversion.h"

#include "timeline/TimeInfoI.h"

#include <algorithm>
#include <cmath>

namespace
{

// Nanoseconds whose picoseconds the registry converts without leaving a signed 64-bit value.
constexpr uint64_t kDbuSafeNanoseconds = DbuCycleConverter::kSafeNanoseconds;

// Adds extra, rounded half up, to base and caps the result at largest. A negative or NaN extra
// leaves base unchanged. Example: base 10, extra 2.5, largest 100 gives 13; extra 95 gives 100.
uint64_t DbuSaturatedSum(uint64_t base, double extra, uint64_t largest)
{
    if (!(extra >= 0))
        return base;
    // Comparing against the room left before adding keeps the sum from passing largest and keeps
    // an oversized double out of the integer cast.
    if (extra >= double(largest - base))
        return largest;
    return base + static_cast<uint64_t>(extra + 0.5);
}

} // namespace

bool DbuCycleClockUsable(int clock)
{
    const auto& registry = Dbu::Trace::TimepieceRegistry::Instance();
    if (clock < 0 || clock >= Dbu::Trace::TimepieceRegistry::slotCount || !registry.IsRegistered(clock))
        return false;
    // Any change whose frequency is not above 0, NaN included, makes the clock unusable, so later
    // divisions by a frequency never see 0.
    for (const auto& change : registry.Changes(clock))
        if (!(change.frequency > 0))
            return false;
    return true;
}

uint64_t DbuNanosecondsToCycles(int clock, uint64_t nanoseconds)
{
    if (!DbuCycleClockUsable(clock))
        return 0;
    using Dbu::Trace::Timestamp;
    if (nanoseconds <= kDbuSafeNanoseconds)
        return Timestamp::FromNanoseconds(clock, nanoseconds).Count();
    // Only the nanoseconds past the edge go through the frequency; the result is capped at
    // countMask.
    const Timestamp edge = Timestamp::FromNanoseconds(clock, kDbuSafeNanoseconds);
    const double frequency = Dbu::Trace::TimepieceRegistry::Instance().FrequencyAt(edge);
    return DbuSaturatedSum(edge.Count(), double(nanoseconds - kDbuSafeNanoseconds) * 1e-9 * frequency,
                           Timestamp::countMask);
}

uint64_t DbuCyclesToNanoseconds(int clock, uint64_t cycles)
{
    if (!DbuCycleClockUsable(clock))
        return 0;
    using Dbu::Trace::Timestamp;
    // Where the safe edge lands in cycles. Counts past it are converted at the edge's frequency
    // and capped at kDbuNoTime - 1, so they never yield kDbuNoTime.
    const uint64_t safeCycles = DbuNanosecondsToCycles(clock, kDbuSafeNanoseconds);
    if (cycles <= safeCycles)
        return Timestamp::OfCount(clock, cycles).ToNanoseconds();
    const Timestamp edge = Timestamp::OfCount(clock, safeCycles);
    const double frequency = Dbu::Trace::TimepieceRegistry::Instance().FrequencyAt(edge);
    return DbuSaturatedSum(edge.ToNanoseconds(), double(cycles - safeCycles) / frequency * 1e9,
                           kDbuNoTime - 1);
}

DbuCycleConverter::DbuCycleConverter(int clock)
    : registry_(Dbu::Trace::TimepieceRegistry::Instance()), clock_(clock)
{
}

void DbuCycleConverter::Follow() const
{
    // generation_ starts as all ones, so the first call refreshes unless the registry reports that
    // same value.
    const uint64_t generation = registry_.Generation();
    if (generation == generation_)
        return;
    generation_ = generation;
    usable_ = DbuCycleClockUsable(clock_);
    single_ = false;
    changes_.clear();
    tickPicoseconds_.clear();
    if (!usable_)
        return;
    changes_ = registry_.Changes(clock_);
    for (const auto& change : changes_)
        tickPicoseconds_.push_back(1e12 / change.frequency);
    safeCycles_ = DbuNanosecondsToCycles(clock_, kDbuSafeNanoseconds);
    // Only then do ToCycles and ToNanoseconds take the shortcut through frequency_ and the first
    // tick length.
    single_ = changes_.size() == 1 && changes_.front().count == 0 && changes_.front().picoseconds == 0;
    frequency_ = changes_.front().frequency;
}

bool DbuCycleConverter::Usable() const
{
    Follow();
    return usable_;
}

// The registry's own arithmetic, on the changes taken from it: the change in force at a time,
// ticks rounded to nearest with halves up.
uint64_t DbuCycleConverter::ToCyclesOfChanges(uint64_t nanoseconds) const
{
    if (!usable_)
        return 0;
    // Past the edge the picoseconds would leave 64 bits, so the free function's capped path is
    // used.
    if (nanoseconds > kDbuSafeNanoseconds)
        return DbuNanosecondsToCycles(clock_, nanoseconds);
    const uint64_t picoseconds = nanoseconds * 1000;
    // The change in force is the last one starting at or before the time. Example: one change at 0
    // ps, count 0, 1e9 Hz; 1500 ns is 1.5e6 ps, giving 1500 cycles.
    auto after = changes_.size() == 1 ? changes_.end()
                                      : std::upper_bound(changes_.begin(), changes_.end(), picoseconds,
                                                         [](uint64_t value, const auto& change)
                                                         { return value < change.picoseconds; });
    const auto& change = after == changes_.begin() ? changes_.front() : *(after - 1);
    const double elapsed = double(picoseconds - change.picoseconds);
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): halves up, as the registry rounds
    const uint64_t count = change.count + uint64_t(elapsed / 1e12 * change.frequency + 0.5);
    return count & Dbu::Trace::Timestamp::countMask;
}

uint64_t DbuCycleConverter::ToNanosecondsOfChanges(uint64_t cycles) const
{
    if (!usable_)
        return 0;
    if (cycles > safeCycles_)
        return DbuCyclesToNanoseconds(clock_, cycles);
    const uint64_t count = cycles & Dbu::Trace::Timestamp::countMask;
    auto after = changes_.size() == 1 ? changes_.end()
                                      : std::upper_bound(changes_.begin(), changes_.end(), count,
                                                         [](uint64_t value, const auto& change)
                                                         { return value < change.count; });
    const size_t index = size_t(after - changes_.begin()) - 1;
    const auto& change = changes_[index];
    const double ticks = double(count - change.count);
    // Picoseconds are truncated, then divided down to whole nanoseconds. Example: at 3e9 Hz, 4
    // ticks are 1333.3 ps, so 1333 ps, so 1 ns.
    const uint64_t picoseconds = change.picoseconds + uint64_t(int64_t(tickPicoseconds_[index] * ticks));
    return picoseconds / 1000;
}

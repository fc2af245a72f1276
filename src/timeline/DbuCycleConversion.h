#pragma once
// Nanoseconds to cycles of a cycle clock and back, for the time axis in cycle mode. The clock
// registry converts through 64-bit picoseconds, which cover about a hundred days; past that the
// rest is converted at the frequency in force there, so a long session's times stay in order
// instead of wrapping. A clock that is not registered or runs at no frequency converts
// everything to 0.
#include "runtime/DbuTimepieceRegistry.h"

#include <cstdint>
#include <vector>

// Whether the clock is registered and every frequency it ever had is above 0.
bool DbuCycleClockUsable(int clock);
uint64_t DbuNanosecondsToCycles(int clock, uint64_t nanoseconds);
uint64_t DbuCyclesToNanoseconds(int clock, uint64_t cycles);

// The same conversions for one clock, answering exactly what the functions above answer, with
// what each needs of the registry (the clock's frequency changes, where the picoseconds run out)
// taken once and taken again only when the registry's clocks change. For the UI thread's axis:
// one converter is not to be shared between threads.
class DbuCycleConverter
{
public:
    explicit DbuCycleConverter(int clock);

    uint64_t ToCycles(uint64_t nanoseconds) const
    {
        if (registry_.Generation() != generation_)
            Follow();
        // A clock of one frequency all along: the registry's arithmetic on its one change.
        if (single_ && nanoseconds <= kSafeNanoseconds)
        {
            const double elapsed = double(nanoseconds * 1000);
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): halves up, as the registry rounds
            return uint64_t(elapsed / 1e12 * frequency_ + 0.5) & Dbu::Trace::Timestamp::countMask;
        }
        return ToCyclesOfChanges(nanoseconds);
    }
    uint64_t ToNanoseconds(uint64_t cycles) const
    {
        if (registry_.Generation() != generation_)
            Follow();
        if (single_ && cycles <= safeCycles_)
            return uint64_t(int64_t(tickPicoseconds_.front() * double(cycles))) / 1000;
        return ToNanosecondsOfChanges(cycles);
    }
    bool Usable() const;

    // Where the registry's picoseconds still hold a time.
    static constexpr uint64_t kSafeNanoseconds = 9'000'000'000'000'000ULL;

private:
    void Follow() const;
    uint64_t ToCyclesOfChanges(uint64_t nanoseconds) const;
    uint64_t ToNanosecondsOfChanges(uint64_t cycles) const;

    const Dbu::Trace::TimepieceRegistry& registry_;
    int clock_;
    mutable uint64_t generation_ = ~uint64_t{0};
    mutable bool usable_ = false;
    // Usable, with the one change at count 0 and time 0 that registering made.
    mutable bool single_ = false;
    mutable double frequency_ = 0;
    mutable std::vector<Dbu::Trace::TimepieceRegistry::FrequencyChange> changes_;
    // 1e12 / frequency of each change: the picoseconds of a tick.
    mutable std::vector<double> tickPicoseconds_;
    mutable uint64_t safeCycles_ = 0;
};

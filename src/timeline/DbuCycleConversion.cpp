#include "timeline/DbuCycleConversion.h"

#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/TimeInfoI.h"

#include <cmath>

namespace
{

// Nanoseconds whose picoseconds the registry converts without leaving a signed 64-bit value.
constexpr uint64_t kDbuSafeNanoseconds = 9'000'000'000'000'000ULL;

uint64_t DbuSaturatedSum(uint64_t base, double extra, uint64_t largest)
{
    if (!(extra >= 0))
        return base;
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
    const uint64_t safeCycles = DbuNanosecondsToCycles(clock, kDbuSafeNanoseconds);
    if (cycles <= safeCycles)
        return Timestamp::OfCount(clock, cycles).ToNanoseconds();
    const Timestamp edge = Timestamp::OfCount(clock, safeCycles);
    const double frequency = Dbu::Trace::TimepieceRegistry::Instance().FrequencyAt(edge);
    return DbuSaturatedSum(edge.ToNanoseconds(), double(cycles - safeCycles) / frequency * 1e9,
                           kDbuNoTime - 1);
}

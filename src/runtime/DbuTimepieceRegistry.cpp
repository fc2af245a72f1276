/*
 * Keeps, for each of the 16 slots, the registered clock and its list of frequency changes. Each
 * change pairs a tick count with its time in picoseconds and the frequency from then on. Register
 * starts a list with one entry at count 0 and time 0. SetFrequencyAt, SetTimeAt and Synchronize
 * insert entries, and CountToPicoseconds and PicosecondsToTimestamp convert through the entry in
 * force. Every change bumps the generation; only SetBaseFrequency calls the static hooks.
 */
#include "runtime/DbuTimepieceRegistry.h"

#include "runtime/DbuTimeText.h"
#include "runtime/DbuTimepiece.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace Dbu::Trace
{

namespace
{

// The hooks are added at install time on one thread and called on whichever thread changes a
// frequency (the user-interface thread, as a dialog applies).
struct ClockChangedHooks
{
    std::mutex mutex;
    std::vector<TimepieceRegistry::ClockChangedHook> hooks;
};

ClockChangedHooks& TheClockChangedHooks()
{
    static ClockChangedHooks all;
    return all;
}

} // namespace

void TimepieceRegistry::AddClockChangedHook(ClockChangedHook hook)
{
    // A null hook is dropped here, so the call loop in SetBaseFrequency never meets one.
    if (hook == nullptr)
        return;
    ClockChangedHooks& all = TheClockChangedHooks();
    std::lock_guard lock(all.mutex);
    if (std::find(all.hooks.begin(), all.hooks.end(), hook) == all.hooks.end())
        all.hooks.push_back(hook);
}

void TimepieceRegistry::RemoveClockChangedHook(ClockChangedHook hook)
{
    ClockChangedHooks& all = TheClockChangedHooks();
    std::lock_guard lock(all.mutex);
    std::erase(all.hooks, hook);
}

TimepieceRegistry::TimepieceRegistry() = default;

TimepieceRegistry& TimepieceRegistry::Instance()
{
    static TimepieceRegistry registry;
    return registry;
}

bool TimepieceRegistry::Register(int index, Timepiece* timepiece, double baseFrequency)
{
    if (index < 0 || index >= slotCount)
        throw std::invalid_argument("clock index out of range");
    if (timepiece == nullptr)
        throw std::invalid_argument("no clock to register");
    // Uncounts the slot by the remembered flag, before the new clock is asked anything.
    if (countedAsCycleClock[index])
        --cycleClockCount;
    timepieces[index] = timepiece;
    // A new clock starts its own time line: changes recorded for the clock it replaces do not
    // apply to it, and appending a second count-0 entry would break the list's order.
    changes[index].assign(1, FrequencyChange{0, 0, baseFrequency});
    generation.fetch_add(1, std::memory_order_acq_rel);
    const bool countsCycles = !timepiece->IsRealTime();
    countedAsCycleClock[index] = countsCycles;
    if (countsCycles)
        ++cycleClockCount;
    return countsCycles;
}

bool TimepieceRegistry::Add(Timepiece* timepiece, double baseFrequency, int& index)
{
    for (int slot = 0; slot < slotCount; ++slot)
    {
        if (timepieces[slot] == nullptr)
        {
            Register(slot, timepiece, baseFrequency);
            index = slot;
            return true;
        }
    }
    return false;
}

void TimepieceRegistry::SetBaseFrequency(int index, double frequency)
{
    if (!IsRegistered(index))
        return;
    // Only the count-0 entry changes; later entries keep the picoseconds they were given when they
    // were inserted.
    changes[index].front().frequency = frequency;
    generation.fetch_add(1, std::memory_order_acq_rel);
    // Called outside the lock: a hook may add or remove hooks, or change a frequency again.
    std::vector<ClockChangedHook> hooks;
    {
        ClockChangedHooks& all = TheClockChangedHooks();
        std::lock_guard lock(all.mutex);
        hooks = all.hooks;
    }
    for (ClockChangedHook hook : hooks)
        hook();
}

size_t TimepieceRegistry::InsertionPoint(int index, uint64_t count) const
{
    const auto& list = changes[index];
    // Finds the first entry whose count is above the given one, so the entry before it is the one
    // in force. With counts 0, 100 and 200, count 100 gives 2 and count 50 gives 1. An entry
    // inserted at an existing count lands after those already there and becomes the one in force.
    auto after =
        std::upper_bound(list.begin(), list.end(), count,
                         [](uint64_t value, const FrequencyChange& change) { return value < change.count; });
    return size_t(after - list.begin());
}

void TimepieceRegistry::SetFrequencyAt(Timestamp stamp, double frequency)
{
    if (!stamp.IsConvertible())
        return;
    const int index = stamp.Source();
    // The time is taken with the frequency in force before the insert, so time runs on without a
    // jump. At 1 MHz, count 1000 gives 1,000,000,000 ps.
    const uint64_t picoseconds = CountToPicoseconds(stamp);
    auto& list = changes[index];
    list.insert(list.begin() + long(InsertionPoint(index, stamp.Count())),
                FrequencyChange{stamp.Count(), picoseconds, frequency});
    generation.fetch_add(1, std::memory_order_acq_rel);
}

void TimepieceRegistry::SetTimeAt(Timestamp stamp, uint64_t picoseconds)
{
    if (!stamp.IsConvertible())
        return;
    const int index = stamp.Source();
    // Keeps the frequency in force at the stamp and moves only the time, so the clock's time jumps
    // to the given picoseconds at that count.
    const double frequency = changes[index][InsertionPoint(index, stamp.Count()) - 1].frequency;
    auto& list = changes[index];
    list.insert(list.begin() + long(InsertionPoint(index, stamp.Count())),
                FrequencyChange{stamp.Count(), picoseconds, frequency});
    generation.fetch_add(1, std::memory_order_acq_rel);
}

void TimepieceRegistry::Synchronize(Timestamp a, Timestamp b)
{
    if (!a.IsConvertible() || !b.IsConvertible())
        return;
    // Both times are read before either insert, so the second SetTimeAt does not see the first.
    // The clock that was behind jumps forward to the other's time.
    const uint64_t later = std::max(CountToPicoseconds(a), CountToPicoseconds(b));
    SetTimeAt(a, later);
    SetTimeAt(b, later);
}

bool TimepieceRegistry::NextChangeBetween(Timestamp a, Timestamp b, uint64_t& picoseconds) const
{
    if (!a.IsConvertible() || !b.IsConvertible())
        return false;
    const auto& list = changes[a.Source()];
    // Looks in a's clock for the first change after a's count, and reports it only if its time
    // lies before b's time; b may belong to another clock.
    const size_t next = InsertionPoint(a.Source(), a.Count());
    if (next == list.size() || list[next].picoseconds >= CountToPicoseconds(b))
        return false;
    picoseconds = list[next].picoseconds;
    return true;
}

bool TimepieceRegistry::SingleCycleClock(int& index) const
{
    if (cycleClockCount != 1)
        return false;
    for (int slot = 0; slot < slotCount; ++slot)
    {
        if (countedAsCycleClock[slot])
        {
            index = slot;
            // The clock may rewrite index through the pointer, and index is set even when the
            // answer is false.
            return timepieces[slot]->ShowTicksInTimeline(&index);
        }
    }
    return false;
}

std::string TimepieceRegistry::TimepieceName(int index) const
{
    return IsRegistered(index) ? timepieces[index]->Name() : std::string();
}

std::string TimepieceRegistry::DescribeClock(Timestamp stamp) const
{
    return stamp.ClockDescription();
}

void TimepieceRegistry::Reset()
{
    timepieces.fill(nullptr);
    for (auto& list : changes)
        list.clear();
    countedAsCycleClock.fill(false);
    cycleClockCount = 0;
    generation.fetch_add(1, std::memory_order_acq_rel);
}

bool TimepieceRegistry::IsRegistered(int index) const
{
    // Besides a clock pointer, a registered slot needs a non-empty change list; CountToPicoseconds
    // relies on its count-0 entry.
    return index >= 0 && index < slotCount && timepieces[index] != nullptr && !changes[index].empty();
}

Timepiece* TimepieceRegistry::TimepieceAt(int index) const
{
    return IsRegistered(index) ? timepieces[index] : nullptr;
}

const std::vector<TimepieceRegistry::FrequencyChange>& TimepieceRegistry::Changes(int index) const
{
    // Unlike the other accessors, at() throws std::out_of_range for an index outside 0-15 rather
    // than answering empty.
    return changes.at(size_t(index));
}

uint64_t TimepieceRegistry::CountToPicoseconds(Timestamp stamp) const
{
    const auto& list = changes[stamp.Source()];
    const uint64_t count = stamp.Count();
    // The first entry has count 0, so the entry in force always exists.
    const auto& change = list[InsertionPoint(stamp.Source(), count) - 1];
    const double ticks = double(count - change.count);
    // Picoseconds pass 2^63 after about 107 days: the product is unsigned, and a time beyond
    // 2^64 picoseconds (213 days) holds at the largest one rather than wrapping round.
    constexpr double kTwoToThe64 = 18446744073709551616.0;
    constexpr uint64_t kLatest = std::numeric_limits<uint64_t>::max();
    // The product is picoseconds per tick times the ticks since the entry: at 72 MHz, 72 ticks
    // give 1e12 / 72e6 × 72 = 1,000,000 ps. A zero frequency yields infinity, or NaN at zero
    // ticks, and both of these are caught below.
    const double elapsed = (1e12 / change.frequency) * ticks;
    if (!(elapsed >= 0))
        return change.picoseconds;
    // Checked before the cast, since converting a double at or above 2^64 to uint64_t is
    // undefined.
    if (elapsed >= kTwoToThe64)
        return kLatest;
    const auto whole = uint64_t(elapsed);
    return whole > kLatest - change.picoseconds ? kLatest : change.picoseconds + whole;
}

Timestamp TimepieceRegistry::PicosecondsToTimestamp(int index, uint64_t picoseconds) const
{
    const auto& list = changes[index];
    auto after = std::upper_bound(list.begin(), list.end(), picoseconds,
                                  [](uint64_t value, const FrequencyChange& change)
                                  { return value < change.picoseconds; });
    const auto& change = after == list.begin() ? list.front() : *(after - 1);
    // The entry is found by time. At 72 MHz, 13889 ps past the entry gives 1.000008 ticks and
    // count 1, while 6944 ps gives 0.49997 ticks and count 0.
    const double elapsed = double(picoseconds - change.picoseconds);
    // Toward ticks the count is rounded to nearest, halves up.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): halves up is the rule, for every stamp alike
    const uint64_t count = change.count + uint64_t(elapsed / 1e12 * change.frequency + 0.5);
    return Timestamp::OfCount(index, count);
}

double TimepieceRegistry::FrequencyAt(Timestamp stamp) const
{
    const auto& list = changes[stamp.Source()];
    // The stamp is turned into a time first, and the entry is then found by time rather than by
    // count.
    const uint64_t picoseconds = CountToPicoseconds(stamp);
    auto after = std::upper_bound(list.begin(), list.end(), picoseconds,
                                  [](uint64_t value, const FrequencyChange& change)
                                  { return value < change.picoseconds; });
    return after == list.begin() ? list.front().frequency : (after - 1)->frequency;
}

} // namespace Dbu::Trace

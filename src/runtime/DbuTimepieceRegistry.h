#pragma once
// The process-wide registry of the 16 clocks that time stamps name, each with its frequency
// changes in ascending tick order, through which ticks convert to picoseconds and back.
#include "runtime/DbuTimestamp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Dbu::Trace
{

class Timepiece;

class TimepieceRegistry
{
public:
    static constexpr int slotCount = 16;

    // A frequency in Hz that reads and copies as a double. The base frequency changes on the
    // user-interface thread (a dialog applies a new CPU clock) while the logs' updaters convert
    // times with it, so it is read and written whole.
    class Frequency
    {
    public:
        Frequency(double hz = 0) : hz_(hz) {} // NOLINT(google-explicit-constructor): a double
        Frequency(const Frequency& other) : hz_(double(other)) {}
        Frequency& operator=(const Frequency& other)
        {
            hz_.store(double(other), std::memory_order_relaxed);
            return *this;
        }
        operator double() const { return hz_.load(std::memory_order_relaxed); } // NOLINT

    private:
        std::atomic<double> hz_;
    };

    struct FrequencyChange
    {
        uint64_t count;       // tick count, 58 bits
        uint64_t picoseconds; // time of that count
        Frequency frequency;  // Hz from that count on
    };

    // The functions that hear that a clock's base frequency changed (the profiler's and the
    // logs'); the registry cannot reach them itself, as they are built on top of it. Each is
    // called once per change, in the order added; adding one twice keeps one.
    using ClockChangedHook = void (*)();
    static void AddClockChangedHook(ClockChangedHook hook);
    static void RemoveClockChangedHook(ClockChangedHook hook);

    static TimepieceRegistry& Instance();

    // Registers a clock at an index 0-15 (throws std::invalid_argument for another index or a
    // null timepiece); answers whether it counts CPU cycles. Registering an index again
    // replaces the clock and starts its frequency anew from count 0.
    bool Register(int index, Timepiece* timepiece, double baseFrequency);
    // Registers at the lowest free index; false when all 16 are taken.
    bool Add(Timepiece* timepiece, double baseFrequency, int& index);
    // Changes the frequency in force from count 0 on, then calls the clock-changed hooks.
    void SetBaseFrequency(int index, double frequency);
    void SetFrequencyAt(Timestamp stamp, double frequency);
    void SetTimeAt(Timestamp stamp, uint64_t picoseconds);
    void Synchronize(Timestamp a, Timestamp b);
    bool NextChangeBetween(Timestamp a, Timestamp b, uint64_t& picoseconds) const;
    // When exactly one cycle clock is registered: its index and its ShowTicksInTimeline answer.
    bool SingleCycleClock(int& index) const;
    int CycleClockCount() const { return cycleClockCount; }
    // Empty for an index without a clock.
    std::string TimepieceName(int index) const;
    // The clock's name and frequency in force at the stamp; "-" when its clock is unregistered.
    std::string DescribeClock(Timestamp stamp) const;
    void Reset();

    bool IsRegistered(int index) const;
    Timepiece* TimepieceAt(int index) const;
    const std::vector<FrequencyChange>& Changes(int index) const;
    // Both need a registered clock; the caller checks.
    uint64_t CountToPicoseconds(Timestamp stamp) const;
    Timestamp PicosecondsToTimestamp(int index, uint64_t picoseconds) const;
    // The frequency in force at the time of a stamp of a registered clock.
    double FrequencyAt(Timestamp stamp) const;
    // Counts every change of a clock or its frequencies, so that what a reader derived from
    // them can tell it is out of date.
    uint64_t Generation() const { return generation.load(std::memory_order_acquire); }

private:
    TimepieceRegistry();
    size_t InsertionPoint(int index, uint64_t count) const;

    std::array<Timepiece*, slotCount> timepieces{};
    std::array<std::vector<FrequencyChange>, slotCount> changes;
    // Which slots were counted as cycle clocks, so a replaced clock is uncounted without asking
    // an object its owner may already have destroyed.
    std::array<bool, slotCount> countedAsCycleClock{};
    int cycleClockCount = 0;
    std::atomic<uint64_t> generation{0};
};

} // namespace Dbu::Trace

#pragma once
// The inside of the call-stack log: the entry store, the open-call stack, the name table, the
// feature client and the updater, all guarded by one recursive lock.
#include "kernelapi/DkNotifySubscriber.h"
#include "runtime/DbuFeatureClient.h"
#include "tracewindows/DbuCallStackLog.h"
#include "tracewindows/DbuCallStackNameTable.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

enum CallStackEntryKind : uint16_t
{
    kCallStackCall = 0,      // opened by a call record
    kCallStackInterrupt = 1, // opened by an exception entry
    kCallStackReturn = 2,
    kCallStackHeader = 3, // the header of a segment: a discontiguity
};

struct CallStackEntry
{
    Dbu::Trace::Timestamp time;
    uint16_t kind = kCallStackCall;
    // Calls: the innermost call still open when it was made (or the segment header); returns:
    // the innermost call still open after it (or the segment header); headers: the previous
    // segment's header (-1 for the first).
    int32_t parent = -1;
    // Calls: their return; headers: the next segment's header; -1 when none.
    int32_t partner = -1;
    // Calls and returns: the call target the record carried.
    uint32_t address = 0;
    uint32_t nameId = 0;
    // Calls and returns: the call depth the record carried.
    int16_t level = 0;
    // Headers: the lowest and highest level of the segment's entries; the lowest starts at 0,
    // the level a trace starts at.
    int16_t lowLevel = 0;
    int16_t highLevel = kUntouched;

    bool IsCall() const { return kind == kCallStackCall || kind == kCallStackInterrupt; }
    bool IsHeader() const { return kind == kCallStackHeader; }
    static constexpr int16_t kUntouched = -32768;

    // The header's level range has taken at least one entry.
    bool Touched() const { return highLevel != kUntouched; }
};

// Entries in blocks of 16: appending never moves an entry and an index reaches one in constant
// time. Emptied only as a whole.
class CallStackEntryStore
{
public:
    static constexpr uint32_t kBlockEntries = 16;

    uint32_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    CallStackEntry& operator[](uint32_t index)
    {
        return (*blocks_[index / kBlockEntries])[index % kBlockEntries];
    }
    const CallStackEntry& operator[](uint32_t index) const
    {
        return (*blocks_[index / kBlockEntries])[index % kBlockEntries];
    }
    uint32_t Append(const CallStackEntry& entry);
    void Clear();

private:
    using Block = std::array<CallStackEntry, kBlockEntries>;
    std::vector<std::unique_ptr<Block>> blocks_;
    uint32_t size_ = 0;
};

class DbuCallStackLog::Impl : public DkNotifySubscriber
{
public:
    explicit Impl(DbuCallStackLog& log);
    ~Impl() override;

    // Clears on the kernel's event 2; every other code is ignored.
    void Notify(uint8_t code) override;

    void EnsureUpdater();
    std::shared_ptr<Updater> CurrentUpdater();
    // Calls the updater when the log does not hold the request widened by its margin.
    void EnsureRange(const TimeRange& request);

    // The index of the last entry whose time is not later than `time`; -1 when the first is.
    int64_t FindEntryAtOrBefore(Dbu::Trace::Timestamp time) const;
    // The header of the segment an entry lies in.
    uint32_t SegmentHeaderOf(uint32_t index) const;
    // Empties the store, the open-call stack and the current segment (under the lock).
    void ClearEntries();

    DbuCallStackLog& log;
    std::recursive_mutex lock;
    DbuFeatureClient client;
    // The client's state as the log last switched it: read by the worker without the feature
    // maps, which only the UI thread touches.
    std::atomic<bool> enabled{false};
    DkZoneId zone = 0;
    // The updater is set once, under its own lock besides the log's: the user-interface thread
    // reaches it for the range while a stripe's walk holds the log's lock.
    std::mutex updaterLock;
    std::shared_ptr<Updater> updater;
    CallStackEntryStore entries;
    std::vector<int32_t> openCalls;
    int32_t currentSegment = -1;
    CallStackNameTable names;
    Dbu::Trace::Timestamp lastTime;
    // The words of the first and last entries' times, kept with every change to the entries so
    // that the range reads without the lock, which a long walk of the stripe's job may hold
    // (the user-interface thread asks for the range at every refresh).
    std::atomic<uint64_t> firstEntryTime{Dbu::Trace::Timestamp().Word()};
    std::atomic<uint64_t> lastEntryTime{Dbu::Trace::Timestamp().Word()};
    // Under the lock, after the entries changed.
    void PublishEntryRange();
};

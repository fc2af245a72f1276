#pragma once
// The call-stack log: the call records decoded from core 0's primary trace as a nested, timed
// record of calls and returns, which the timeline's call-stack stripe draws, navigates and
// writes as text. One process-wide object, switched on and off as the feature client
// "CALL_STACK".
//
// It is fed by pushes of the classic trace processor (OnTraceBlock, on the provider's worker
// thread) or, over a sliding trace source, reloaded on demand for the window the stripe shows
// (its updater). One recursive lock guards the entries; the UI thread, the stripe's thread-pool
// job, the worker and the kernel's notifications all meet under it.
#include "abi/DkLocation.h"
#include "runtime/DbuTimestamp.h"
#include "trace/Raw.h"
#include "tracewindows/DbuCallStackStripeContent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>

class DbuCallStackLog
{
public:
    using TimeRange = std::pair<Dbu::Trace::Timestamp, Dbu::Trace::Timestamp>;

    // The store holds at most this many entries; further call records are dropped.
    static constexpr uint32_t kMaxEntries = 10'000'000;

    // Tells the log what time range its trace source spans and, where the source allows it,
    // fills the log for a requested range.
    class Updater
    {
    public:
        virtual ~Updater() = default;
        virtual TimeRange GetTimeRange(DbuCallStackLog& log) = 0;
        virtual void Update(DbuCallStackLog& log, const TimeRange& request) = 0;
        // The clock index of the source's time stamps; -1 when unknown.
        virtual int GetTimeBase(DbuCallStackLog& log) = 0;
    };

    class Impl;

    // The process-wide log, made on the first call (with its settings loaded).
    static DbuCallStackLog& Instance();
    // Null while there is none.
    static DbuCallStackLog* Find();
    // Call records of a core's primary trace: taken only for core 0 while the log exists and
    // is on.
    static void OnTraceBlock(int32_t core, const Dbu::Trace::RawBatch& records);
    // Session end: stores the settings, switches the log off and deletes it.
    static void Shutdown();
    // A trace's first block: the log (made now when there is none) takes the trace's code zone,
    // as one step that a Shutdown on another thread cannot split.
    static void AttachToTrace(DkZoneId zone);

    bool IsEnabled() const;
    // Switches the feature client; either way the log is emptied.
    void SetEnabled(bool on);
    bool IsDirty() const { return changed_; }
    void SetDirty(bool dirty) { changed_ = dirty; }
    bool GetShowTiming() const { return showTiming_; }
    void SetShowTiming(bool on) { showTiming_ = on; }

    // The zone call addresses lie in; fetches core 0's primary providers for symbol lookups.
    void SetContext(DkZoneId zone);

    // The updater's; two invalid stamps, and -1, when there is no updater.
    TimeRange GetTimeRange();
    int GetTimeBase();
    // Invalid when there is no updater.
    Dbu::Trace::Timestamp TimeFromNanoseconds(uint64_t nanoseconds);
    bool IsEmpty();

    void Clear();
    void SetLastTime(Dbu::Trace::Timestamp time);
    void AddTraceItems(const Dbu::Trace::RawBatch& records);
    // [time of the first entry, time of the last]; both invalid when the store is empty.
    TimeRange GetEntryRange();

    // Navigation by time in nanoseconds of the time base; false when there is nothing to go to.
    bool GetNextEntryTime(uint64_t time, uint64_t& out, bool exact);
    bool GetPrevEntryTime(uint64_t time, uint64_t& out, bool exact);
    bool GetEntryAtTime(uint64_t time, uint64_t& out, DkLocation& location);

    // The log as tab-separated text, from the entry at or before the range's start up to (not
    // including) the first entry at or after its end (an end of 0: to the last entry).
    void WriteText(std::pair<uint64_t, uint64_t> range, std::ostream& stream);

    // The bars of a time window for the call-stack stripe; first makes sure the log covers it.
    // The walk looks at `abandoned` (when given) now and then and, once it is set, ends early
    // with the bars laid down so far: a result its caller has given up and never shows.
    CallStackStripeContent ComputeStripeContent(const TimeRange& request,
                                                const std::atomic<bool>* abandoned = nullptr);
    // The same for the process-wide log as it stands when the computation runs (on a thread of
    // its own): an empty content when there is none. Shutdown waits for it before it deletes
    // the log.
    static CallStackStripeContent ComputeInstanceStripeContent(const TimeRange& request,
                                                               const std::atomic<bool>* abandoned = nullptr);

    void StoreSettings();
    void LoadSettings();

    // Entries and names, for tests and diagnostics: the entry count and the name of an id.
    uint32_t EntryCount();
    std::string NameOf(uint32_t nameId);

    ~DbuCallStackLog();
    DbuCallStackLog(const DbuCallStackLog&) = delete;
    DbuCallStackLog& operator=(const DbuCallStackLog&) = delete;

    Impl& Internals() { return *impl_; }

private:
    DbuCallStackLog();
    // Instance, with the instance's lock held.
    static DbuCallStackLog& InstanceLocked();

    // The flags are read and written from the UI thread, the provider's worker and the stripe's
    // job, so they are atomic.
    std::atomic<bool> showTiming_{false};
    std::atomic<bool> changed_{false};
    // Computations of the process-wide log under way on other threads.
    std::atomic<int> readers_{0};
    std::unique_ptr<Impl> impl_;
};

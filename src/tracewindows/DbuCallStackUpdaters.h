#pragma once
// The two updaters of the call-stack log. Over classic trace the log is fed by the trace
// processor's pushes, and the updater only reports the log's own range. Over a sliding trace
// source the updater reloads the log on demand for the window the call-stack stripe shows.
#include "trace/DbuSlidingTraceProvider.h"
#include "tracewindows/DbuCallStackLog.h"

#include <memory>
#include <mutex>

// True when both ranges are empty (both ends invalid, or ends equal), or when their starts and
// their ends are equal.
bool SameTimeRange(const DbuCallStackLog::TimeRange& a, const DbuCallStackLog::TimeRange& b);

class ClassicTraceProcessorUpdater : public DbuCallStackLog::Updater
{
public:
    DbuCallStackLog::TimeRange GetTimeRange(DbuCallStackLog& log) override;
    // The classic trace processor pushes every decoded block on its own thread: nothing to do.
    void Update(DbuCallStackLog& log, const DbuCallStackLog::TimeRange& request) override;
    int GetTimeBase(DbuCallStackLog& log) override;
};

class SlidingTraceUpdater : public DbuCallStackLog::Updater
{
public:
    // Chunks read backwards before the window at most, and the records that end that priming.
    static constexpr int kPrimeChunks = 10;
    static constexpr size_t kPrimeRecords = 5;

    // The provider is not owned.
    explicit SlidingTraceUpdater(DbuSlidingTraceProvider& provider) : provider_(provider) {}

    // {first item, last item + 1 tick}; {tick 0, tick 0} of the time base when the source has
    // no items with valid times.
    DbuCallStackLog::TimeRange GetTimeRange(DbuCallStackLog& log) override;
    // Empties the log and fills it from the trace around the request, unless the log already
    // holds this request over an unchanged source.
    void Update(DbuCallStackLog& log, const DbuCallStackLog::TimeRange& request) override;
    int GetTimeBase(DbuCallStackLog& log) override;

private:
    DbuCallStackLog::TimeRange SourceRange();

    DbuSlidingTraceProvider& provider_;
    // Taken for a whole reload and before the log's lock, never after it. It also guards the
    // kept positions, which the UI thread's range queries move too.
    std::recursive_mutex reloadLock_;
    DbuCallStackLog::TimeRange lastSource_;
    DbuCallStackLog::TimeRange lastRequest_;
    std::unique_ptr<DbuSlidingTracePosition> firstPosition_;
    std::unique_ptr<DbuSlidingTracePosition> lastPosition_;
    Dbu::Trace::Timestamp firstTime_;
    Dbu::Trace::Timestamp lastTime_;
};

// The scans of a reload: priming backwards before the request's start, then forward chunk by
// chunk until a chunk begins after `end`.
void CallStackPrimeScan(SlidingTraceReader& reader, SlidingTraceReader::Chunk& chunk);
void CallStackForwardScan(DbuCallStackLog& log, Dbu::Trace::Timestamp end, SlidingTraceReader& reader,
                          SlidingTraceReader::Chunk& chunk);
// Appends a chunk's records to the log; true when the chunk began after `end`.
bool CallStackScanBatch(DbuCallStackLog& log, Dbu::Trace::Timestamp end, SlidingTraceReader::Chunk& chunk);

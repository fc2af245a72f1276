#include "tracewindows/DbuCallStackUpdaters.h"

#include "trace/DbuCallSequenceDecoder.h"

namespace
{

bool IsEmptyTimeRange(const DbuCallStackLog::TimeRange& range)
{
    return (!range.first.IsValid() && !range.second.IsValid()) || range.first == range.second;
}

} // namespace

bool SameTimeRange(const DbuCallStackLog::TimeRange& a, const DbuCallStackLog::TimeRange& b)
{
    if (IsEmptyTimeRange(a) && IsEmptyTimeRange(b))
        return true;
    return a.first == b.first && a.second == b.second;
}

DbuCallStackLog::TimeRange ClassicTraceProcessorUpdater::GetTimeRange(DbuCallStackLog& log)
{
    return log.GetEntryRange();
}

void ClassicTraceProcessorUpdater::Update(DbuCallStackLog&, const DbuCallStackLog::TimeRange&) {}

int ClassicTraceProcessorUpdater::GetTimeBase(DbuCallStackLog& log)
{
    const Dbu::Trace::Timestamp start = log.GetEntryRange().first;
    return start.IsValid() ? start.Source() : -1;
}

DbuCallStackLog::TimeRange SlidingTraceUpdater::GetTimeRange(DbuCallStackLog&)
{
    return SourceRange();
}

DbuCallStackLog::TimeRange SlidingTraceUpdater::SourceRange()
{
    std::lock_guard guard(reloadLock_);
    Dbu::Trace::Timestamp first;
    Dbu::Trace::Timestamp last;
    if (provider_.GetTimeRange(first, last, firstPosition_, lastPosition_) && first.IsValid() &&
        last.IsValid())
    {
        firstTime_ = first;
        lastTime_ = last;
        return {first, Dbu::Trace::Timestamp::OfCount(last.Source(), last.Count() + 1)};
    }
    const int base = provider_.GetClockIndex();
    return {Dbu::Trace::Timestamp::OfCount(base, 0), Dbu::Trace::Timestamp::OfCount(base, 0)};
}

int SlidingTraceUpdater::GetTimeBase(DbuCallStackLog&)
{
    return provider_.GetClockIndex();
}

void SlidingTraceUpdater::Update(DbuCallStackLog& log, const DbuCallStackLog::TimeRange& request)
{
    // 1.
    if ((!request.first.IsValid() && !request.second.IsValid()) || request.first == request.second)
        return;
    // The source's range is read under the reload lock: read before it, a reload that ran in
    // between would be followed by one over a range older than the one it recorded.
    std::lock_guard guard(reloadLock_);
    const DbuCallStackLog::TimeRange source = SourceRange();
    // 4. The log already holds this window.
    if (lastSource_.first.IsValid() && lastSource_.second.IsValid() && lastSource_.first == source.first &&
        lastSource_.second == source.second && SameTimeRange(lastRequest_, request))
        return;
    // 5.
    lastSource_ = source;
    lastRequest_ = request;
    log.Clear();
    // 6.
    if (IsEmptyTimeRange(source))
        return;
    std::unique_ptr<DbuSlidingTracePosition> cursor = provider_.PositionAtTime(request.first);
    if (!cursor || !cursor->IsValid())
        return;
    DbuCallSequenceDecoder decoder;
    decoder.SetServiceProvider(static_cast<int32_t>(provider_.GetCodeZone()));
    SlidingTraceReader reader(provider_, decoder);
    SlidingTraceReader::Chunk chunk;
    chunk.start = cursor->Clone();
    CallStackPrimeScan(reader, chunk);
    CallStackForwardScan(log, request.second, reader, chunk);
}

void CallStackPrimeScan(SlidingTraceReader& reader, SlidingTraceReader::Chunk& chunk)
{
    size_t records = 0;
    for (int chunks = 0;
         chunks < SlidingTraceUpdater::kPrimeChunks && records < SlidingTraceUpdater::kPrimeRecords; ++chunks)
    {
        if (!reader.ReadPrevious(chunk))
            break;
        records += chunk.records.size();
    }
    // The forward scan starts where the priming reached, from a fresh decoder.
    reader.ResetDecoder();
    chunk.end = chunk.start ? chunk.start->Clone() : nullptr;
    chunk.items.clear();
    chunk.records.clear();
}

void CallStackForwardScan(DbuCallStackLog& log, Dbu::Trace::Timestamp end, SlidingTraceReader& reader,
                          SlidingTraceReader::Chunk& chunk)
{
    while (reader.ReadNext(chunk))
        if (CallStackScanBatch(log, end, chunk))
            break;
}

bool CallStackScanBatch(DbuCallStackLog& log, Dbu::Trace::Timestamp end, SlidingTraceReader::Chunk& chunk)
{
    log.AddTraceItems(chunk.records);
    // A chunk without calls or returns still ends the scan once its items lie past the end: a
    // stretch of trace without calls would otherwise be read to the end of the trace.
    const bool itemsPast =
        !chunk.items.empty() && chunk.items.front().time.IsValid() && end < chunk.items.front().time;
    const bool past = itemsPast || (!chunk.records.empty() && end < chunk.records.front().time);
    // The decoder keeps its state for the next chunk.
    chunk.records.clear();
    if (!chunk.items.empty())
        log.SetLastTime(chunk.items.back().time);
    return past;
}

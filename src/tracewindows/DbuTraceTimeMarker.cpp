/*
 * Holds one process-wide sink in an atomic, so the timeline can install it and browsing can read
 * it from different threads.
 */
#include "tracewindows/DbuTraceTimeMarker.h"

#include <atomic>

namespace
{

std::atomic<DbuTraceTimeMarkerSink>& TraceTimeMarkerSink()
{
    static std::atomic<DbuTraceTimeMarkerSink> sink{nullptr};
    return sink;
}

} // namespace

void DbuSetTraceTimeMarkerSink(DbuTraceTimeMarkerSink sink)
{
    TraceTimeMarkerSink().store(sink);
}

bool DbuShowTraceTimeMarker(Dbu::Trace::Timestamp time)
{
    const DbuTraceTimeMarkerSink sink = TraceTimeMarkerSink().load();
    // Short-circuits: with no sink or an invalid time the sink is never called and the result is
    // false.
    return sink && time.IsValid() && sink(time.ToNanoseconds(), "CallStack");
}

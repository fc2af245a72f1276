#pragma once
// Where browsing the sliding trace windows shows its place on the timeline: the timeline window
// installs the sink; without one nothing is shown.
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <string>

// Shows the marker labelled `label` at `time` (nanoseconds); true when the timeline showed it.
using DbuTraceTimeMarkerSink = bool (*)(uint64_t time, const std::string& label);
void DbuSetTraceTimeMarkerSink(DbuTraceTimeMarkerSink sink);

// The browse marker, labelled "CallStack", at a trace item's time; nothing for an invalid time.
bool DbuShowTraceTimeMarker(Dbu::Trace::Timestamp time);

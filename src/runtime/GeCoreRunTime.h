#pragma once
// How long the target's core has run, as the driver's run wait sees it: from the start of a run to
// the halt the wait sees. What the driver does before a run and after the halt (a stop's trace, the
// decision at a breakpoint, the next run's set-up) is not in it, so that a host slowed down (a
// sanitizer build, a busy machine) is never taken for a target that does not stop: the flash
// loader bounds each of its calls by this time. Spans may come from any thread; spans that overlap
// count once.
#include <chrono>

class GeCoreRunSpan
{
public:
    GeCoreRunSpan();
    ~GeCoreRunSpan();
    GeCoreRunSpan(const GeCoreRunSpan&) = delete;
    GeCoreRunSpan& operator=(const GeCoreRunSpan&) = delete;
};

// The time of every span so far, a span under way counted up to now.
std::chrono::steady_clock::duration GeCoreRunTime();

#pragma once
// How long the target's core has run, as the driver's run wait sees it: from the start of a run to
// the halt the wait sees. What the driver does before a run and after the halt (a stop's trace, the
// decision at a breakpoint, the next run's set-up) is not in it, so that a host slowed down (a
// sanitizer build, a busy machine) is never taken for a target that does not stop: the flash
// loader bounds each of its calls by this time. Spans may come from any thread; spans that overlap
// count once.
//
// Nor is the driver's way from a stop request to the halt: a real core halts within cycles of the
// request, so the time until the driver has asked the probe is the host's, however long a busy
// machine makes it. From a stop request the run's time stands still, until the driver finds the
// core running on past a halt it asked the probe for: from that request on, it counts again.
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

// A stop was asked of the running core: the run's time stands still (nothing when no run is under
// way).
void GeCoreStopAsked();
// The driver asked the probe to halt the core at `asked`, and the core runs on: the run's time
// counts again, from then.
void GeCoreRanOnPastHalt(std::chrono::steady_clock::time_point asked);

// The core's run time as a loop that looks at it now and then counts it: the time between two
// looks counts for no more than `most`. A host that did not run for a while (a busy machine's
// scheduler, a process held stopped) saw nothing of the core and gave the driver no time to act on
// it either, so those seconds are not taken for the core's; a core that runs for ever still adds
// up, look by look. Not locked: one thread looks, or the caller locks.
class GeCoreRunLooks
{
public:
    explicit GeCoreRunLooks(std::chrono::steady_clock::duration most) : most_(most) {}
    // Counting starts again from nothing, now.
    void Restart();
    // Adds the run since the last look (or the restart) and answers the count.
    std::chrono::steady_clock::duration Look();

private:
    std::chrono::steady_clock::duration most_;
    std::chrono::steady_clock::duration last_ = GeCoreRunTime();
    std::chrono::steady_clock::duration counted_{};
};

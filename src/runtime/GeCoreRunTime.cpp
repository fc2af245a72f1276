/*
 * Keeps one process-wide run clock behind a mutex. Spans nest by count: the first span to open
 * starts a counted stretch, and the last to close ends it. A stop request ends the stretch early,
 * and a later report that the core ran past its halt reopens it. GeCoreRunLooks samples the total
 * and caps each increase.
 */
#include "runtime/GeCoreRunTime.h"

#include <algorithm>
#include <mutex>

namespace
{

struct CoreRunClock
{
    std::mutex mutex;
    // What stretches already over add up to.
    std::chrono::steady_clock::duration ended{};
    // The number of live spans; overlapping spans from any thread share one stretch.
    int open = 0;
    // Whether the time under way counts (no stop asked since it began), and since when; else
    // since when it stands still.
    bool counting = false;
    std::chrono::steady_clock::time_point countingSince;
    std::chrono::steady_clock::time_point stillSince;

    // Adds the stretch under way to ended and marks the time from which the clock stands still;
    // every caller holds the mutex.
    void EndStretch()
    {
        if (!counting)
            return;
        stillSince = std::chrono::steady_clock::now();
        ended += stillSince - countingSince;
        counting = false;
    }
};

CoreRunClock& TheCoreRunClock()
{
    static CoreRunClock clock;
    return clock;
}

} // namespace

GeCoreRunSpan::GeCoreRunSpan()
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    // Only the first open span starts counting: spans A and B that overlap count from A's start
    // until the later of their ends.
    if (clock.open++ == 0)
    {
        clock.counting = true;
        clock.countingSince = std::chrono::steady_clock::now();
    }
}

GeCoreRunSpan::~GeCoreRunSpan()
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    if (--clock.open == 0)
        clock.EndStretch();
}

std::chrono::steady_clock::duration GeCoreRunTime()
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    return clock.counting ? clock.ended + (std::chrono::steady_clock::now() - clock.countingSince)
                          : clock.ended;
}

void GeCoreStopAsked()
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    clock.EndStretch();
}

void GeCoreRanOnPastHalt(std::chrono::steady_clock::time_point asked)
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    // With no span open, or a stretch still counting, there is nothing to resume.
    if (clock.open == 0 || clock.counting)
        return;
    // What was counted before the stop is not counted again.
    clock.counting = true;
    // Counting never restarts before the clock went still: if the clock stood still from 12 s and
    // the halt was asked at 10 s, counting resumes at 12 s.
    clock.countingSince = std::max(asked, clock.stillSince);
}

void GeCoreRunLooks::Restart()
{
    last_ = GeCoreRunTime();
    counted_ = {};
}

std::chrono::steady_clock::duration GeCoreRunLooks::Look()
{
    const std::chrono::steady_clock::duration now = GeCoreRunTime();
    // With most_ of 5 s, a 30 s gap between looks adds only 5 s.
    counted_ += std::min(now - last_, most_);
    last_ = now;
    return counted_;
}

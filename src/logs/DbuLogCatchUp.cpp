/*
 * Waits in two stages against one shared deadline: first the trace providers, then the log
 * keepers' queue tallies. The caller's `between` runs after every look that fails.
 */
#include "logs/DbuLogCatchUp.h"

#include "logs/DbuLogQueueTally.h"
#include "runtime/GeThread.h"
#include "trace/TdTraceInstallation.h"

#include <cstdint>
#include <map>

namespace
{

using Clock = std::chrono::steady_clock;

// Looks until `done` answers true or the deadline passes.
template <typename Done>
bool LookUntil(Clock::time_point deadline, const std::function<void()>& between, const Done& done)
{
    for (;;)
    {
        // The check comes before the deadline, so work that is done exactly at the deadline still
        // counts, and a zero limit still gets one look.
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        between();
    }
}

// Stage two: the keepers' fragments, marked only now, so that what the providers handed them
// while catching up counts too.
bool KeepersCaughtUp(Clock::time_point deadline, const std::function<void()>& between)
{
    // The marks are the counts each queue had been handed when stage one ended. A queue that first
    // appears later has no mark and is not waited for.
    std::map<uint64_t, uint64_t> marks;
    DbuLogQueueTally::ForEach([&marks](uint64_t number, uint64_t handed, uint64_t)
                              { marks[number] = handed; });
    return LookUntil(deadline, between,
                     [&marks]
                     {
                         bool caughtUp = true;
                         DbuLogQueueTally::ForEach(
                             [&](uint64_t number, uint64_t, uint64_t done)
                             {
                                 // A queue is behind while its done count is below its mark; with
                                 // 120 handed and 118 done, the look is repeated.
                                 if (const auto mark = marks.find(number);
                                     mark != marks.end() && done < mark->second)
                                     caughtUp = false;
                             });
                         return caughtUp;
                     });
}

} // namespace

bool DbuCatchUpWithCapture(std::chrono::milliseconds limit, const std::function<void()>& between)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // Stage one: the providers' buffers.
    return AwaitTraceProvidersCaughtUp(deadline, between) && KeepersCaughtUp(deadline, between);
}

bool DbuCatchUpWithCapture(std::chrono::milliseconds limit)
{
    return DbuCatchUpWithCapture(limit, [] { GeThread::Sleep(1); });
}

#include "norfra/UxBackgroundWork.h"

#include "norfra/UxUiQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace
{
std::atomic<UxBackgroundWorkProbe> installed{nullptr};
} // namespace

UxBackgroundWorkProbe UxGetBackgroundWorkProbe()
{
    return installed;
}

void UxSetBackgroundWorkProbe(UxBackgroundWorkProbe probe)
{
    installed = probe;
}

bool UxWaitForBackgroundWork(unsigned limitMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;)
    {
        UxPumpUiQueue();
        const UxBackgroundWorkProbe probe = installed;
        if (!probe || !probe())
        {
            UxPumpUiQueue();
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // The work posts its news to the queue, so this wakes as soon as there is some; the
        // short bound covers work that finishes without posting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        UxWaitForUiChore(static_cast<unsigned>(std::clamp<long long>(left, 1, 10)));
    }
}

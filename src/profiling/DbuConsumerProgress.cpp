#include "profiling/DbuConsumerProgress.h"

#include "win/WinTicks.h"

namespace
{
constexpr uint32_t kBusyProgress = 10;
} // namespace

DbuConsumerProgress::DbuConsumerProgress() : created_(GetTickCount64()), lastFinished_(created_) {}

void DbuConsumerProgress::BatchStarted()
{
    busy_ = true;
}

void DbuConsumerProgress::BatchFinished()
{
    lastFinished_ = GetTickCount64();
    busy_ = false;
}

DbuPendingData DbuConsumerProgress::Answer(uint32_t windowMs, uint32_t queued, uint64_t dispatched)
{
    const uint64_t now = GetTickCount64();
    DbuPendingData answer;
    answer.batches = dispatched;
    if (now - created_ < windowMs)
    {
        answer.pending = true;
        return answer;
    }
    std::lock_guard lock(mutex_);
    if (queued > 0)
    {
        if (!backlog_)
        {
            backlog_ = true;
            backlogStart_ = dispatched;
            backlogLength_ = queued;
        }
        answer.pending = true;
        answer.done = static_cast<uint32_t>(dispatched - backlogStart_);
        answer.total = backlogLength_;
        return answer;
    }
    backlog_ = false;
    if (busy_ || now - lastFinished_ < windowMs)
    {
        answer.pending = true;
        answer.done = kBusyProgress;
        answer.total = kBusyProgress;
    }
    return answer;
}

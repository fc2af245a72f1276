#pragma once
// What a profiling consumer tells of the work it still has, so that profiling can wait at the
// session's end until the active consumer is done: a consumer counts as busy for a while after
// it was made, while batches wait in its queue, while it works on one, and for a while after
// its last one. Times are the platform's millisecond ticks.
#include <atomic>
#include <cstdint>
#include <mutex>

struct DbuPendingData
{
    bool pending = false;
    // The batches done since a backlog was first seen, and that backlog's length; 10 and 10
    // while the consumer is busy without a backlog.
    uint32_t done = 0;
    uint32_t total = 0;
    // Every batch the consumer's worker has handled.
    uint64_t batches = 0;
};

class DbuConsumerProgress
{
public:
    DbuConsumerProgress();

    void BatchStarted();
    void BatchFinished();
    // `queued` batches wait now, `dispatched` were handled so far.
    DbuPendingData Answer(uint32_t windowMs, uint32_t queued, uint64_t dispatched);

private:
    const uint64_t created_;
    std::atomic<bool> busy_{false};
    std::atomic<uint64_t> lastFinished_;
    std::mutex mutex_;
    bool backlog_ = false;
    uint64_t backlogStart_ = 0;
    uint32_t backlogLength_ = 0;
};

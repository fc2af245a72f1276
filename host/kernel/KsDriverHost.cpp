/*
 * Go, step and posted jobs all run on one execution thread, started by the first post, which
 * empties a deque guarded by one mutex. Stop, memory access and the status queries run on the
 * caller's thread. Run counts an execution before queuing it, so a second go or step is refused
 * until RunExecution has stored its stop record and lowered the count. The condition variable
 * changed_ wakes the worker, which waits for a job or quit, and WaitIdle callers, which wait for
 * the queue to empty. Attach and Detach switch the entry table and the memory route together.
 */
#include "kernel/KsDriverHost.h"

#include "kernel/KsProblems.h"
#include "kernel/model/KsMemoryRoute.h"

#include <array>

KsDriverHost::KsDriverHost(KsMemoryRoute& memory) : memory_(memory) {}

KsDriverHost::~KsDriverHost()
{
    Shutdown();
}

void KsDriverHost::Shutdown()
{
    // The stop comes first because the thread leaves only once its queue is empty. A go that never
    // returns would keep the join below waiting for ever.
    if (Running())
        Stop();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Memory is routed away from the driver only after the join, when no job can still be inside a
    // driver entry.
    memory_.RouteToDriver(nullptr);
}

void KsDriverHost::Attach(DkDriverFunctions* entries)
{
    {
        std::lock_guard lock(mutex_);
        entries_ = entries;
    }
    memory_.RouteToDriver(entries);
}

bool KsDriverHost::Detach(std::chrono::milliseconds limit)
{
    // A queued or running job keeps the entries attached; on timeout nothing changes.
    if (!WaitIdle(limit))
        return false;
    {
        std::lock_guard lock(mutex_);
        entries_ = nullptr;
    }
    memory_.RouteToDriver(nullptr);
    return true;
}

DkDriverFunctions* KsDriverHost::Entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

void KsDriverHost::Post(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // The first post starts the thread, and later posts only wake it.
        if (!thread_.joinable())
            thread_ = std::thread([this] { ThreadMain(); });
    }
    changed_.notify_all();
}

bool KsDriverHost::Busy() const
{
    std::lock_guard lock(mutex_);
    return jobRunning_ || !jobs_.empty();
}

bool KsDriverHost::Running() const
{
    std::lock_guard lock(mutex_);
    return executions_ > 0;
}

bool KsDriverHost::InEntry() const
{
    std::lock_guard lock(mutex_);
    return inEntry_;
}

bool KsDriverHost::WaitIdle(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !jobRunning_ && jobs_.empty(); });
}

int16_t KsDriverHost::Go(Job then)
{
    return Run(KsStopRecord::Kind::Go, std::move(then));
}

int16_t KsDriverHost::Step(Job then)
{
    return Run(KsStopRecord::Kind::Step, std::move(then));
}

int16_t KsDriverHost::Run(KsStopRecord::Kind kind, Job then)
{
    {
        std::lock_guard lock(mutex_);
        if (!entries_)
            return DkFailedReported;
        // The count rises here, before the job is queued, so a second Go or Step made before the
        // thread picks this one up gets DkNotNow.
        if (executions_ > 0)
            return DkNotNow;
        ++executions_;
    }
    Post(
        [this, kind, then = std::move(then)]
        {
            RunExecution(kind);
            if (then)
                then();
        });
    return DkOk;
}

void KsDriverHost::RunExecution(KsStopRecord::Kind kind)
{
    DkDriverFunctions* entries = Entries();
    KsStopRecord record;
    record.kind = kind;
    // The driver writes hit owners into this fixed array and their number into hitCount. Both are
    // reused on each pass of the loop below.
    std::array<uint32_t, kHitCapacity> hits{};
    uint32_t hitCount = 0;
    const auto entry = !entries                         ? nullptr
                       : kind == KsStopRecord::Kind::Go ? entries->DbTargetGo
                                                        : entries->DbTargetStep;
    {
        std::lock_guard lock(mutex_);
        inEntry_ = true;
    }
    std::function<bool(const KsStopRecord&)> decider;
    {
        std::lock_guard lock(mutex_);
        decider = breakDecider_;
    }
    // A go that stopped at breakpoints the decider waves through is entered again at once, so only
    // the final stop reaches lastStop_ and the listener. Example: the first go returns DkOk with
    // hits {7} and the decider answers true; the second returns DkOk with no hits, which ends the
    // loop.
    for (;;)
    {
        hitCount = 0;
        record.result = entry ? entry(0, &hitCount, hits.data()) : int16_t{DkFailedReported};
        // A larger count is reported and then cut to kHitCapacity, so assign never reads past the
        // array.
        if (hitCount > kHitCapacity)
        {
            KsProblems::Report("the driver reported " + std::to_string(hitCount) + " hits, more than the " +
                               std::to_string(kHitCapacity) + " the host made room for");
            hitCount = kHitCapacity;
        }
        record.hits.assign(hits.begin(), hits.begin() + hitCount);
        if (kind != KsStopRecord::Kind::Go || record.result != DkOk || record.hits.empty() || !decider ||
            !decider(record))
            break;
    }

    // executions_ is lowered under the lock before the listener runs unlocked, so a listener that
    // calls Go or Step is accepted instead of deadlocking or getting DkNotNow.
    std::function<void(const KsStopRecord&)> listener;
    {
        std::lock_guard lock(mutex_);
        inEntry_ = false;
        lastStop_ = record;
        ++stopCount_;
        --executions_;
        listener = listener_;
    }
    changed_.notify_all();
    if (listener)
        listener(record);
}

void KsDriverHost::SetBreakDecider(std::function<bool(const KsStopRecord&)> decider)
{
    std::lock_guard lock(mutex_);
    breakDecider_ = std::move(decider);
}

int16_t KsDriverHost::Stop()
{
    DkDriverFunctions* entries = Entries();
    if (!entries || !entries->DbTargetStop)
        return DkFailedReported;
    return entries->DbTargetStop();
}

std::optional<KsStopRecord> KsDriverHost::LastStop() const
{
    std::lock_guard lock(mutex_);
    return lastStop_;
}

uint64_t KsDriverHost::StopCount() const
{
    std::lock_guard lock(mutex_);
    return stopCount_;
}

void KsDriverHost::SetStopListener(std::function<void(const KsStopRecord&)> listener)
{
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void KsDriverHost::SetIdleListener(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    idleListener_ = std::move(listener);
}

int16_t KsDriverHost::ReadMemory(const DkLocation& at, void* buffer, size_t count)
{
    return memory_.ReadStatus(at, buffer, count);
}

int16_t KsDriverHost::WriteMemory(const DkLocation& at, const void* data, size_t count)
{
    return memory_.WriteStatus(at, data, count);
}

void KsDriverHost::ThreadMain()
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        // Once quit is set, the loop still drains the remaining jobs and returns only on an empty
        // queue.
        changed_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // jobRunning_ keeps Busy true and WaitIdle waiting while the job runs without the lock.
        jobRunning_ = true;
        lock.unlock();
        job();
        lock.lock();
        jobRunning_ = false;
        // Waiters are woken before the idle listener runs, so WaitIdle returns as soon as the
        // queue is empty, even if the listener blocks.
        changed_.notify_all();
        if (jobs_.empty() && idleListener_)
        {
            // The listener is copied and called unlocked, so it may post jobs; the next turn of
            // the loop picks them up.
            const std::function<void()> idle = idleListener_;
            lock.unlock();
            idle();
            lock.lock();
        }
    }
}

#pragma once
// A distributor: a consumer whose batches go on to every registered consumer, each getting a
// further reference to the same batch. Its own thread runs while any consumer is registered.
//
// Back-pressure: a consumer's queue holds at most 3 batches, and the distributor waits for
// room, so a slow consumer slows the distributor and, once 3 batches wait for the
// distributor, the producer. A consumer whose queue stays full for the stall limit is taken
// as stalled: it misses that batch and every later one until it has room again, so the
// others keep receiving and no producer hangs on it.
//
// Locks: the distributor's lock guards the set of consumers and is held while pushing into
// their queues (distributor lock, then a consumer's queue lock). Starting and joining the
// distributor's own thread are serialised by a separate lock and happen without the
// distributor's lock, which the thread's Dispatch needs.
#include "runtime/GeThread.h"
#include "trace/TraceConsumer.h"

#include <chrono>
#include <mutex>
#include <set>

namespace Dbu::Trace
{

template <typename T> class TraceDistributor : public TraceConsumer<T>
{
public:
    using Batch = typename TraceConsumer<T>::Batch;
    static constexpr std::chrono::milliseconds kDefaultStallLimit{2000};

    explicit TraceDistributor(std::string name) : TraceConsumer<T>(std::move(name)) {}
    ~TraceDistributor() override
    {
        std::lock_guard control(threadControl_);
        if (this->ThreadStarted())
            this->StopAndJoin();
    }

    // Registers a consumer; the first one starts the distributor's thread.
    void AddConsumer(TraceConsumer<T>* consumer)
    {
        std::lock_guard control(threadControl_);
        // The thread starts outside the distributor's lock, which its Dispatch takes; the
        // control lock keeps starts and stops in order.
        if (!this->ThreadStarted())
        {
            // What was published for consumers that have gone is not for the new ones.
            this->queue_.Clear();
            this->StartThread();
        }
        GeThread::Lock lock(lock_);
        consumer->stalled_ = false;
        consumers_.insert(consumer);
    }

    // Unregisters a consumer; removing the last one stops and joins the distributor's thread.
    void RemoveConsumer(TraceConsumer<T>* consumer)
    {
        std::lock_guard control(threadControl_);
        bool lastGone = false;
        {
            GeThread::Lock lock(lock_);
            lastGone = consumers_.erase(consumer) != 0 && consumers_.empty();
        }
        if (lastGone)
        {
            this->StopAndJoin();
            this->queue_.Clear();
        }
    }

    bool HasConsumers()
    {
        GeThread::Lock lock(lock_);
        return !consumers_.empty();
    }

    // Queues the batch for the consumers; drops it at once when there are none.
    bool PushIfConsumers(Batch batch)
    {
        {
            GeThread::Lock lock(lock_);
            if (consumers_.empty())
                return false;
        }
        return this->Push(std::move(batch));
    }

    bool Dispatch(Batch batch) override
    {
        {
            GeThread::Lock lock(lock_);
            for (TraceConsumer<T>* consumer : consumers_)
                Deliver(*consumer, batch);
        }
        batch.reset();
        return true;
    }

    void Stop() override
    {
        TraceConsumer<T>::Stop();
        GeThread::Lock lock(lock_);
        for (TraceConsumer<T>* consumer : consumers_)
            consumer->Stop();
    }

    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

private:
    void Deliver(TraceConsumer<T>& consumer, const Batch& batch)
    {
        TraceConsumerQueue<T>& queue = consumer.queue_;
        if (consumer.stalled_)
        {
            if (!queue.HasRoom())
            {
                ++consumer.missed_;
                return;
            }
            consumer.stalled_ = false;
        }
        const bool room =
            queue.WaitForRoom(stallLimit_.load(), [&] { return consumer.exitRequested_.load(); });
        if (!room)
        {
            consumer.stalled_ = true;
            ++consumer.missed_;
            return;
        }
        if (!consumer.exitRequested_)
            consumer.Push(batch);
    }

    GeThread::Mutex lock_;
    std::mutex threadControl_;
    std::set<TraceConsumer<T>*> consumers_;
    std::atomic<std::chrono::milliseconds> stallLimit_{kDefaultStallLimit};
};

template <typename T> void TraceConsumer<T>::Attach(TraceDistributor<T>& distributor)
{
    if (!threadStarted_)
        StartThread();
    distributor.AddConsumer(this);
    distributor_ = &distributor;
}

template <typename T> void TraceConsumer<T>::Detach()
{
    if (distributor_)
    {
        distributor_->RemoveConsumer(this);
        distributor_ = nullptr;
    }
    Stop();
    StopAndJoin();
}

} // namespace Dbu::Trace

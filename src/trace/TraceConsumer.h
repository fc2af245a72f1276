#pragma once
// A trace consumer: a short queue of shared batches and a worker thread of its own that hands
// each batch to Consume. Consumers register with a distributor (TraceDistributor.h), which
// pushes every batch it receives into the queues of all of them.
//
// Lifetime: constructed idle; Attach starts the thread and registers; Detach unregisters,
// drains and joins. A derived consumer detaches in its own destructor: the base destructor
// only stops and joins a thread still running, after the derived part is gone.
#include "runtime/DbuThreadSafeQueue.h"
#include "runtime/GeCpuTimes.h"
#include "runtime/GeThread.h"

#include <atomic>
#include <boost/format.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>

namespace Dbu::Trace
{

template <typename T> class TraceDistributor;

// The consumer's queue: at most kBound batches, a flag set on every pop, and a count of the
// batches queued that a distributor can wait on without touching the queue's own lock.
template <typename T> class TraceConsumerQueue : public DbuThreadSafeQueue<std::shared_ptr<T>>
{
public:
    static constexpr uint32_t kBound = 3;

    TraceConsumerQueue() { this->SetBound(kBound); }

    // Waits until fewer than kBound batches are queued or `stop` holds; false after `limit`.
    template <typename Stop> bool WaitForRoom(std::chrono::milliseconds limit, Stop stop)
    {
        std::unique_lock lock(roomMutex_);
        return roomAvailable_.wait_for(lock, limit, [&] { return queued_ < kBound || stop(); });
    }
    bool HasRoom()
    {
        std::lock_guard lock(roomMutex_);
        return queued_ < kBound;
    }
    void WakeRoomWaiters()
    {
        std::lock_guard lock(roomMutex_);
        roomAvailable_.notify_all();
    }

    std::atomic<bool> popped{false};

protected:
    // Called under the queue's lock: the order is always the queue's lock, then roomMutex_.
    void OnPush(const std::shared_ptr<T>&) override
    {
        std::lock_guard lock(roomMutex_);
        ++queued_;
    }
    void OnPop(std::shared_ptr<T>&) override
    {
        popped = true;
        std::lock_guard lock(roomMutex_);
        --queued_;
        roomAvailable_.notify_all();
    }
    void OnClear() override
    {
        std::lock_guard lock(roomMutex_);
        queued_ = 0;
        roomAvailable_.notify_all();
    }

private:
    std::mutex roomMutex_;
    std::condition_variable roomAvailable_;
    uint32_t queued_ = 0;
};

template <typename T> class TraceConsumer : public GeThread::Start
{
public:
    using Batch = std::shared_ptr<T>;

    explicit TraceConsumer(std::string name) : name_(std::move(name)) {}

    // The worker: hands every batch to Dispatch until asked to exit. A batch whose Dispatch
    // throws is counted as failed; the worker goes on with the next one.
    void Run() override
    {
        while (!exitRequested_)
        {
            Batch batch;
            if (!queue_.WaitPop(batch))
                continue;
            try
            {
                Dispatch(std::move(batch));
            }
            catch (...)
            {
                ++failed_;
            }
            ++dispatched_;
            dispatchTimes_ = GeCpuTimes();
            queue_.popped = false;
        }
    }

    virtual ~TraceConsumer()
    {
        if (threadStarted_)
            StopAndJoin();
    }
    TraceConsumer(const TraceConsumer&) = delete;
    TraceConsumer& operator=(const TraceConsumer&) = delete;

    virtual void Attach(TraceDistributor<T>& distributor);
    virtual void Detach();

    // Consumes the batch and lets it go.
    virtual bool Dispatch(Batch batch)
    {
        const bool result = Consume(batch.get());
        batch.reset();
        return result;
    }
    // Concrete consumers answer !StopRequested().
    virtual bool Consume(T*) { return true; }
    // Empties the queue and cancels its waits; the thread keeps running until StopAndJoin.
    virtual void Stop()
    {
        stopRequested_ = true;
        queue_.Cancel(true);
    }

    void StartThread()
    {
        exitRequested_ = false;
        stopRequested_ = false;
        // A thread object runs once: every start gets a new one.
        thread_ = std::make_unique<GeThread>();
        thread_->SetName((boost::format("TCW: %1% %2%") % name_ % typeid(T).name()).str());
        thread_->Launch(*this);
        threadStarted_ = true;
    }

    // Waits while kBound batches are queued; false (the batch dropped) when the wait was
    // cancelled.
    bool Push(Batch batch)
    {
        const bool pushed = queue_.Push(std::move(batch));
        const GeCpuTimes now;
        std::lock_guard lock(timesMutex_);
        pushTimes_ = now;
        return pushed;
    }

    void StopAndJoin()
    {
        exitRequested_ = true;
        queue_.Cancel(false);
        queue_.WakeRoomWaiters();
        if (threadStarted_)
            thread_->Join();
        threadStarted_ = false;
    }

    const std::string& Name() const { return name_; }
    bool StopRequested() const { return stopRequested_; }
    bool ThreadStarted() const { return threadStarted_; }
    uint64_t Dispatched() const { return dispatched_; }
    // Batches whose Dispatch threw.
    uint64_t Failed() const { return failed_; }
    // Batches a distributor skipped because this consumer's queue stayed full.
    uint64_t Missed() const { return missed_; }
    uint32_t Queued() { return queue_.Size(); }
    TraceDistributor<T>* Distributor() const { return distributor_; }

protected:
    std::atomic<bool> stopRequested_{false};

private:
    friend class TraceDistributor<T>;

    TraceConsumerQueue<T> queue_;
    TraceDistributor<T>* distributor_ = nullptr;
    std::unique_ptr<GeThread> thread_;
    bool threadStarted_ = false;
    std::atomic<bool> exitRequested_{false};
    std::atomic<uint64_t> dispatched_{0};
    std::atomic<uint64_t> failed_{0};
    std::atomic<uint64_t> missed_{0};
    std::mutex timesMutex_; // several producers may push into a distributor
    GeCpuTimes pushTimes_;
    GeCpuTimes dispatchTimes_; // the worker's own
    std::string name_;
    // Kept by the distributor's thread only: the consumer was found stalled and is skipped
    // until its queue has room again.
    bool stalled_ = false;
};

} // namespace Dbu::Trace

#include "trace/TraceDistributor.h"

#pragma once
// A provider's queue of raw buffers: unbounded (a push never waits), keeping the total length of
// the queued buffers. A null entry wakes the worker and counts 0. Buffers left in the queue
// when it goes are deleted with it. A buffer counts as unsettled from its push until the worker
// has decoded it (Settle) or it was deleted unread. Counted from the queue's start as well, the
// buffers handed over and those settled tell a waiter when everything handed over before a moment
// is done, while more keeps coming (the worker settles in the order of the pushes).
#include "runtime/DbuThreadSafeQueue.h"
#include "trace/DbuAnonymousTraceBuffer.h"

#include <atomic>
#include <cstdint>

class AnonBuffers : public DbuThreadSafeQueue<DbuAnonymousTraceBuffer*>
{
public:
    ~AnonBuffers() override { DeleteAll(); }

    // Pops and deletes every queued buffer.
    void DeleteAll()
    {
        DbuAnonymousTraceBuffer* buffer = nullptr;
        while (TryPop(buffer))
            if (buffer)
            {
                delete buffer;
                Settle();
            }
    }

    void Settle()
    {
        ++settled_;
        --unsettled_;
    }
    int64_t Unsettled() const { return unsettled_; }
    uint64_t Handed() const { return handed_; }
    uint64_t Settled() const { return settled_; }

    int64_t QueuedBytes() const { return queuedBytes_; }

protected:
    void OnPush(DbuAnonymousTraceBuffer* const& buffer) override
    {
        queuedBytes_ += Length(buffer);
        if (buffer)
        {
            ++handed_;
            ++unsettled_;
        }
    }
    void OnPop(DbuAnonymousTraceBuffer*& buffer) override { queuedBytes_ -= Length(buffer); }
    void OnClear() override { queuedBytes_ = 0; }

private:
    static int64_t Length(const DbuAnonymousTraceBuffer* buffer) { return buffer ? buffer->GetLength() : 0; }

    std::atomic<int64_t> queuedBytes_{0};
    std::atomic<int64_t> unsettled_{0};
    std::atomic<uint64_t> handed_{0};
    std::atomic<uint64_t> settled_{0};
};

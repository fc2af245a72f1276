#pragma once
// The body of a provider's "Trace provider worker": takes the raw buffers one at a time and
// lets the provider's decoder turn each into fragments.
//
// While buffers keep coming (a burst) the provider's windows stay frozen; once the queue has
// stayed empty for the idle threshold (polls of the queue, an interval apart) the windows are
// thawed and told their row counts, once per burst, and the profile is marked dirty.
#include "runtime/GeThread.h"

#include <atomic>
#include <cstdint>

class DbuTraceDataProvider2;
struct DbuTraceProviderState;

// How long the queue must stay empty before a burst counts as over. A threshold of 0 or 1
// polls looks once and never sleeps.
struct DbuTraceIdleThreshold
{
    int32_t polls = 50;
    uint32_t pollIntervalMs = 1;
};

class DbuAnonymousBufferHandler : public GeThread::Start
{
public:
    DbuAnonymousBufferHandler(DbuTraceDataProvider2& provider, DbuTraceProviderState& state,
                              DbuTraceIdleThreshold idle);

    void Run() override;

    bool IsBusy() const { return busy_; }
    int32_t BytesDone() const { return bytesDone_; }
    int32_t BytesIn() const { return bytesIn_; }
    uint64_t BuffersDecoded() const { return buffersDecoded_; }
    // Buffers whose decoder threw: dropped, the worker goes on.
    uint64_t BuffersFailed() const { return buffersFailed_; }

private:
    void BurstOver();

    DbuTraceDataProvider2& provider_;
    DbuTraceProviderState& state_;
    const DbuTraceIdleThreshold idle_;
    std::atomic<bool> busy_{false};
    std::atomic<int32_t> bytesDone_{0};
    std::atomic<int32_t> bytesIn_{0};
    std::atomic<uint64_t> buffersDecoded_{0};
    std::atomic<uint64_t> buffersFailed_{0};
    bool frozen_ = false; // the worker's own
};

#pragma once
// One fetched region of ETM trace-port samples on its way to the provider's worker.
#include "trace/DbuAnonymousTraceBuffer.h"
#include "trace/etm/TdEtmTypes.h"

#include <vector>

class TdAnonymousTraceBuffer : public DbuAnonymousTraceBuffer
{
public:
    // The kind word holds the continuation flag: the buffer continues the previous capture.
    TdAnonymousTraceBuffer(bool continuation, bool reset, bool complete, bool stop,
                           std::vector<TdEtmSample> samples)
        : DbuAnonymousTraceBuffer(continuation ? 1 : 0), reset(reset), complete(complete), stop(stop),
          samples(std::move(samples))
    {
    }

    int32_t GetLength() const override { return static_cast<int32_t>(samples.size()); }
    bool Continuation() const { return Kind() != 0; }

    // The decoder starts its packet state afresh.
    const bool reset;
    // The region was read completely.
    const bool complete;
    // Passed through from the fetch.
    const bool stop;
    const std::vector<TdEtmSample> samples;
};

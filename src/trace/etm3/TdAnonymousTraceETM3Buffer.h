#pragma once
// One fetched ETMv3 capture on its way to the provider's worker: the ETM bytes and one time
// mark per byte.
#include "trace/DbuAnonymousTraceBuffer.h"

#include <cstdint>
#include <vector>

class TdAnonymousTraceETM3Buffer : public DbuAnonymousTraceBuffer
{
public:
    // The kind word holds the continuation flag: the buffer continues the previous capture.
    TdAnonymousTraceETM3Buffer(bool continuation, bool complete, bool stop, std::vector<uint8_t> bytes,
                               std::vector<uint64_t> marks)
        : DbuAnonymousTraceBuffer(continuation ? 1 : 0), complete(complete), stop(stop),
          bytes(std::move(bytes)), marks(std::move(marks))
    {
    }

    int32_t GetLength() const override { return static_cast<int32_t>(bytes.size()); }
    bool Continuation() const { return Kind() != 0; }

    // The decoder resets its packet state for every buffer.
    const bool reset = true;
    // Everything the probe captured was read.
    const bool complete;
    // Passed through from the fetch: the capture ended with the target's stop.
    const bool stop;
    const std::vector<uint8_t> bytes;
    const std::vector<uint64_t> marks;
};

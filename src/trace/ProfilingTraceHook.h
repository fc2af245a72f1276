#pragma once
// What every fragment of a core's primary trace passes before it is stored: its items become a
// PC sequence, the core's call-sequence decoder turns that into call records (the function
// lines of the store), and both go on to profiling through the profiling link. One hook per
// core, used by that core's provider worker only.
#include "trace/DbuCallSequenceDecoder.h"
#include "trace/PcSequence.h"
#include "trace/Raw.h"

#include <atomic>
#include <cstdint>

class DbuTraceDataProviderFragment;

class ProfilingTraceHook
{
public:
    static constexpr int32_t kCores = 8;
    // The probe-side providers' items are in zone 0.
    static constexpr int32_t kCodeZone = 0;

    explicit ProfilingTraceHook(int32_t core);

    // Profiling's start-up context: the zone of the code the decoder looks up. The worker may
    // be decoding meanwhile, so the new zone takes effect at the next fragment.
    void Attach(uint32_t context);

    // Appends the fragment's call records to `records`; decoding starts again at a fragment
    // that starts a new trace segment.
    void OnTraceBlock(const DbuTraceDataProviderFragment& fragment, Dbu::Trace::RawBatch& records);

    DbuCallSequenceDecoder& Decoder() { return decoder_; }

    // The fragment's items as trace items: code items 0 (ConditionFailed when the instruction
    // failed its condition), non-code items NotExecuted, and the first item of a new segment
    // marked as a discontinuity; times are clock-0 ticks.
    static void ToPcSequence(const DbuTraceDataProviderFragment& fragment, Dbu::Trace::PcSequence& out);

private:
    int32_t core_;
    std::atomic<uint32_t> context_{kCodeZone};
    uint32_t decoderContext_ = kCodeZone;
    DbuCallSequenceDecoder decoder_;
};

// The hook of a core (0-7), made on first use; null for any other core.
ProfilingTraceHook* GetProfilingTraceHook(int32_t core);

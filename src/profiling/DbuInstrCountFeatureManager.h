#pragma once
// The feature "INSTRUCTION_COUNT": on while the coverage or the instruction-profiling channel
// wants counts. Switched on, it asks for the source that feeds the counts (the trace of core 0,
// or PC sampling, by the sources the session has and the profiling mode) through client
// mappings of its own, and attaches the matching consumer to the PC-sequence distributor.
#include "profiling/DbuInstrCountStore.h"
#include "profiling/InstrCountConsumers.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuFeatureManager.h"

#include <atomic>
#include <cstdint>

// What counting needs to know of profiling.
class DbuInstrCountContext
{
public:
    virtual ~DbuInstrCountContext() = default;
    virtual bool HasTraceSource() = 0;
    virtual bool HasSamplingSource() = 0;
    // 0 calls and 1 flat from trace, 2 sampling.
    virtual int32_t ProfilingMode() = 0;
    // Whether trace reaches consumers as PC sequences; in classic trace mode the trace hook
    // counts instead.
    virtual bool IsSlidingTraceMode() = 0;
};

class DbuInstrCountFeatureManager : public DbuFeatureManager, public DbuFeatureClient
{
public:
    static constexpr const char* kCategory = "INSTRUCTION_COUNT";
    static constexpr const char* kTraceClient = "TRACE_FOR_IC";
    static constexpr const char* kSamplingClient = "SAMPLING_FOR_IC";
    static constexpr const char* kSamplingCategory = "PC_SAMPLING";

    DbuInstrCountFeatureManager(DbuInstrCountContext& context, DbuInstrCountStore& store);
    ~DbuInstrCountFeatureManager() override;

    // Called as the first client switches the feature on and the last one off; answers
    // whether counting is active.
    bool SetActive(bool on) override;
    size_t CollectEntries(std::vector<FeatureMapping>& entries) override;

    bool IsCountingActive() const { return countingActive_; }
    bool IsCountingSourceTrace() const { return sourceIsTrace_; }
    bool IsTraceConsumerAttached() const { return traceAttached_; }
    bool IsSamplingConsumerAttached() const { return samplingAttached_; }

private:
    DbuInstrCountContext& context_;
    std::string traceCategory_;
    InstrCountTraceConsumer traceConsumer_;
    InstrCountSamplingConsumer samplingConsumer_;
    std::atomic<bool> countingActive_{false};
    std::atomic<bool> sourceIsTrace_{true};
    bool traceAttached_ = false;
    bool samplingAttached_ = false;
};

/*
 * Switches instruction counting on and off. The constructor registers one client mapping for the
 * core-0 trace category and one for PC sampling. SetActive requests one of them, records whether
 * counting is active and which source feeds it, then attaches or detaches the matching consumer on
 * the PC-sequence distributor. The destructor detaches both consumers before unregistering the
 * mappings.
 */
#include "profiling/DbuInstrCountFeatureManager.h"

#include "profiling/DbuProfilingTexts.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"

DbuInstrCountFeatureManager::DbuInstrCountFeatureManager(DbuInstrCountContext& context,
                                                         DbuInstrCountStore& store)
    : DbuFeatureManager(kCategory, "Instruction Count"), context_(context),
      traceCategory_(FullTraceFeatureName(0, false)), traceConsumer_(store), samplingConsumer_(store)
{
    // The distributor the consumers detach from must outlive them.
    GetPcSequenceDistributor();
    // The client names registered here are the ones SetActive passes to RequestFeature, so the two
    // must stay the same.
    RegisterFeatureMapping(this, traceCategory_, kTraceClient,
                           LoadStr(ProfilingText::kTraceForInstructionCounts));
    RegisterFeatureMapping(this, kSamplingCategory, kSamplingClient,
                           LoadStr(ProfilingText::kSamplingForInstructionCounts));
}

DbuInstrCountFeatureManager::~DbuInstrCountFeatureManager()
{
    traceConsumer_.Detach();
    samplingConsumer_.Detach();
    UnregisterFeatureMapping(traceCategory_, kTraceClient);
    UnregisterFeatureMapping(kSamplingCategory, kSamplingClient);
}

size_t DbuInstrCountFeatureManager::CollectEntries(std::vector<FeatureMapping>& entries)
{
    return DbuFeatureManager::CollectEntries(entries);
}

bool DbuInstrCountFeatureManager::SetActive(bool on)
{
    const bool trace = context_.HasTraceSource();
    const bool sampling = context_.HasSamplingSource();
    // Starts from the previous state: with both sources and a mode other than 0, 1 or 2, no
    // request is made and both the state and the source stay as they were.
    bool active = countingActive_;
    const auto request = [&](const std::string& category, const char* client, bool isTrace)
    {
        sourceIsTrace_ = isTrace;
        // Switching off always gives inactive; switching on is active only when the request
        // succeeds.
        active = RequestFeature(category, client, on) && on;
    };
    // Without a trace source, sampling is asked for whether or not a sampling source exists.
    if (!trace)
        request(kSamplingCategory, kSamplingClient, false);
    else if (sampling)
    {
        const int32_t mode = context_.ProfilingMode();
        if (mode == 0 || mode == 1)
            request(traceCategory_, kTraceClient, true);
        else if (mode == 2)
            request(kSamplingCategory, kSamplingClient, false);
    }
    else
        request(traceCategory_, kTraceClient, true);
    countingActive_ = active;

    const auto attach =
        [](Dbu::Trace::TraceConsumer<Dbu::Trace::PcSequence>& consumer, bool& attached, bool want)
    {
        // Acting only on a change keeps repeated calls in the same state from attaching or
        // detaching twice.
        if (want == attached)
            return;
        if (want)
            consumer.Attach(GetPcSequenceDistributor());
        else
            consumer.Detach();
        attached = want;
    };
    attach(samplingConsumer_, samplingAttached_, active && !sourceIsTrace_);
    // In classic trace mode the trace hook counts, asking whether counting is active.
    if (context_.IsSlidingTraceMode())
        attach(traceConsumer_, traceAttached_, active && sourceIsTrace_);
    return active;
}

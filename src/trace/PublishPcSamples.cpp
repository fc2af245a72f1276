#include "trace/DbuProfilingLink.h"
#include "trace/PcSequence.h"
#include "trace/TraceDistributors.h"

namespace Dbu::Trace
{

void PublishPcSamples(std::unique_ptr<PcSampleRecord[]> samples, int32_t count)
{
    ProfilingLink().CommitPendingSamples();
    // The samples are this function's on every path, an empty run included: they go when
    // `samples` does.
    if (count <= 0)
        return;
    auto& distributor = GetPcSequenceDistributor();
    if (!distributor.HasConsumers())
        return;
    PcSequencePtr sequence = MakePcSequence();
    sequence->Reserve(static_cast<uint32_t>(count));
    for (int32_t index = 0; index < count; ++index)
        sequence->PushBack(samples[index].pc, Timestamp::FromWord(samples[index].time), 0);
    distributor.PushIfConsumers(std::move(sequence));
}

} // namespace Dbu::Trace

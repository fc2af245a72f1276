#pragma once
// The process-wide distributors, one per kind of batch, both named "distributor": PC
// sequences (fed by PC sampling) and raw call records (fed by the PC-sequence-to-raw
// transformer). Each is created on first use and destroyed at unload.
#include "trace/PcSequence.h"
#include "trace/Raw.h"
#include "trace/TraceDistributor.h"

namespace Dbu::Trace
{

// A consumer of PC sequences; the concrete consumer supplies Consume.
class PcTraceConsumer : public TraceConsumer<PcSequence>
{
public:
    using TraceConsumer<PcSequence>::TraceConsumer;
};

// A consumer of the PC sequences of PC sampling; the concrete consumer supplies Consume.
class PcSamplingConsumer : public TraceConsumer<PcSequence>
{
public:
    using TraceConsumer<PcSequence>::TraceConsumer;
};

} // namespace Dbu::Trace

Dbu::Trace::TraceDistributor<Dbu::Trace::PcSequence>& GetPcSequenceDistributor();
Dbu::Trace::TraceDistributor<Dbu::Trace::RawBatch>& GetRawTraceDistributor();

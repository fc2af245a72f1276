#pragma once
// The instruction counts' two PC-sequence consumers: one for trace, one for PC sampling. Each
// counts what it receives into the store it was given.
#include "profiling/DbuInstrCountStore.h"
#include "profiling/PcSequenceForwarder.h"
#include "trace/TraceDistributors.h"

class InstrCountTraceConsumer : public PcSequenceForwarder<Dbu::Trace::PcTraceConsumer, DbuInstrCountStore,
                                                           &DbuInstrCountStore::CountSequence>
{
public:
    explicit InstrCountTraceConsumer(DbuInstrCountStore& store)
        : PcSequenceForwarder("Instruction count from trace", store)
    {
    }
};

class InstrCountSamplingConsumer
    : public PcSequenceForwarder<Dbu::Trace::PcSamplingConsumer, DbuInstrCountStore,
                                 &DbuInstrCountStore::CountSequence>
{
public:
    explicit InstrCountSamplingConsumer(DbuInstrCountStore& store)
        : PcSequenceForwarder("Instruction count from sampling", store)
    {
    }
};

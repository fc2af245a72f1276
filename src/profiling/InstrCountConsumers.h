#pragma once
// The instruction counts' two PC-sequence consumers: one for trace, one for PC sampling. Each
// counts what it receives into the store it was given.
#include "trace/TraceDistributors.h"

class DbuInstrCountStore;

class InstrCountTraceConsumer : public Dbu::Trace::PcTraceConsumer
{
public:
    explicit InstrCountTraceConsumer(DbuInstrCountStore& store);
    ~InstrCountTraceConsumer() override;
    bool Consume(Dbu::Trace::PcSequence* items) override;

private:
    DbuInstrCountStore& store_;
};

class InstrCountSamplingConsumer : public Dbu::Trace::PcSamplingConsumer
{
public:
    explicit InstrCountSamplingConsumer(DbuInstrCountStore& store);
    ~InstrCountSamplingConsumer() override;
    bool Consume(Dbu::Trace::PcSequence* items) override;

private:
    DbuInstrCountStore& store_;
};

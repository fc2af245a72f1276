#pragma once
// The flat profiler's two PC-sequence consumers, each on its own worker thread: one counts
// traced PCs, the other keeps sampled PCs in the profiler's ring and counts them.
#include "trace/TraceDistributors.h"

class DbuFlatProfiler;

class ProfilingFlatTraceConsumer : public Dbu::Trace::PcTraceConsumer
{
public:
    explicit ProfilingFlatTraceConsumer(DbuFlatProfiler& profiler);
    ~ProfilingFlatTraceConsumer() override;

    bool Consume(Dbu::Trace::PcSequence* items) override;

private:
    DbuFlatProfiler& profiler_;
};

class ProfilingFlatSamplingConsumer : public Dbu::Trace::PcSamplingConsumer
{
public:
    explicit ProfilingFlatSamplingConsumer(DbuFlatProfiler& profiler);
    ~ProfilingFlatSamplingConsumer() override;

    bool Consume(Dbu::Trace::PcSequence* items) override;

private:
    DbuFlatProfiler& profiler_;
};

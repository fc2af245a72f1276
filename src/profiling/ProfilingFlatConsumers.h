#pragma once
// The flat profiler's two PC-sequence consumers, each on its own worker thread: one counts
// traced PCs, the other keeps sampled PCs in the profiler's ring and counts them.
#include "profiling/DbuFlatProfiler.h"
#include "profiling/PcSequenceForwarder.h"
#include "trace/TraceDistributors.h"

class ProfilingFlatTraceConsumer
    : public PcSequenceForwarder<Dbu::Trace::PcTraceConsumer, DbuFlatProfiler, &DbuFlatProfiler::Count>
{
public:
    explicit ProfilingFlatTraceConsumer(DbuFlatProfiler& profiler)
        : PcSequenceForwarder("Flat trace profiling", profiler)
    {
    }
};

class ProfilingFlatSamplingConsumer
    : public PcSequenceForwarder<Dbu::Trace::PcSamplingConsumer, DbuFlatProfiler,
                                 &DbuFlatProfiler::AppendAndCount>
{
public:
    explicit ProfilingFlatSamplingConsumer(DbuFlatProfiler& profiler)
        : PcSequenceForwarder("Flat sampling profiling", profiler)
    {
    }
};

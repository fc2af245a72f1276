#include "profiling/ProfilingFlatConsumers.h"

#include "profiling/DbuFlatProfiler.h"

ProfilingFlatTraceConsumer::ProfilingFlatTraceConsumer(DbuFlatProfiler& profiler)
    : PcTraceConsumer("Flat trace profiling"), profiler_(profiler)
{
}

ProfilingFlatTraceConsumer::~ProfilingFlatTraceConsumer()
{
    Detach();
}

bool ProfilingFlatTraceConsumer::Consume(Dbu::Trace::PcSequence* items)
{
    if (items)
        profiler_.Count(*items);
    return !StopRequested();
}

ProfilingFlatSamplingConsumer::ProfilingFlatSamplingConsumer(DbuFlatProfiler& profiler)
    : PcSamplingConsumer("Flat sampling profiling"), profiler_(profiler)
{
}

ProfilingFlatSamplingConsumer::~ProfilingFlatSamplingConsumer()
{
    Detach();
}

bool ProfilingFlatSamplingConsumer::Consume(Dbu::Trace::PcSequence* items)
{
    if (items)
        profiler_.AppendAndCount(*items);
    return !StopRequested();
}

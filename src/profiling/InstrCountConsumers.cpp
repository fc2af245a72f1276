#include "profiling/InstrCountConsumers.h"

#include "profiling/DbuInstrCountStore.h"

InstrCountTraceConsumer::InstrCountTraceConsumer(DbuInstrCountStore& store)
    : PcTraceConsumer("Instruction count from trace"), store_(store)
{
}

InstrCountTraceConsumer::~InstrCountTraceConsumer()
{
    Detach();
}

bool InstrCountTraceConsumer::Consume(Dbu::Trace::PcSequence* items)
{
    if (items)
        store_.CountSequence(*items);
    return !StopRequested();
}

InstrCountSamplingConsumer::InstrCountSamplingConsumer(DbuInstrCountStore& store)
    : PcSamplingConsumer("Instruction count from sampling"), store_(store)
{
}

InstrCountSamplingConsumer::~InstrCountSamplingConsumer()
{
    Detach();
}

bool InstrCountSamplingConsumer::Consume(Dbu::Trace::PcSequence* items)
{
    if (items)
        store_.CountSequence(*items);
    return !StopRequested();
}

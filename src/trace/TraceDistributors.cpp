/*
 * Function-local statics: each distributor is built on its first call, thread-safely, and lives
 * until static destruction.
 */
#include "trace/TraceDistributors.h"

Dbu::Trace::TraceDistributor<Dbu::Trace::PcSequence>& GetPcSequenceDistributor()
{
    static Dbu::Trace::TraceDistributor<Dbu::Trace::PcSequence> distributor("distributor");
    return distributor;
}

Dbu::Trace::TraceDistributor<Dbu::Trace::RawBatch>& GetRawTraceDistributor()
{
    static Dbu::Trace::TraceDistributor<Dbu::Trace::RawBatch> distributor("distributor");
    return distributor;
}

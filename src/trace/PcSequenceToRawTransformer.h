#pragma once
// Turns every published PC sequence into call records for the raw-trace distributor. One
// process-wide transformer exists from load to unload; it runs (has a thread and is registered
// with the PC-sequence distributor) while EnablePcSequenceToRaw holds it on.
#include "trace/DbuCallSequenceDecoder.h"
#include "trace/TraceDistributors.h"

namespace Dbu::Trace
{

class PcSequenceToRawTransformer : public PcTraceConsumer
{
public:
    PcSequenceToRawTransformer(std::string name, TraceDistributor<RawBatch>& target);
    ~PcSequenceToRawTransformer() override;

    bool Consume(PcSequence* sequence) override;

private:
    DbuCallSequenceDecoder decoder_;
    TraceDistributor<RawBatch>& target_;
};

// The process-wide transformer "sTraceToRawTransformer", feeding GetRawTraceDistributor.
PcSequenceToRawTransformer& GetPcSequenceToRawTransformer();

} // namespace Dbu::Trace

// Reference-counted switch of the process-wide transformer (host threads): the first on starts
// and registers it, the last off unregisters and stops it; an off without an on does nothing.
void EnablePcSequenceToRaw(bool on);

/*
 * Decodes each PC sequence delivered to the process-wide transformer into call records and offers
 * them to the raw-trace distributor. EnablePcSequenceToRaw counts enables under a mutex: only the
 * first on starts the thread and registers with the PC-sequence distributor, and only the matching
 * last off unregisters and stops it.
 */
#include "trace/PcSequenceToRawTransformer.h"

#include <mutex>

namespace Dbu::Trace
{

PcSequenceToRawTransformer::PcSequenceToRawTransformer(std::string name, TraceDistributor<RawBatch>& target)
    : PcTraceConsumer(std::move(name)), target_(target)
{
}

PcSequenceToRawTransformer::~PcSequenceToRawTransformer()
{
    Detach();
}

bool PcSequenceToRawTransformer::Consume(PcSequence* sequence)
{
    RawBatchPtr records = std::make_shared<RawBatch>();
    decoder_.Decode(*sequence, *records);
    // Each sequence gets a new batch, and that batch is dropped when the raw distributor has no
    // consumers.
    target_.PushIfConsumers(std::move(records));
    // The result is false once a stop has been requested.
    return !StopRequested();
}

PcSequenceToRawTransformer& GetPcSequenceToRawTransformer()
{
    static PcSequenceToRawTransformer transformer("sTraceToRawTransformer", GetRawTraceDistributor());
    return transformer;
}

} // namespace Dbu::Trace

namespace
{

std::mutex switchMutex;
int32_t enableCount = 0;
Dbu::Trace::TraceDistributor<Dbu::Trace::PcSequence>* registeredWith = nullptr;

} // namespace

void EnablePcSequenceToRaw(bool on)
{
    std::lock_guard lock(switchMutex);
    Dbu::Trace::PcSequenceToRawTransformer& transformer = Dbu::Trace::GetPcSequenceToRawTransformer();
    if (on)
    {
        if (enableCount++ == 0)
        {
            transformer.StartThread();
            registeredWith = &GetPcSequenceDistributor();
            registeredWith->AddConsumer(&transformer);
        }
        return;
    }
    // An off when the count is already 0 leaves it at 0 rather than taking it below zero.
    if (enableCount == 0 || --enableCount != 0)
        return;
    if (registeredWith)
    {
        registeredWith->RemoveConsumer(&transformer);
        registeredWith = nullptr;
    }
    transformer.Stop();
    transformer.StopAndJoin();
}

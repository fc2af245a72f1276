#pragma once
// A PC-sequence consumer that hands every batch to one operation of its target: the flat
// profiler's and the instruction counts' consumers are each one of these.
#include "profiling/DbuConsumerProgress.h"
#include "trace/PcSequence.h"

#include <string>
#include <utility>

template <typename Base, typename Target, void (Target::*Take)(const Dbu::Trace::PcSequence&)>
class PcSequenceForwarder : public Base
{
public:
    PcSequenceForwarder(std::string name, Target& target) : Base(std::move(name)), target_(target) {}
    ~PcSequenceForwarder() override { this->Detach(); }

    bool Consume(Dbu::Trace::PcSequence* items) override
    {
        progress_.BatchStarted();
        if (items)
            (target_.*Take)(*items);
        progress_.BatchFinished();
        return !this->StopRequested();
    }

    DbuPendingData HasPendingData(uint32_t windowMs)
    {
        return progress_.Answer(windowMs, this->Queued(), this->Dispatched());
    }

private:
    Target& target_;
    DbuConsumerProgress progress_;
};

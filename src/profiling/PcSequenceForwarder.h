#pragma once
// A PC-sequence consumer that hands every batch to one operation of its target: the flat
// profiler's and the instruction counts' consumers are each one of these.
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
        if (items)
            (target_.*Take)(*items);
        return !this->StopRequested();
    }

private:
    Target& target_;
};

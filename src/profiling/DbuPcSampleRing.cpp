#include "profiling/DbuPcSampleRing.h"

DbuPcSampleRing::DbuPcSampleRing()
{
    Regrow(kInitialSlots);
}

void DbuPcSampleRing::Reset()
{
    uint32_t slots = kInitialSlots;
    while (slots - 1 < kWantedSamples)
        slots *= 2;
    slots_.assign(slots, Dbu::Trace::TraceItem{});
    slots_.shrink_to_fit();
    mask_ = slots - 1;
    head_ = 0;
    tail_ = 0;
}

void DbuPcSampleRing::GrowForWanted()
{
    uint32_t slots = Capacity();
    while (slots - 1 < kWantedSamples)
        slots *= 2;
    if (slots != Capacity())
        Regrow(slots);
}

void DbuPcSampleRing::Regrow(uint32_t slots)
{
    std::vector<Dbu::Trace::TraceItem> grown(slots);
    const uint32_t size = slots_.empty() ? 0 : Size();
    for (uint32_t index = 0; index < size; ++index)
        grown[index] = At(index);
    slots_ = std::move(grown);
    mask_ = slots - 1;
    head_ = 0;
    tail_ = size;
}

void DbuPcSampleRing::Append(const Dbu::Trace::TraceItem& item)
{
    const uint32_t next = (tail_ + 1) & mask_;
    if (next == head_)
        head_ = (head_ + 1) & mask_;
    slots_[tail_] = item;
    tail_ = next;
}

template <typename Past> uint32_t DbuPcSampleRing::FirstWhere(Past past) const
{
    uint32_t low = 0;
    uint32_t high = Size();
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (past(At(middle).time))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

uint32_t DbuPcSampleRing::FirstNotBefore(Dbu::Trace::Timestamp time) const
{
    return FirstWhere([time](Dbu::Trace::Timestamp sample) { return !(sample < time); });
}

uint32_t DbuPcSampleRing::FirstAfter(Dbu::Trace::Timestamp time) const
{
    return FirstWhere([time](Dbu::Trace::Timestamp sample) { return time < sample; });
}

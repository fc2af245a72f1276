#pragma once
// The recent PC samples of sampling profiling, oldest first, so that the profile can be counted
// again for a time range picked on the timeline. A ring of a power-of-two number of slots, one
// always kept free; appending to a full ring drops its oldest sample first. It grows only when
// asked to, so that appending never reallocates while sampling. Not locked: its owner's lock
// guards it.
#include "trace/TraceItem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DbuPcSampleRing
{
public:
    static constexpr uint32_t kInitialSlots = 4;
    // What a reset or a preparation makes room for.
    static constexpr uint32_t kWantedSamples = 1000000;

    DbuPcSampleRing();

    // Empty, with the smallest number of slots that holds kWantedSamples (2^20).
    void Reset();
    // Doubles the slots, keeping the samples, until kWantedSamples fit.
    void GrowForWanted();
    void Append(const Dbu::Trace::TraceItem& item);

    uint32_t Size() const { return (tail_ + Capacity() - head_) & mask_; }
    uint32_t Capacity() const { return static_cast<uint32_t>(slots_.size()); }
    // The sample `index` places after the oldest.
    const Dbu::Trace::TraceItem& At(uint32_t index) const { return slots_[(head_ + index) & mask_]; }
    // The first sample whose time is not before `time`, and the first one after it, as indexes
    // from the oldest (Size() when none); times compare as time stamps do.
    uint32_t FirstNotBefore(Dbu::Trace::Timestamp time) const;
    uint32_t FirstAfter(Dbu::Trace::Timestamp time) const;

private:
    void Regrow(uint32_t slots);
    // The first index from which `past` holds for every sample's time (Size() when none).
    template <typename Past> uint32_t FirstWhere(Past past) const;

    std::vector<Dbu::Trace::TraceItem> slots_;
    uint32_t mask_ = 0;
    uint32_t head_ = 0;
    uint32_t tail_ = 0;
};

#pragma once
// The compact item table of one trace fragment: per item one 32-bit index entry and, for items
// that cannot be told relative to the last code head, a head of one or two words.
//
// Index entry forms:
//   code head      bit 31 = 0, bit 30 = 0, bits 0-28 = word position w: time = base + words[w],
//                  pc = words[w + 1]
//   non-code head  bit 31 = 0, bit 30 = 1, bits 0-28 = w: time = base + words[w]
//   compact        bit 31 = 1, bits 23-30 = distance d (1..255) back to a code head entry,
//                  bits 13-22 = ticks t (0..1022) after that head's time, bits 0-12 = signed pc
//                  offset p from the head's pc; p = 0x0FFF marks a non-code item.
// A head's time is a 32-bit offset from the base time; a head 2^32 ticks or more after the base
// sets bit 29 and takes its offset in two words (low, high), before the pc of a code head.
#include <cstddef>
#include <cstdint>
#include <vector>

class DbuTraceItemTable
{
public:
    // The time every offset counts from; the running time starts there too.
    void SetBaseTime(uint64_t time);
    void Reserve(uint32_t count);
    // Advances the running time by the low 31 bits of `delta` and appends an item at that
    // time: a code item at `pc`, or a non-code item when bit 31 of `delta` is set.
    void Append(uint32_t pc, uint32_t delta);
    void AppendCode(uint32_t pc, uint64_t time);
    void AppendNonCode(uint64_t time);

    int32_t Count() const { return static_cast<int32_t>(index_.size()); }
    // The item's time and, for a code item, its pc; true for a code item.
    bool Read(int32_t item, uint64_t& time, uint32_t& pc) const;
    uint64_t BaseTime() const { return base_; }
    uint64_t RunningTime() const { return running_; }
    size_t WordCount() const { return words_.size(); }
    size_t IndexCount() const { return index_.size(); }

private:
    // The compact entry for an item at `time` (and `pcOffset`), or 0 when it does not fit.
    uint32_t Compact(uint64_t time, int64_t pcOffset) const;
    // Appends a head's time words; answers the entry's wide-time bit.
    uint32_t AppendHeadTime(uint64_t time);
    // Time and pc of the head an index entry names.
    uint64_t HeadTime(uint32_t entry) const;
    uint32_t HeadPc(uint32_t entry) const;

    uint64_t base_ = ~uint64_t{0};
    uint64_t running_ = ~uint64_t{0};
    std::vector<uint32_t> index_;
    std::vector<uint32_t> words_;
    int32_t headEntry_ = -1;
    uint32_t headPc_ = 0;
    uint64_t headTime_ = 0;
};

/*
 * Encodes trace items into the index and word layout that the header describes, and decodes them
 * back. Appending keeps a current code head: its entry, pc and time. An item close enough to that
 * head in entries, ticks and pc becomes one compact index word. Any other item starts a new head,
 * whose time words and pc go to words_. Non-code items can be compact against the code head but
 * never become the head, so every compact distance points back to a code head entry. Read reverses
 * this, stepping back by a compact entry's distance to reach its head.
 */
#include "trace/DbuTraceItemTable.h"

namespace
{

// Bit 31 is set in every compact entry, so a compact entry is never 0, and Compact can use 0 to
// mean that the item does not fit.
constexpr uint32_t kCompact = 0x80000000;
constexpr uint32_t kNonCodeHead = 0x40000000;
constexpr uint32_t kWideTime = 0x20000000;
constexpr uint32_t kWordMask = 0x1FFFFFFF;
constexpr uint32_t kDistanceShift = 23;
constexpr uint32_t kTimeShift = 13;
constexpr uint32_t kPcMask = 0x1FFF;
// As a 13-bit field, 0x0FFF is +4095, one above kMaxPcOffset, so no code offset that passes the
// range check can take the non-code marker's value.
constexpr uint32_t kNonCodePc = 0x0FFF;
constexpr int64_t kMaxDistance = 255;
constexpr uint64_t kMaxTicks = 1022;
constexpr int64_t kMinPcOffset = -4096;
constexpr int64_t kMaxPcOffset = 4094;

} // namespace

void DbuTraceItemTable::SetBaseTime(uint64_t time)
{
    base_ = time;
    running_ = time;
}

void DbuTraceItemTable::Reserve(uint32_t count)
{
    index_.reserve(count);
}

void DbuTraceItemTable::Append(uint32_t pc, uint32_t delta)
{
    // base_ and running_ start at all ones, so SetBaseTime is expected before the first Append.
    running_ += delta & 0x7FFFFFFF;
    if (delta & 0x80000000)
        AppendNonCode(running_);
    else
        AppendCode(pc, running_);
}

uint32_t DbuTraceItemTable::Compact(uint64_t time, int64_t pcOffset) const
{
    if (headEntry_ < 0)
        return 0;
    // Example: a head at entry 10 with time 1000 and pc 0x8000, and an item at entry 12 with time
    // 1005 and pc 0x7FF0, give d = 2, t = 5 and p = -16 (0x1FF0), so the entry is 0x8100BFF0.
    const int64_t distance = static_cast<int64_t>(index_.size()) - headEntry_;
    // The whole difference, not only its low word: a time 2^32 ticks on must not read as the
    // head's.
    if (distance < 1 || distance > kMaxDistance || time < headTime_ || time - headTime_ > kMaxTicks)
        return 0;
    return kCompact | static_cast<uint32_t>(distance) << kDistanceShift |
           static_cast<uint32_t>(time - headTime_) << kTimeShift |
           (static_cast<uint32_t>(pcOffset) & kPcMask);
}

void DbuTraceItemTable::AppendCode(uint32_t pc, uint64_t time)
{
    const int64_t pcOffset = int64_t{pc} - int64_t{headPc_};
    if (pcOffset >= kMinPcOffset && pcOffset <= kMaxPcOffset)
        if (const uint32_t entry = Compact(time, pcOffset))
        {
            index_.push_back(entry);
            return;
        }
    // The word position shares the entry with the flag bits, so words_ must stay below 2^29 words.
    headEntry_ = static_cast<int32_t>(index_.size());
    headPc_ = pc;
    headTime_ = time;
    const uint32_t position = static_cast<uint32_t>(words_.size());
    index_.push_back(position | AppendHeadTime(time));
    words_.push_back(pc);
}

uint32_t DbuTraceItemTable::AppendHeadTime(uint64_t time)
{
    const uint64_t offset = time - base_;
    words_.push_back(static_cast<uint32_t>(offset));
    if (offset <= UINT32_MAX)
        return 0;
    words_.push_back(static_cast<uint32_t>(offset >> 32));
    return kWideTime;
}

uint64_t DbuTraceItemTable::HeadTime(uint32_t entry) const
{
    const uint32_t word = entry & kWordMask;
    uint64_t offset = words_[word];
    if (entry & kWideTime)
        offset |= uint64_t{words_[word + 1]} << 32;
    return base_ + offset;
}

uint32_t DbuTraceItemTable::HeadPc(uint32_t entry) const
{
    return words_[(entry & kWordMask) + ((entry & kWideTime) ? 2 : 1)];
}

void DbuTraceItemTable::AppendNonCode(uint64_t time)
{
    if (const uint32_t entry = Compact(time, kNonCodePc))
    {
        index_.push_back(entry);
        return;
    }
    // A non-code head leaves headEntry_, headPc_ and headTime_ unchanged, so the compact items
    // after it still count from the last code head.
    const uint32_t position = static_cast<uint32_t>(words_.size());
    index_.push_back(position | kNonCodeHead | AppendHeadTime(time));
}

bool DbuTraceItemTable::Read(int32_t item, uint64_t& time, uint32_t& pc) const
{
    const uint32_t entry = index_[static_cast<size_t>(item)];
    if ((entry & kCompact) == 0)
    {
        time = HeadTime(entry);
        if (entry & kNonCodeHead)
            return false;
        pc = HeadPc(entry);
        return true;
    }
    const uint32_t distance = (entry >> kDistanceShift) & 0xFF;
    const uint32_t head = index_[static_cast<size_t>(item) - distance];
    time = HeadTime(head) + ((entry >> kTimeShift) & 0x3FF);
    const uint32_t pcField = entry & kPcMask;
    if (pcField == kNonCodePc)
        return false;
    // The field is a 13-bit two's-complement offset.
    const int32_t offset = static_cast<int32_t>(pcField << 19) >> 19;
    // In the example, 0x1FF0 shifted up by 19 and back down gives -16, so head pc 0x8000 reads
    // back as 0x7FF0.
    pc = HeadPc(head) + static_cast<uint32_t>(offset);
    return true;
}

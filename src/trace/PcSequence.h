#pragma once
// A batch of trace items in the order they were produced, oldest first. Batches that travel
// between threads are shared: one batch reaches every consumer by reference, never by copy.
// A sequence either owns its storage or describes items in storage of its caller.
#include "trace/TraceItem.h"

#include <cstdint>
#include <memory>

namespace Dbu::Trace
{

class PcSequence
{
public:
    // Requests above this many items fail with std::bad_alloc.
    static constexpr uint32_t kMaxItems = 0x0FFFFFFF;

    PcSequence() = default;
    PcSequence(const PcSequence& other);
    PcSequence& operator=(const PcSequence& other);
    // A sequence of exactly `count` items copied from `items`.
    PcSequence(const TraceItem* items, uint32_t count);
    ~PcSequence();

    PcSequence& Assign(const TraceItem* items, uint32_t count);
    // Describes `count` items in caller storage of room for `capacity` items (0: `count`); the
    // sequence neither frees that storage nor keeps it once it has to grow.
    void View(uint32_t count, TraceItem* storage, uint32_t capacity = 0);
    // Room for at least `n` items, keeping the used ones.
    void Reserve(uint32_t n);
    // Grows by doubling (at least 16 items) when full.
    void PushBack(uint32_t pc, Timestamp time, uint32_t flags);
    // Removes the items [first, last).
    void EraseRange(uint32_t first, uint32_t last);
    // Releases owned storage; the sequence is empty afterwards.
    void Free();

    uint32_t Size() const { return static_cast<uint32_t>(end_ - first_); }
    uint32_t Capacity() const { return static_cast<uint32_t>(capacityEnd_ - first_); }
    bool Empty() const { return end_ == first_; }
    bool OwnsStorage() const { return ownsStorage_; }
    const TraceItem* begin() const { return first_; }
    const TraceItem* end() const { return end_; }
    const TraceItem& operator[](uint32_t index) const { return first_[index]; }

private:
    void Grow(uint32_t capacity);

    TraceItem* first_ = nullptr;
    TraceItem* end_ = nullptr;
    TraceItem* capacityEnd_ = nullptr;
    bool ownsStorage_ = false;
};

using PcSequencePtr = std::shared_ptr<PcSequence>;

// A new empty batch, allocated together with its shared count.
inline PcSequencePtr MakePcSequence()
{
    return std::make_shared<PcSequence>();
}

// One PC sample as the SWO decoder records it.
struct PcSampleRecord
{
    uint64_t time = 0; // a packed Timestamp
    uint32_t pc = 0;
    uint32_t unused = 0;
};

// Publishes a run of PC samples to the consumers of the PC-sequence distributor. The function
// owns the samples from the call on, whatever the count. A batch is built only while a
// consumer is attached; the call waits while the distributor holds 3 undelivered batches.
void PublishPcSamples(std::unique_ptr<PcSampleRecord[]> samples, int32_t count);

} // namespace Dbu::Trace

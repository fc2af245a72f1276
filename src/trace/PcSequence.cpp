/*
 * Manages a PcSequence's item array. Grow allocates owned arrays and Free releases them, while
 * View points the sequence at caller storage that Free leaves alone. Every growth goes through
 * Grow, which copies the used items into a new owned array, so once a sequence has grown it owns
 * its storage.
 */
#include "trace/PcSequence.h"

#include <algorithm>
#include <new>

namespace Dbu::Trace
{

PcSequence::PcSequence(const PcSequence& other)
{
    // A copy gets an owned array of the source's capacity, even when the source is a view; a
    // source with no capacity leaves this one null.
    if (other.Capacity() == 0)
        return;
    Grow(other.Capacity());
    end_ = std::copy(other.first_, other.end_, first_);
}

PcSequence& PcSequence::operator=(const PcSequence& other)
{
    if (this != &other)
        Assign(other.first_, other.Size());
    return *this;
}

PcSequence::PcSequence(const TraceItem* items, uint32_t count)
{
    Assign(items, count);
}

PcSequence::~PcSequence()
{
    Free();
}

PcSequence& PcSequence::Assign(const TraceItem* items, uint32_t count)
{
    Free();
    if (count == 0)
        return *this;
    Grow(count);
    end_ = std::copy(items, items + count, first_);
    return *this;
}

void PcSequence::View(uint32_t count, TraceItem* storage, uint32_t capacity)
{
    Free();
    first_ = storage;
    end_ = storage + count;
    // A capacity of 0, or one below count, means room for exactly count: View(5, buf, 3) gives
    // capacity 5.
    capacityEnd_ = storage + (capacity == 0 ? count : std::max(capacity, count));
}

void PcSequence::Reserve(uint32_t n)
{
    if (n > Capacity())
        Grow(n);
}

void PcSequence::PushBack(uint32_t pc, Timestamp time, uint32_t flags)
{
    if (end_ == capacityEnd_)
        Grow(std::max<uint32_t>(2 * Size(), 16));
    end_->flags = flags;
    end_->pc = pc;
    end_->time = time;
    ++end_;
}

void PcSequence::EraseRange(uint32_t first, uint32_t last)
{
    last = std::min(last, Size());
    if (first >= last)
        return;
    // The items after last slide down over the removed range, and the capacity is kept.
    end_ = std::copy(first_ + last, end_, first_ + first);
}

void PcSequence::Free()
{
    if (ownsStorage_)
        delete[] first_;
    first_ = end_ = capacityEnd_ = nullptr;
    ownsStorage_ = false;
}

void PcSequence::Grow(uint32_t capacity)
{
    if (capacity > kMaxItems)
        throw std::bad_alloc();
    TraceItem* grown = new TraceItem[capacity];
    const uint32_t used = Size();
    std::copy(first_, end_, grown);
    if (ownsStorage_)
        delete[] first_;
    first_ = grown;
    end_ = grown + used;
    capacityEnd_ = grown + capacity;
    ownsStorage_ = true;
}

} // namespace Dbu::Trace

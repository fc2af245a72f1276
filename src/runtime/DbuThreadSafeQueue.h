#pragma once
// The blocking first-in, first-out queue between the driver's producers and its worker threads:
// a growable ring (4 slots at first, one always free, doubling when full) under one mutex, an
// optional bound, one-shot cancellation and hooks that run under the queue's lock.
#include "runtime/GeThread.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T> class DbuThreadSafeQueue
{
public:
    DbuThreadSafeQueue() : slots(initialCapacity) {}
    // Wakes nobody: owners cancel the queue and join its users first.
    virtual ~DbuThreadSafeQueue() = default;
    DbuThreadSafeQueue(const DbuThreadSafeQueue&) = delete;
    DbuThreadSafeQueue& operator=(const DbuThreadSafeQueue&) = delete;

    // 0 is unbounded. Set once by the owner, before the queue is used.
    void SetBound(uint32_t maxElements) { bound = maxElements; }

    // Stores a copy at the tail, waiting while a bounded queue is full. Answers false, storing
    // nothing, when the wait was cancelled.
    bool Push(const T& element) { return PushElement(element); }
    // The same, taking the element over (an element that owns what it carries).
    bool Push(T&& element) { return PushElement(std::move(element)); }

    // Takes the oldest element if there is one; never blocks and ignores cancellation.
    bool TryPop(T& element)
    {
        GeThread::Lock lock(mutex);
        if (head == tail)
            return false;
        TakeHead(element);
        return true;
    }

    // Takes the oldest element, waiting for one. Answers false when popping is cancelled; a
    // cancellation wins over elements that arrived during the same wait.
    bool WaitPop(T& element)
    {
        GeThread::Lock lock(mutex);
        if (popCancel)
        {
            popCancel = false;
            return false;
        }
        // Every popper waiting when Cancel comes is refused, not only the first to wake:
        // the others would otherwise wait on for an element that may never come.
        const uint64_t generation = popCancelGeneration;
        ++poppersWaiting;
        for (;;)
        {
            if (head != tail)
            {
                --poppersWaiting;
                TakeHead(element);
                return true;
            }
            itemAvailable.Wait(lock);
            if (popCancelGeneration != generation)
                break;
        }
        --poppersWaiting;
        return false;
    }

    // Optionally empties the queue, then cancels the current waits of poppers and pushers;
    // when no popper waits, the next WaitPop is cancelled instead.
    void Cancel(bool clear)
    {
        GeThread::Lock lock(mutex);
        if (clear)
            ClearLocked();
        if (poppersWaiting != 0)
        {
            ++popCancelGeneration;
            itemAvailable.NotifyAll();
        }
        else
            popCancel = true;
        if (pushersWaiting != 0)
        {
            ++pushCancelGeneration;
            roomAvailable.NotifyAll();
        }
    }

    // Empties the queue and restores the 4-slot ring; pushers waiting for room may go on.
    // Answers how many elements it dropped.
    uint32_t Clear()
    {
        GeThread::Lock lock(mutex);
        const uint32_t dropped = CountLocked();
        ClearLocked();
        if (pushersWaiting != 0)
            roomAvailable.NotifyAll();
        return dropped;
    }

    uint32_t Size()
    {
        GeThread::Lock lock(mutex);
        return CountLocked();
    }

    uint32_t Capacity()
    {
        GeThread::Lock lock(mutex);
        return capacity;
    }

    // Pushers blocked on a full bounded queue right now.
    uint32_t PushersWaiting()
    {
        GeThread::Lock lock(mutex);
        return pushersWaiting;
    }

    bool PopperWaiting()
    {
        GeThread::Lock lock(mutex);
        return poppersWaiting != 0;
    }

    // Poppers blocked on an empty queue right now.
    uint32_t PoppersWaiting()
    {
        GeThread::Lock lock(mutex);
        return poppersWaiting;
    }

protected:
    // Called under the queue's lock; a hook must not call back into the queue.
    virtual void OnPush(const T&) {}
    virtual void OnPop(T&) {}
    virtual void OnClear() {}

private:
    static constexpr uint32_t initialCapacity = 4;

    template <typename U> bool PushElement(U&& element)
    {
        GeThread::Lock lock(mutex);
        if (bound != 0 && CountLocked() >= bound)
        {
            // Only a Cancel issued while this push waits may refuse it; a cancel that came
            // before it started waiting is none of its business.
            const uint64_t generation = pushCancelGeneration;
            ++pushersWaiting;
            while (CountLocked() >= bound)
            {
                roomAvailable.Wait(lock);
                if (pushCancelGeneration != generation)
                {
                    --pushersWaiting;
                    return false;
                }
            }
            --pushersWaiting;
        }
        StoreAtTail(std::forward<U>(element));
        OnPush(slots[Wrap(tail + capacity - 1)]);
        // Only a popper that waits needs waking; the flag is kept under this same lock.
        if (poppersWaiting != 0)
            itemAvailable.NotifyAll();
        return true;
    }

    // The capacity is always a power of two (4, doubled), so wrapping is a mask, not a division.
    uint32_t Wrap(uint32_t index) const { return index & (capacity - 1); }
    uint32_t CountLocked() const { return Wrap(tail + capacity - head); }

    template <typename U> void StoreAtTail(U&& element)
    {
        const uint32_t count = CountLocked();
        uint32_t freeSlots = capacity - count - 1;
        uint32_t newCapacity = capacity;
        while (freeSlots < 1)
        {
            freeSlots += newCapacity;
            newCapacity *= 2;
        }
        if (newCapacity != capacity)
            Grow(newCapacity);
        slots[tail] = std::forward<U>(element);
        tail = Wrap(tail + 1);
    }

    // Keeps the order: a wrapped ring keeps its front part in place and moves the part from
    // head to the old end to the end of the new array.
    void Grow(uint32_t newCapacity)
    {
        std::vector<T> grown(newCapacity);
        const uint32_t growth = newCapacity - capacity;
        if (head <= tail)
        {
            for (uint32_t index = head; index < tail; ++index)
                grown[index] = std::move(slots[index]);
        }
        else
        {
            for (uint32_t index = 0; index < tail; ++index)
                grown[index] = std::move(slots[index]);
            for (uint32_t index = head; index < capacity; ++index)
                grown[index + growth] = std::move(slots[index]);
            head += growth;
        }
        slots.swap(grown);
        capacity = newCapacity;
    }

    void TakeHead(T& element)
    {
        element = std::move(slots[head]);
        // Drop what the slot still holds (a reference, a buffer); plain values need no reset.
        if constexpr (!std::is_trivially_destructible_v<T>)
            slots[head] = T();
        head = Wrap(head + 1);
        OnPop(element);
        // Each pop frees one slot, so each wakes one pusher. Waking one only when the count
        // leaves the bound would strand the others when two pops come before the first
        // woken pusher runs.
        if (bound != 0 && pushersWaiting != 0)
            roomAvailable.NotifyOne();
    }

    void ClearLocked()
    {
        std::vector<T>(initialCapacity).swap(slots);
        capacity = initialCapacity;
        head = 0;
        tail = 0;
        OnClear();
    }

    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t capacity = initialCapacity;
    std::vector<T> slots;
    GeThread::Mutex mutex;
    GeThread::Condition itemAvailable;
    GeThread::Condition roomAvailable;
    uint32_t bound = 0;
    bool popCancel = false; // for the next WaitPop: nobody waited when Cancel came
    // Counts, not flags: with several poppers or pushers, one leaving must not hide the others.
    uint32_t poppersWaiting = 0;
    uint32_t pushersWaiting = 0;
    uint64_t popCancelGeneration = 0;
    uint64_t pushCancelGeneration = 0;
};

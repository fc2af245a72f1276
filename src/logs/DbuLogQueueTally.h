#pragma once
// The fragments a log keeper's producers handed it and those its updater is done with (converted
// or dropped), counted from the keeper's start. Every tally sits in one process-wide list while it
// lives, so that a waiter can take what each keeper had been handed at a moment and wait until the
// keeper is done with that much, while producers go on handing it more (the updater finishes
// fragments in the order they came).
#include <atomic>
#include <cstdint>
#include <functional>

class DbuLogQueueTally
{
public:
    DbuLogQueueTally();
    ~DbuLogQueueTally();
    DbuLogQueueTally(const DbuLogQueueTally&) = delete;
    DbuLogQueueTally& operator=(const DbuLogQueueTally&) = delete;

    void CountHanded() { handed_.fetch_add(1); }
    void CountDone() { done_.fetch_add(1); }

    // Each live tally under a number of its own (never given twice in a process), with its counts;
    // under the list's lock, so no tally goes meanwhile.
    using Visit = std::function<void(uint64_t number, uint64_t handed, uint64_t done)>;
    static void ForEach(const Visit& visit);

private:
    const uint64_t number_;
    std::atomic<uint64_t> handed_{0};
    std::atomic<uint64_t> done_{0};
};

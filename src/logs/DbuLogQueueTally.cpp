/*
 * Keeps a process-wide registry of live queue tallies, so ForEach can report each one's number and
 * its handed and done counts under one lock. A tally joins on construction, numbered from a shared
 * counter starting at 1, and leaves on destruction; once the registry is destroyed at exit, all
 * three skip it.
 */
#include "logs/DbuLogQueueTally.h"

#include <mutex>
#include <vector>

namespace
{

// Set once the list is gone at the process's (or the library's) end, for a tally that outlives it.
constinit std::atomic<bool> tallyListGone{false};

struct TallyList
{
    // Raised so that tallies destroyed after the list skip it rather than lock a destroyed mutex.
    ~TallyList() { tallyListGone = true; }
    std::mutex mutex;
    std::vector<const DbuLogQueueTally*> tallies;
};

TallyList& Tallies()
{
    static TallyList list;
    return list;
}

std::atomic<uint64_t> nextTallyNumber{1};

} // namespace

DbuLogQueueTally::DbuLogQueueTally() : number_(nextTallyNumber.fetch_add(1))
{
    if (tallyListGone)
        return;
    TallyList& list = Tallies();
    std::lock_guard lock(list.mutex);
    list.tallies.push_back(this);
}

DbuLogQueueTally::~DbuLogQueueTally()
{
    if (tallyListGone)
        return;
    TallyList& list = Tallies();
    std::lock_guard lock(list.mutex);
    std::erase(list.tallies, this);
}

void DbuLogQueueTally::ForEach(const Visit& visit)
{
    if (tallyListGone)
        return;
    TallyList& list = Tallies();
    std::lock_guard lock(list.mutex);
    for (const DbuLogQueueTally* tally : list.tallies)
        visit(tally->number_, tally->handed_.load(), tally->done_.load());
}

/*
 * Build keeps the ranges as given and a running maximum of their ends, which FirstEndingAbove
 * searches. For each 64 KiB page it also keeps either a single guess or the offset of 1024 block
 * guesses. Each guess is the first range ending above the start of its page or block, and Find
 * walks forward from it.
 */
#include "profiling/DbuPcRangeIndex.h"

#include <algorithm>

void DbuPcRangeIndex::Build(std::vector<Bounds> ranges)
{
    // Clear empties endsSoFar_, which the loop below appends to.
    Clear();
    bounds_ = std::move(ranges);
    uint32_t largestEnd = 0;
    for (const Bounds& range : bounds_)
    {
        largestEnd = std::max(largestEnd, range.end);
        endsSoFar_.push_back(largestEnd);
    }
    // Only PCs from the lowest start up to the largest end can lie in a range.
    if (bounds_.empty() || largestEnd <= bounds_.front().start)
        return;
    firstPage_ = bounds_.front().start >> kPageShift;
    const uint32_t lastPage = (largestEnd - 1) >> kPageShift;

    std::vector<uint32_t> boundsInPage(lastPage - firstPage_ + 1);
    for (const Bounds& range : bounds_)
        for (const uint32_t bound : {range.start, range.end})
            if (const uint32_t page = bound >> kPageShift; page >= firstPage_ && page <= lastPage)
                ++boundsInPage[page - firstPage_];

    pages_.reserve(boundsInPage.size());
    for (uint32_t page = 0; page < boundsInPage.size(); ++page)
    {
        const uint32_t pageStart = (firstPage_ + page) << kPageShift;
        if (boundsInPage[page] <= kBoundsForWholePageGuess)
        {
            // Example: with ranges [0x1000,0x1100) and [0x20000,0x20010), page 1 holds no bounds
            // and its guess is 1. Find(0x15000) stops at range 1 below its start and answers
            // kOutside.
            pages_.push_back(kWholePage | FirstEndingAbove(pageStart));
            continue;
        }
        pages_.push_back(static_cast<uint32_t>(blocks_.size()));
        for (uint32_t block = 0; block < kBlocksPerPage; ++block)
            blocks_.push_back(FirstEndingAbove(pageStart + (block << kBlockShift)));
    }
}

void DbuPcRangeIndex::Clear()
{
    bounds_.clear();
    endsSoFar_.clear();
    firstPage_ = 0;
    pages_.clear();
    blocks_.clear();
}

uint32_t DbuPcRangeIndex::FirstEndingAbove(uint32_t address) const
{
    return static_cast<uint32_t>(std::upper_bound(endsSoFar_.begin(), endsSoFar_.end(), address) -
                                 endsSoFar_.begin());
}

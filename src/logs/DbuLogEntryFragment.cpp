/*
 * Copies the heads and the words into one block, heads first, so Words() begins right after the
 * last head and the first retained head starts at index 0.
 */
#include "logs/DbuLogEntryFragment.h"

#include <algorithm>

DbuLogEntryFragment::DbuLogEntryFragment(uint64_t firstSequence, uint64_t baseTicks, const uint32_t* heads,
                                         uint32_t headCount, const uint32_t* words, uint32_t wordCount)
    : closedFirstSequence_(firstSequence), baseTicks_(baseTicks), headCount_(headCount),
      wordCount_(wordCount),
      storage_(std::make_unique_for_overwrite<uint32_t[]>(size_t{headCount} + wordCount))
{
    // Both copies together fill the uninitialised block exactly, and its size is summed in size_t.
    std::copy_n(heads, headCount, storage_.get());
    std::copy_n(words, wordCount, storage_.get() + headCount);
}

#pragma once
// A closed fragment of a log's entries: the head words of its entries, oldest first, and the
// words they point into, in one block. Dropping entries from its front only moves the first
// retained head; the words stay where they are.
#include <cstdint>
#include <memory>

class DbuLogEntryFragment
{
public:
    // Copies `headCount` head words and `wordCount` words.
    DbuLogEntryFragment(uint64_t firstSequence, uint64_t baseTicks, const uint32_t* heads, uint32_t headCount,
                        const uint32_t* words, uint32_t wordCount);

    // The sequence number the fragment started with when it was closed; it stays its key.
    uint64_t ClosedFirstSequence() const { return closedFirstSequence_; }
    // The sequence number of its oldest retained entry.
    uint64_t FirstSequence() const { return closedFirstSequence_ + firstHead_; }
    uint64_t BaseTicks() const { return baseTicks_; }
    uint32_t EntryCount() const { return headCount_ - firstHead_; }

    // Head word of the retained entry `k` (0: the oldest retained).
    uint32_t& Head(uint32_t k) { return storage_[firstHead_ + k]; }
    uint32_t Head(uint32_t k) const { return storage_[firstHead_ + k]; }
    // The retained head words, oldest first.
    const uint32_t* Heads() const { return storage_.get() + firstHead_; }
    const uint32_t* Words() const { return storage_.get() + headCount_; }
    uint32_t WordCount() const { return wordCount_; }

    // Drops `count` entries from the front; fewer than EntryCount().
    void DropFront(uint32_t count) { firstHead_ += count; }

private:
    uint64_t closedFirstSequence_;
    uint64_t baseTicks_;
    uint32_t headCount_;
    uint32_t wordCount_;
    uint32_t firstHead_ = 0;
    std::unique_ptr<uint32_t[]> storage_; // head words, then the words
};

#pragma once
// How often each code address executed, from trace or from PC sampling: the store behind the
// coverage channel (a byte per address: executed or not) and the instruction-profiling channel
// (a 32-bit count per address). Counts live in pages of 0x10000 addresses, made as counting
// reaches them; a count stays at its limit once there (0xFFFFFFFF, the largest the channel can
// carry, unless a store is made with a smaller one).
//
// Counting runs on the consumers' workers and the trace hook's thread, reads and clears on the
// host's entry threads: every operation holds the store's lock.
//
// A sequence's PCs are 32-bit and come in any order: each aligned 64 KiB block of that space
// remembers the counts of the one page that covers it whole, so that a PC costs a table read and
// its count's cache line, which is fetched a few PCs ahead. Blocks that another page also
// touches, or none covers whole, take the pages' search as single counts do.
#include "trace/PcSequence.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class DbuInstrCountStore
{
public:
    static constexpr uint64_t kPageSize = 0x10000;
    // GetCounts at this address answers the largest count in its first element.
    static constexpr uint64_t kMaximumAddress = ~uint64_t{0};
    static constexpr uint32_t kCountLimit = 0xFFFFFFFF;

    explicit DbuInstrCountStore(uint32_t countLimit = kCountLimit) : countLimit_(countLimit) {}

    // The zone the channels read (the driver core's is 0), and the first page [0, 0x10000).
    void Setup(uint32_t zone);
    uint32_t Zone();
    // The page [start, end), every count 0, replacing a page of that end; it becomes current.
    // Refused (false) when it would be empty.
    bool MakePage(uint64_t start, uint64_t end);
    // Counts one execution at the address; answers its new count.
    uint32_t CountOne(uint64_t address);
    // Counts the PC of every item that has a valid PC and is code (neither flag 0x2 nor 0x8):
    // a marker's PC field says nothing was executed there.
    void CountSequence(const Dbu::Trace::PcSequence& items);
    // `count` counts for the addresses from `address` on, 0 where no page holds one; answers 0.
    int32_t GetCounts(uint64_t address, uint64_t count, uint32_t* out);
    // `count` bytes from `address` on: 1 where the count is not 0, else 0; answers 0.
    int32_t GetFlags(uint64_t address, uint64_t count, uint8_t* out);
    // Every count and the maximum back to 0; the pages stay.
    void Clear();
    uint32_t Maximum();
    uint32_t CountLimit() const { return countLimit_; }

private:
    struct Page
    {
        uint64_t start = 0;
        uint64_t last = 0; // the page's last address: a page at the top of the space has no end
        std::vector<uint32_t> counts;
    };

    Page& PageFor(uint64_t address);
    uint32_t CountLocked(uint64_t address);
    // After a count in the 32-bit block: what it remembers, once it is known.
    void LearnBlock(uint32_t block);
    // The one page of a block that remembers one.
    Page& PageOfBlock(uint32_t block);
    // Visits [address, address + count) as runs: `page` (null where no page lies) from `offset`
    // for `length` addresses, the output position given as `done`.
    template <typename Visit> void WalkRuns(uint64_t address, uint64_t count, Visit visit);

    const uint32_t countLimit_;
    std::mutex mutex_;
    uint32_t zone_ = 0;
    // Keyed by the page's last address.
    std::map<uint64_t, Page> pages_;
    Page* current_ = nullptr;
    uint32_t maximum_ = 0;
    // Per 64 KiB block of the 32-bit space (512 KiB, made at the first sequence): the counts of
    // the page that alone covers it, null while not yet known, kSharedBlock where the search
    // decides.
    std::vector<uint32_t*> blockCounts_;
};

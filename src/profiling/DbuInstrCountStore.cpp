/*
 * Keeps a count per address, stopping at the limit, in pages held in a map keyed by each page's
 * last address, so lower_bound on an address finds the only page that can hold it. Single counts
 * go through PageFor, which tries the current page, then the map, and otherwise makes an aligned
 * 64 KiB page. CountSequence adds a table from each 64 KiB block of the 32-bit PC space to the
 * counts of the one page covering it. A block's entry is learnt at its first slow count and
 * dropped whenever MakePage changes the pages. Reads walk the asked range as runs of page counts
 * and gaps.
 */
#include "profiling/DbuInstrCountStore.h"

#include <algorithm>
#include <cstring>

namespace
{
// Items with either flag carry no executed PC and are skipped.
constexpr uint32_t kCountNoPc = Dbu::Trace::ItemFlag::NotExecuted | Dbu::Trace::ItemFlag::NoCallDecoding;
constexpr uint32_t kCountBlockShift = 16;
// 65536 blocks of 64 KiB cover every 32-bit PC, so `pc >> 16` always indexes the table.
constexpr uint32_t kCountBlocks = 1u << (32 - kCountBlockShift);
constexpr uint32_t kCountNoBlock = ~uint32_t{0};
// How many PCs ahead a count's cache line is fetched: enough to hide a miss to the last level.
constexpr size_t kCountFetchAhead = 16;
// What a block holds where it remembers no page of its own.
uint32_t countSharedBlockMark = 0;
// Only its address matters: it is a marker distinct from null and from every page's counts, and is
// never read or written through.
uint32_t* const kSharedBlock = &countSharedBlockMark;
} // namespace

void DbuInstrCountStore::Setup(uint32_t zone)
{
    {
        std::lock_guard lock(mutex_);
        zone_ = zone;
    }
    // MakePage takes the lock itself, so the scope above must already have released it; std::mutex
    // is not recursive.
    MakePage(0, kPageSize);
}

uint32_t DbuInstrCountStore::Zone()
{
    std::lock_guard lock(mutex_);
    return zone_;
}

bool DbuInstrCountStore::MakePage(uint64_t start, uint64_t end)
{
    if (end <= start)
        return false;
    std::lock_guard lock(mutex_);
    // A page with the same end is reused and its counts start over; for example, [0x1000, 0x2000)
    // is keyed 0x1FFF.
    Page& page = pages_[end - 1];
    page.start = start;
    page.last = end - 1;
    page.counts.assign(end - start, 0);
    current_ = &page;
    // Any page a block remembered may now be replaced or overlapped.
    std::fill(blockCounts_.begin(), blockCounts_.end(), nullptr);
    return true;
}

DbuInstrCountStore::Page& DbuInstrCountStore::PageFor(uint64_t address)
{
    if (current_ && address >= current_->start && address <= current_->last)
        return *current_;
    // The first page whose last address is at or above the address is the only candidate; it holds
    // the address when it starts at or below it.
    const auto found = pages_.lower_bound(address);
    if (found != pages_.end() && address >= found->second.start)
    {
        current_ = &found->second;
        return *current_;
    }
    // With no page holding it, an aligned page is made: address 0x12345 gets [0x10000, 0x1FFFF].
    const uint64_t start = address & ~(kPageSize - 1);
    Page& page = pages_[start + (kPageSize - 1)];
    page.start = start;
    page.last = start + (kPageSize - 1);
    page.counts.assign(kPageSize, 0);
    current_ = &page;
    return page;
}

uint32_t DbuInstrCountStore::CountLocked(uint64_t address)
{
    Page& page = PageFor(address);
    uint32_t& count = page.counts[address - page.start];
    if (count < countLimit_)
        ++count;
    maximum_ = std::max(maximum_, count);
    return count;
}

uint32_t DbuInstrCountStore::CountOne(uint64_t address)
{
    std::lock_guard lock(mutex_);
    return CountLocked(address);
}

void DbuInstrCountStore::CountSequence(const Dbu::Trace::PcSequence& items)
{
    std::lock_guard lock(mutex_);
    if (blockCounts_.empty())
        blockCounts_.assign(kCountBlocks, nullptr);
    const Dbu::Trace::TraceItem* const first = items.begin();
    const size_t size = items.Size();
    // The limit and the maximum are held in locals in the loop and exchanged with maximum_ around
    // each slow count.
    const uint32_t limit = countLimit_;
    uint32_t maximum = maximum_;
    // The block of the last count made here: its page becomes current, as a search would have
    // made it, before any search and at the end.
    uint32_t lastBlock = kCountNoBlock;
    for (size_t index = 0; index < size; ++index)
    {
        if (index + kCountFetchAhead < size)
        {
            // The prefetch reads only the table, so it runs for items that are skipped too;
            // unknown and shared blocks are not fetched.
            const uint32_t ahead = first[index + kCountFetchAhead].pc;
            if (const uint32_t* counts = blockCounts_[ahead >> kCountBlockShift];
                counts != nullptr && counts != kSharedBlock)
                __builtin_prefetch(counts + (ahead & (kPageSize - 1)), 1);
        }
        const Dbu::Trace::TraceItem& item = first[index];
        if (item.flags & kCountNoPc)
            continue;
        const uint32_t block = item.pc >> kCountBlockShift;
        uint32_t* const counts = blockCounts_[block];
        if (counts == nullptr || counts == kSharedBlock)
        {
            if (lastBlock != kCountNoBlock)
                current_ = &PageOfBlock(lastBlock);
            lastBlock = kCountNoBlock;
            // CountLocked compares against maximum_, so the local maximum goes in first and is
            // read back after.
            maximum_ = maximum;
            CountLocked(item.pc);
            maximum = maximum_;
            // A shared block stays shared; only an unknown one is learnt, after CountLocked has
            // found or made its page.
            if (counts == nullptr)
                LearnBlock(block);
            continue;
        }
        // The block's pointer already points at the count of the block's first address, so the low
        // 16 bits of the PC are the offset.
        uint32_t& count = counts[item.pc & (kPageSize - 1)];
        if (count < limit)
            ++count;
        maximum = std::max(maximum, count);
        lastBlock = block;
    }
    maximum_ = maximum;
    if (lastBlock != kCountNoBlock)
        current_ = &PageOfBlock(lastBlock);
}

void DbuInstrCountStore::LearnBlock(uint32_t block)
{
    const uint64_t first = uint64_t{block} << kCountBlockShift;
    const uint64_t last = first + (kPageSize - 1);
    Page* only = nullptr;
    size_t touching = 0;
    // Every page whose last address is at or above the block's first address is checked; those
    // starting by the block's last address touch it.
    for (auto at = pages_.lower_bound(first); at != pages_.end(); ++at)
        if (at->second.start <= last)
        {
            only = &at->second;
            ++touching;
        }
    // Example: a page [0x10000, 0x30000) alone covers blocks 1 and 2, and block 2 points at its
    // counts from offset 0x10000. A block touched by two pages, or by one page that leaves part of
    // it uncovered, becomes shared.
    blockCounts_[block] = touching == 1 && only->start <= first && only->last >= last
                              ? only->counts.data() + (first - only->start)
                              : kSharedBlock;
}

DbuInstrCountStore::Page& DbuInstrCountStore::PageOfBlock(uint32_t block)
{
    // A page ending earlier may lie past the block, inside the one that covers it.
    const uint64_t first = uint64_t{block} << kCountBlockShift;
    auto at = pages_.lower_bound(first);
    // Called only for a block that remembers counts, so a page starting at or below the block's
    // first address is reached before the map ends.
    while (at->second.start > first)
        ++at;
    return at->second;
}

template <typename Visit> void DbuInstrCountStore::WalkRuns(uint64_t address, uint64_t count, Visit visit)
{
    uint64_t done = 0;
    while (done < count)
    {
        const uint64_t remaining = count - done;
        // This is the first page ending at or above the address; any addresses before its start
        // form a gap.
        const auto found = pages_.lower_bound(address);
        if (found == pages_.end())
        {
            // Past the last page, the rest is one gap.
            visit(nullptr, 0, remaining, done);
            return;
        }
        const Page& page = found->second;
        uint64_t length = 0;
        if (address >= page.start)
        {
            length = std::min(page.last - address + 1, remaining);
            visit(&page, address - page.start, length, done);
        }
        else
        {
            length = std::min(page.start - address, remaining);
            visit(nullptr, 0, length, done);
        }
        done += length;
        // Addresses past the top of the space hold nothing.
        if (length > kMaximumAddress - address)
        {
            if (done < count)
                visit(nullptr, 0, count - done, done);
            return;
        }
        address += length;
    }
}

int32_t DbuInstrCountStore::GetCounts(uint64_t address, uint64_t count, uint32_t* out)
{
    std::lock_guard lock(mutex_);
    // This address asks for the maximum instead of counts; with count 0 nothing is written.
    if (address == kMaximumAddress)
    {
        if (count > 0)
            out[0] = maximum_;
        return 0;
    }
    WalkRuns(address, count,
             [out](const Page* page, uint64_t offset, uint64_t length, uint64_t done)
             {
                 if (page)
                     std::memcpy(out + done, page->counts.data() + offset, length * sizeof(uint32_t));
                 else
                     std::fill_n(out + done, length, 0u);
             });
    return 0;
}

int32_t DbuInstrCountStore::GetFlags(uint64_t address, uint64_t count, uint8_t* out)
{
    std::lock_guard lock(mutex_);
    WalkRuns(address, count,
             [out](const Page* page, uint64_t offset, uint64_t length, uint64_t done)
             {
                 for (uint64_t index = 0; index < length; ++index)
                     out[done + index] = page && page->counts[offset + index] != 0 ? 1 : 0;
             });
    return 0;
}

void DbuInstrCountStore::Clear()
{
    std::lock_guard lock(mutex_);
    // Filling in place keeps the pages and the block pointers into them valid.
    for (auto& [last, page] : pages_)
        std::fill(page.counts.begin(), page.counts.end(), 0u);
    maximum_ = 0;
}

uint32_t DbuInstrCountStore::Maximum()
{
    std::lock_guard lock(mutex_);
    return maximum_;
}

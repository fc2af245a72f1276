/*
 * Builds one stored fragment from decoded ETMv3 items. The constructor copies the items and fills
 * the item table with one entry per item: code items get their address, other items get a zero
 * address with the top delta bit set. GetItemCells and FailedCondition read the copied items back
 * by index, and out-of-range indices return false.
 */
#include "trace/etm3/TdTraceETM3DataProviderFragment.h"

#include "trace/etm3/TdEtm3Listing.h"

namespace
{

// Lies above the 31-bit delta mask, so it can never clash with a real time step. It marks an
// item-table entry as not code.
constexpr uint32_t kEtm3NonCodeDelta = 0x80000000;

bool IsCode(const TdEtm3TraceItem& item)
{
    // The not-executed bit is masked off the kind, so an instruction that failed its condition
    // still counts as code. An item with a nonzero zero field, or with the cancelled bit in extra,
    // is not code.
    return (item.kind & ~kEtm3NotExecuted) == kEtm3Instruction && item.zero == 0 &&
           (item.extra & kEtm3Cancelled) == 0;
}

} // namespace

TdTraceETM3DataProviderFragment::TdTraceETM3DataProviderFragment(std::span<const TdEtm3TraceItem> items,
                                                                 bool continuesPrevious, uint64_t startTime)
    : DbuTraceDataProviderFragment(continuesPrevious), entries_(items.begin(), items.end())
{
    SetStartTime(startTime);
    DbuTraceItemTable& table = Items();
    table.SetBaseTime(startTime);
    table.Reserve(static_cast<uint32_t>(entries_.size()));
    // The first item's delta counts from the low 32 bits of startTime. For example, startTime
    // 0x100000010 and item time 0x20 give a delta of 0x10.
    uint64_t previous = startTime;
    for (const TdEtm3TraceItem& item : entries_)
    {
        // Item times are the low halves of the time marks: a time below the previous one has
        // wrapped, which the 31-bit delta carries modulo 2^31 like any other step.
        const uint32_t delta =
            static_cast<uint32_t>(item.time - static_cast<uint32_t>(previous)) & 0x7FFFFFFF;
        previous = item.time;
        if (IsCode(item))
            table.Append(item.address, delta);
        else
            table.Append(0, delta | kEtm3NonCodeDelta);
    }
}

bool TdTraceETM3DataProviderFragment::GetItemCells(int32_t index, DkLocation* location,
                                                   std::vector<std::string>* cells, bool* notCode) const
{
    // A negative or too-large index returns false and leaves location, cells and notCode
    // unwritten.
    if (index < 0 || static_cast<size_t>(index) >= entries_.size())
        return false;
    // The row number is FirstItem() plus the index, so numbering runs on across fragments instead
    // of restarting at zero in each one.
    return TdEtm3GetEntry(entries_[static_cast<size_t>(index)], static_cast<uint32_t>(FirstItem() + index),
                          location, cells, notCode, Etm3ListingOptions());
}

bool TdTraceETM3DataProviderFragment::FailedCondition(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < entries_.size() &&
           (entries_[static_cast<size_t>(index)].kind & kEtm3NotExecuted) != 0;
}

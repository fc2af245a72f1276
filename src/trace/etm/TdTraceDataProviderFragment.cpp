/*
 * Wraps decoded ETM entries as a display fragment. The constructor turns each entry into an
 * item-table row of address and cycle delta, and cell requests go back to the owning engine with
 * the item's global number.
 */
#include "trace/etm/TdTraceDataProviderFragment.h"

#include "trace/etm/TdJTagTraceETM.h"

namespace
{
constexpr uint32_t kNonCodeDelta = 0x80000000;
}

TdTraceDataProviderFragment::TdTraceDataProviderFragment(std::vector<TdEtmEntry> entries,
                                                         bool continuesPrevious, uint64_t startTime,
                                                         TdJTagTraceETM& engine)
    : DbuTraceDataProviderFragment(continuesPrevious), entries_(std::move(entries)), engine_(engine)
{
    SetStartTime(startTime);
    DbuTraceItemTable& table = Items();
    table.SetBaseTime(startTime);
    table.Reserve(static_cast<uint32_t>(entries_.size()));
    // Deltas are taken in 32 bits from the start time. With start 1000 and entries at cycles 1005
    // and 1012, the deltas are 5 and 7.
    uint32_t previous = static_cast<uint32_t>(startTime);
    for (const TdEtmEntry& entry : entries_)
    {
        const auto cycle = static_cast<uint32_t>(entry.firstCycle);
        // The top bit is cleared so that it can mark non-code rows. A resolved entry keeps its
        // delta as is, while every other kind is stored with address 0 and that bit set.
        const uint32_t delta = (cycle - previous) & ~kNonCodeDelta;
        previous = cycle;
        if (entry.kind == TdEtmKind::Resolved)
            table.Append(entry.address, delta);
        else
            table.Append(0, delta | kNonCodeDelta);
    }
}

bool TdTraceDataProviderFragment::GetItemCells(int32_t index, DkLocation* location,
                                               std::vector<std::string>* cells, bool* notCode) const
{
    // Out-of-range indexes answer false. In range, the item number passed on is FirstItem() plus
    // the index.
    if (index < 0 || static_cast<size_t>(index) >= entries_.size())
        return false;
    return engine_.GetEntry(entries_[static_cast<size_t>(index)], static_cast<uint32_t>(FirstItem() + index),
                            location, cells, notCode);
}

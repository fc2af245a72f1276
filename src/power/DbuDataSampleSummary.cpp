/*
 * Feeds each record's readings into the per-slot extremes under the summary's lock; a halt mark is
 * counted as an overflow instead.
 */
#include "power/DbuDataSampleSummary.h"

DbuDataSampleSummary::DbuDataSampleSummary(DbuLogManager* manager) : DbuPlainLogSummary(kRows, manager, true)
{
}

void DbuDataSampleSummary::AddRecord(const DbuDataSample& record)
{
    std::lock_guard lock(mutex_);
    if (record.IsHalt())
    {
        CountOverflowLocked();
        return;
    }
    for (uint32_t slot = 0; slot < DbuDataSample::kSlots; ++slot)
    {
        // Failed reads and slots the summary holds no valid source for add nothing.
        if (record.status[slot] != DbuDataSample::kValid || !SourceValidLocked(slot))
            continue;
        AddValueLocked(slot, SourceValueLocked(slot, record.value[slot]), record.time, false);
    }
}

#include "power/DbuDataSampleSummary.h"

DbuDataSampleSummary::DbuDataSampleSummary(DbuLogManager* manager) : DbuLogSummary(0, kRows, manager) {}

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
        if (record.status[slot] != DbuDataSample::kValid || !SourceValidLocked(slot))
            continue;
        const uint32_t bytes = SourceSizeLocked(slot);
        const uint32_t masked = record.value[slot] & DbuLogValueMask(bytes);
        int64_t value = masked;
        // A negative value of a signed expression of 1 to 4 bytes.
        if (SourceSignedLocked(slot) && bytes >= 1 && bytes <= 4 && (masked >> (8 * bytes - 1)) & 1u)
            value = static_cast<int64_t>(masked) - (int64_t{1} << (8 * bytes));
        AddValueLocked(slot, value, record.time, false);
    }
}

/*
 * Counts each record under the summary's mutex and hands its usage and time to row 0 through
 * AddValueLocked; GetTotalCount reads that count and a reset zeroes it.
 */
#include "power/DbuMemUsageSummary.h"

#include "power/DbuMemUsageKeeper.h"

#include <mutex>

DbuMemUsageSummary::DbuMemUsageSummary(DbuLogManager* manager) : DbuPlainLogSummary(1, manager, false) {}

void DbuMemUsageSummary::AddRecord(const DbuMemUsageRecord& record)
{
    std::lock_guard lock(mutex_);
    ++records_;
    AddValueLocked(0, record.usage, record.time, false);
}

uint64_t DbuMemUsageSummary::GetTotalCount() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

void DbuMemUsageSummary::OnReset()
{
    std::lock_guard lock(mutex_);
    records_ = 0;
}

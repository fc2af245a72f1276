#pragma once
// The smallest and the largest memory figure the memory usage log has seen, with the times of
// the samples that carried them (an equal figure keeps the earlier time). One row, no window,
// file or settings of its own: it gives the log's timeline stripe its value range.
#include "power/DbuPlainLogSummary.h"

#include <cstdint>

struct DbuMemUsageRecord;

class DbuMemUsageSummary final : public DbuPlainLogSummary
{
public:
    explicit DbuMemUsageSummary(DbuLogManager* manager);

    void AddRecord(const DbuMemUsageRecord& record);
    // The records the summary has taken since its last reset.
    uint64_t GetTotalCount() const;

protected:
    void OnReset() override;

private:
    uint64_t records_ = 0;
};

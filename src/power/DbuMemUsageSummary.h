#pragma once
// The smallest and the largest memory figure the memory usage log has seen, with the times of
// the samples that carried them (an equal figure keeps the earlier time). One row, no window,
// file or settings of its own: it gives the log's timeline stripe its value range.
#include "logs/DbuLogSummary.h"

#include <cstdint>

struct DbuMemUsageRecord;

class DbuMemUsageSummary final : public DbuLogSummary
{
public:
    explicit DbuMemUsageSummary(DbuLogManager* manager);

    void SetEnabled(bool on) override { enabled_ = on; }
    bool IsEnabled() const override { return enabled_; }

    void AddRecord(const DbuMemUsageRecord& record);
    // The records the summary has taken since its last reset.
    uint64_t GetTotalCount() const;

protected:
    void CreateFeatureClient() override {}
    void OnReset() override;
    void ClearRow(uint32_t /*row*/) override {}

private:
    bool enabled_ = false;
    uint64_t records_ = 0;
};

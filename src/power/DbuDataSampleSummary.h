#pragma once
// The data-sample log's statistics: per sampled slot the smallest and the largest value with the
// times of the records that brought them (values masked to the slot's size and sign-extended for a
// signed expression; a failed read counts for nothing), and the count of halt marks. No window,
// file or settings of its own.
#include "logs/DbuLogSummary.h"
#include "power/DbuDataSampler.h"

#include <cstdint>

class DbuDataSampleSummary final : public DbuLogSummary
{
public:
    static constexpr int32_t kRows = DbuDataSample::kSlots;

    explicit DbuDataSampleSummary(DbuLogManager* manager);

    void SetEnabled(bool on) override { enabled_ = on; }
    bool IsEnabled() const override { return enabled_; }

    void AddRecord(const DbuDataSample& record);
    // The halt marks seen.
    uint64_t GetTotalCount() const { return GetOverflowCount(); }

protected:
    void CreateFeatureClient() override {}
    void OnReset() override {}
    void ClearRow(uint32_t /*row*/) override {}

private:
    bool enabled_ = true;
};

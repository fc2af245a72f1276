#pragma once
// The data-sample log's statistics: per sampled slot the smallest and the largest value with the
// times of the records that brought them (values masked to the slot's size and sign-extended for a
// signed expression; a failed read counts for nothing), and the count of halt marks. No window,
// file or settings of its own.
#include "power/DbuDataSampler.h"
#include "power/DbuPlainLogSummary.h"

#include <cstdint>

class DbuDataSampleSummary final : public DbuPlainLogSummary
{
public:
    static constexpr int32_t kRows = DbuDataSample::kSlots;

    explicit DbuDataSampleSummary(DbuLogManager* manager);

    void AddRecord(const DbuDataSample& record);
    // The halt marks seen.
    uint64_t GetTotalCount() const { return GetOverflowCount(); }
};

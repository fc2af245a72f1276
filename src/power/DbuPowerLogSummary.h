#pragma once
// Running statistics over every sample a power keeper processes, whatever it stores: per channel
// the smallest and the largest raw value with the time and the mark of the sample that carried
// it (an equal value keeps the earlier sample); in total the overflow records and the samples
// without the producer's marker. No window, file or settings of its own.
#include "power/DbuPlainLogSummary.h"
#include "trace/power/DbuPowerProbeApi.h"

#include <cstdint>

class DbuPowerLogSummary final : public DbuPlainLogSummary
{
public:
    static constexpr int32_t kRows = DbuPowerSample::kChannels;

    explicit DbuPowerLogSummary(DbuLogManager* manager);

    void Update(const DbuPowerSample& sample);
    // Samples whose first flag lacks the producer's marker, and overflow records.
    uint64_t GetMarkedCount() const { return GetFlagClearCount(); }
    // What the framework calls the summary's total: the overflow records.
    uint64_t GetTotalCount() const { return GetOverflowCount(); }
};

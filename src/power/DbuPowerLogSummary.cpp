/*
 * Feeds each sample into the plain log summary under its mutex. An overflow record is only
 * counted, a sample without the high-speed flag on its first channel adds to the flag-clear count,
 * and each channel whose value was read updates its row, marked when that channel lacks the flag.
 */
#include "power/DbuPowerLogSummary.h"

#include <mutex>

DbuPowerLogSummary::DbuPowerLogSummary(DbuLogManager* manager) : DbuPlainLogSummary(kRows, manager, false) {}

void DbuPowerLogSummary::Update(const DbuPowerSample& sample)
{
    std::lock_guard lock(mutex_);
    // An overflow record counts as such and nothing else, whatever its other flags say.
    if (sample.flags[0] & DbuPowerSample::kOverflow)
    {
        CountOverflowLocked();
        return;
    }
    if ((sample.flags[0] & DbuPowerSample::kHighSpeed) == 0)
        CountFlagClearLocked();
    for (uint32_t channel = 0; channel < static_cast<uint32_t>(kRows); ++channel)
    {
        const uint8_t flags = sample.flags[channel];
        if ((flags & DbuPowerSample::kNoValue) != 0 || (flags & DbuPowerSample::kValueRead) == 0)
            continue;
        const bool mark = (flags & DbuPowerSample::kHighSpeed) == 0;
        AddValueLocked(channel, static_cast<int64_t>(sample.value[channel]), sample.time, mark);
    }
}

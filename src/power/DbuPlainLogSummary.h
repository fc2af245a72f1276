#pragma once
// The base of the summaries that stand alone: no feature client, no window, file or settings of
// their own, so that their switch is a flag of their own, and a reset or a row's clearing has
// nothing of theirs to clear unless the log adds a counter.
#include "logs/DbuLogSummary.h"

#include <cstdint>

class DbuPlainLogSummary : public DbuLogSummary
{
public:
    DbuPlainLogSummary(int32_t rows, DbuLogManager* manager, bool enabled)
        : DbuLogSummary(0, rows, manager), enabled_(enabled)
    {
    }

    void SetEnabled(bool on) override { enabled_ = on; }
    bool IsEnabled() const override { return enabled_; }

protected:
    void CreateFeatureClient() override {}
    void OnReset() override {}
    void ClearRow(uint32_t /*row*/) override {}

private:
    bool enabled_;
};

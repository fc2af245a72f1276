#pragma once
// How the power stripes of the timeline reach a power flavour: the flavour's manager, probe
// manager and keeper answer behind the timeline's own interface. A link looks its flavour's
// manager up at every question, so that it never outlives the log it answers for.
#include "timeline/DbuPowerStripeSource.h"

class DbuPowerManager;

class DbuPowerStripeLink final : public DbuPowerStripeSource
{
public:
    explicit DbuPowerStripeLink(bool sampling) : sampling_(sampling) {}

    DbuStripeContentApi* StripeContent() const override;
    DbuLogKeeper* Keeper() const override;
    bool PcKnown() const override;
    bool GetChannelRecord(uint32_t channel, DbuPowerStripeChannel& record) const override;
    bool RawToValue(uint32_t channel, uint32_t raw, double& value) const override;
    bool ValueToRaw(uint32_t channel, double value, uint32_t& raw) const override;
    std::string ValueText(uint32_t channel, uint32_t raw) const override;
    bool GetSummaryEntry(uint32_t channel, DbuLogValueStats& stats) const override;
    bool GetSample(uint64_t sequence, DbuPowerStripeSample& sample) const override;
    bool SelectLogRow(int64_t row) const override;

private:
    DbuPowerManager* Manager() const;

    const bool sampling_;
};

// The flavour's link while its manager exists, else null: the finder the power installation
// gives the timeline.
DbuPowerStripeSource* DbuPowerStripeLinkOf(bool sampling);

#pragma once
// The probe's power measurements on a graph window: one row per measuring channel, by default
// as columns, in the channel's unit. The power log shows in the timeline, power sampling in the
// sampled-time window. A sample stands for the measuring period that ends at its time, so the
// tool tip at a pointer names the next sample of the row's channel when the pointer lies within
// its period; a double click puts the cursor on that sample, selects it in the flavour's list
// window and shows its code.
#include "timeline/DbuLogStripeKinds.h"
#include "timeline/DbuPowerStripeSource.h"

#include <string>
#include <vector>

class DbuPowerStripe : public DbuLogStripe
{
public:
    struct ChannelRecord
    {
        uint32_t channel = 0;
        DbuPowerStripeChannel record;
    };

    ~DbuPowerStripe() override;

    bool Initialize() override;
    std::string GetTooltip(int x, int y) override;
    void GoToTime(uint64_t time, int x, int y) override;
    int64_t ValueToDisplay(bool isUpper, int row, int64_t value) const override;
    int64_t ValueFromDisplay(int row, int64_t value) const override;
    std::string GetSourceTitle(int row) const override;
    std::string FormatValue(int row, int64_t value) const override;
    bool AlternateIntervals() const override { return false; }
    void GetGraphColors(bool evenRow, GraphColors& colors) const override;
    void GetDefaultSetup(GraphSetup& setup) const override;
    void OnSourcesRebuilt() override;
    bool GetSampleToolTip(uint64_t from, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                          uint64_t& identity) override;
    bool GetListWindowName(std::string& name) const override;

    // Shows the sample's program counter in the source editor; false when there is none to show.
    virtual bool ShowSampleSource(uint64_t sequence);

    const std::vector<ChannelRecord>& ChannelRecords() const { return channelRecords_; }
    bool PcKnown() const { return pcKnown_; }

protected:
    struct Flavour
    {
        bool sampling;
        uint32_t tipText;
        uint32_t tipTextWithPc;
        const char* listWindow;
    };

    DbuPowerStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind, const Flavour& flavour);

private:
    const ChannelRecord* RecordOf(size_t row) const;
    const ChannelRecord* RecordOf(int row) const;
    // The measuring period of the channel in nanoseconds of the stripe's clock.
    uint64_t PeriodOf(const ChannelRecord& record) const;
    // A sample's time as the tip shows it: elapsed and raw for the power log, one text in
    // microseconds or milliseconds for power sampling.
    void TimeTexts(Dbu::Trace::Timestamp time, bool notExact, std::string& elapsed, std::string& raw) const;

    const DbuLogStripeKindRow& kind_;
    const Flavour flavour_;
    DbuPowerStripeSource* source_ = nullptr;
    bool pcKnown_ = false;
    std::vector<ChannelRecord> channelRecords_;
};

class DbuPowerLogStripe final : public DbuPowerStripe
{
public:
    explicit DbuPowerLogStripe(DbuGraphWindow& window);
    static std::string Key() { return kDbuPowerLogStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuPowerLogStripeKind); }
};

class DbuPowerSampleStripe final : public DbuPowerStripe
{
public:
    explicit DbuPowerSampleStripe(DbuGraphWindow& window);
    static std::string Key() { return kDbuPowerSampleStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuPowerSampleStripeKind); }
};

// The power sampling tool tip's time: whole microseconds below 5 ms, else milliseconds with one
// decimal.
std::string DbuPowerSampleTimeText(double seconds);

#pragma once
// What a power stripe reads of its power flavour beyond the log's stripe content: the records of
// the measuring channels, the conversions between raw samples and a channel's unit, the value
// texts and statistics, one decoded sample, and the flavour's list window. The power subsystem
// is built after the timeline: it installs how each flavour is found, and until it does neither
// power kind has a log to show.
#include "logs/DbuLogManager.h"
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <string>

class DbuLogKeeper;
class DbuStripeContentApi;

// What a stripe uses of a channel's record.
struct DbuPowerStripeChannel
{
    uint32_t pcSizeInBytes = 0;
    // Ticks of the log's clock; a sample stands for the period that ends at its time.
    uint32_t measureTime = 0;
    std::wstring name;
    std::wstring unit;
};

// One decoded sample.
struct DbuPowerStripeSample
{
    static constexpr uint32_t kChannels = 8;
    Dbu::Trace::Timestamp time;
    bool timeNotExact = false;
    bool pcPresent = false;
    bool pcUnavailable = false;
    uint32_t pc = 0;
    // Bit c: channel c has a value.
    uint32_t channelMask = 0;
    uint32_t values[kChannels] = {};
};

class DbuPowerStripeSource
{
public:
    virtual ~DbuPowerStripeSource() = default;

    virtual DbuStripeContentApi* StripeContent() const = 0;
    // The keeper whose lock guards the sample lookups; null once the log is shut down.
    virtual DbuLogKeeper* Keeper() const = 0;
    // The probe reports program counters with its samples.
    virtual bool PcKnown() const = 0;
    // False for a channel without a record.
    virtual bool GetChannelRecord(uint32_t channel, DbuPowerStripeChannel& record) const = 0;
    virtual bool RawToValue(uint32_t channel, uint32_t raw, double& value) const = 0;
    virtual bool ValueToRaw(uint32_t channel, double value, uint32_t& raw) const = 0;
    // A raw value of the channel as text, without its unit.
    virtual std::string ValueText(uint32_t channel, uint32_t raw) const = 0;
    virtual bool GetSummaryEntry(uint32_t channel, DbuLogValueStats& stats) const = 0;
    // Under the keeper's lock; false when the sample is not (or no longer) held.
    virtual bool GetSample(uint64_t sequence, DbuPowerStripeSample& sample) const = 0;
    // Selects the row (counted from the first retained sample) in the flavour's open list window;
    // false when none is open.
    virtual bool SelectLogRow(int64_t row) const = 0;
};

// The flavour's source while its log exists, else null.
using DbuPowerStripeSourceFinder = DbuPowerStripeSource* (*)(bool sampling);
// Null: no flavour has a log.
void DbuSetPowerStripeSourceFinder(DbuPowerStripeSourceFinder finder);
DbuPowerStripeSource* DbuFindPowerStripeSource(bool sampling);

#pragma once
// What probe power sampling and the power subsystem's probe manager say to each other. The
// manager belongs to the power subsystem, which comes after the trace pipeline: it installs its
// factory here, and until it does there is no manager (samples are dropped, no power break).
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <memory>
#include <string>

// One power sample of the probe.
struct DbuPowerSample
{
    static constexpr int kChannels = 8;
    static constexpr uint8_t kNoValue = 0x10;
    static constexpr uint8_t kHighSpeed = 0x01;
    static constexpr uint8_t kPcKnown = 0x02;
    static constexpr uint8_t kPcUnknown = 0x04;
    static constexpr uint8_t kValueRead = 0x08;
    // In flags[0] only: an overflow record, which carries no channel data.
    static constexpr uint8_t kOverflow = 0x80;

    Dbu::Trace::Timestamp time;
    uint32_t pc = 0;
    uint32_t value[kChannels] = {};
    uint8_t flags[kChannels] = {kNoValue, kNoValue, kNoValue, kNoValue,
                                kNoValue, kNoValue, kNoValue, kNoValue};
};

// What the probe says of one of its measuring channels. The value range (in the probe's unit)
// corresponds to the raw range.
struct DbuPowerProbeChannel
{
    int32_t kind = 1;
    std::wstring name = L"<nope>";
    int32_t unit = 4;
    uint32_t valueMin = 0;
    uint32_t valueMax = 1000;
    uint32_t rawMin = 0;
    uint32_t rawMax = 10000;
    uint32_t measureTime = 0;
    uint32_t pcSizeInBytes = 0;
    bool defaultEnabled = false;
};

// The target side, which probe power sampling implements.
class DbuPowerTargetApi
{
public:
    virtual bool GetChannel(uint32_t index, DbuPowerProbeChannel& out) = 0;
    // What the power windows may offer for this probe.
    virtual bool PcColumnShown() { return true; }
    virtual bool CalibrationColumnShown() { return true; }
    virtual bool FrequencyBarShown() { return true; }
    virtual bool FrequencyEditable() { return true; }
    virtual bool SmallestCurrentUnitAllowed() { return true; }
    virtual bool SmallestPowerUnitAllowed() { return false; }
    // The channel whose samples feed the function profiler.
    virtual int32_t SymbiontChannel() { return 0; }
    virtual uint32_t GetMaxRate() = 0;
    // The rate the probe uses, also written to `actual` when given.
    virtual uint32_t SetRate(uint32_t rate, uint32_t* actual) = 0;
    // Switches the capture of samples; answers the state asked for.
    virtual int SetCapture(int on) = 0;
    virtual bool SetChannelEnabled(uint32_t channel, bool on) = 0;
    virtual ~DbuPowerTargetApi() = default;
};

// The manager's side, as the target sees it.
class DbuPowerManagerApi
{
public:
    virtual ~DbuPowerManagerApi() = default;
    // Reads the channel descriptions and the sampling rate from the target again.
    virtual void Refresh() = 0;
    // Takes the samples over.
    virtual void PushSamples(std::unique_ptr<DbuPowerSample[]> samples, uint32_t count) = 0;
    // Whether the raw value of the channel must halt the target.
    virtual bool CheckHalt(uint32_t channel, uint32_t rawValue) = 0;
};

// The power subsystem's factory of its probe manager (8 channels) for a target; null none.
using DbuPowerProbeManagerFactory = std::unique_ptr<DbuPowerManagerApi> (*)(DbuPowerTargetApi& target);
void SetPowerProbeManagerFactory(DbuPowerProbeManagerFactory factory);
// The manager for the target, started; null when the power subsystem gave no factory.
std::unique_ptr<DbuPowerManagerApi> DbuCreatePowerProbeManager(DbuPowerTargetApi& target);

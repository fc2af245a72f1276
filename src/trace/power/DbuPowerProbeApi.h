#pragma once
// What probe power sampling and the power subsystem's probe manager say to each other. The
// manager belongs to the power subsystem, which comes after the trace pipeline: it installs its
// factory here, and until it does there is no manager (samples are dropped, no power break).
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <memory>
#include <string>

// One power sample of the probe.
struct PowerProbeSample
{
    static constexpr int kChannels = 8;
    static constexpr uint8_t kNoValue = 0x10;
    static constexpr uint8_t kHighSpeed = 0x01;
    static constexpr uint8_t kPcKnown = 0x02;
    static constexpr uint8_t kPcUnknown = 0x04;
    static constexpr uint8_t kValueRead = 0x08;

    Dbu::Trace::Timestamp time;
    uint32_t pc = 0;
    uint32_t values[kChannels] = {};
    uint8_t flags[kChannels] = {kNoValue, kNoValue, kNoValue, kNoValue,
                                kNoValue, kNoValue, kNoValue, kNoValue};
};

// How the power subsystem shows one channel.
struct DbuPowerChannelDescription
{
    uint32_t kind = 0;
    std::wstring name;
    uint32_t unit = 0;
    uint32_t rangeLow = 0;
    uint32_t rangeHigh = 0;
    uint32_t displayLow = 0;
    uint32_t displayHigh = 0;
    uint32_t time = 0;
    uint32_t fixed = 0;
    uint8_t available = 0;
};

// The target side, which probe power sampling implements.
class DbuPowerTargetApi
{
public:
    virtual bool DescribeChannel(uint32_t index, DbuPowerChannelDescription& out) = 0;
    virtual bool Query1() { return true; }
    virtual bool Query2() { return true; }
    virtual bool Query3() { return true; }
    virtual bool Query4() { return true; }
    virtual bool Query5() { return true; }
    virtual bool Query6() { return false; }
    virtual uint32_t Query7() { return 0; }
    virtual uint32_t GetSamplingRate() = 0;
    // The rate the probe uses, also written to `actual` when given.
    virtual uint32_t SetSamplingRate(uint32_t rate, uint32_t* actual) = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual bool SetChannelEnabled(uint32_t channel, bool on) = 0;
    virtual ~DbuPowerTargetApi() = default;
};

// The manager's side, as the target sees it.
class DbuPowerManagerApi
{
public:
    virtual ~DbuPowerManagerApi() = default;
    // Takes the samples over.
    virtual void AddSamples(std::unique_ptr<PowerProbeSample[]> samples, uint32_t count) = 0;
    // Whether the raw value of the channel meets its power break condition.
    virtual bool CheckBreak(uint32_t channel, uint32_t rawValue) = 0;
    // Reads the channel descriptions and the sampling rate from the target again.
    virtual void Refresh() = 0;
};

// The power subsystem's factory of its probe manager (8 channels) for a target; null none.
using DbuPowerProbeManagerFactory = std::unique_ptr<DbuPowerManagerApi> (*)(DbuPowerTargetApi& target);
void SetPowerProbeManagerFactory(DbuPowerProbeManagerFactory factory);
// The manager for the target, started; null when the power subsystem gave no factory.
std::unique_ptr<DbuPowerManagerApi> DbuCreatePowerProbeManager(DbuPowerTargetApi& target);

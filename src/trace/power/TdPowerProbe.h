#pragma once
// What power sampling needs of the probe and the target: the probe's power operations, the
// target's halt (for a power break) and its halted state, and the CPU clock. The session's goes
// through the probe-driver facade; tests give their own.
#include <cstdint>

// One sample of the probe's own high-speed sampling, as the probe delivers it.
struct TdPowerProbeRawSample
{
    uint16_t stamp = 0;
    uint16_t reserved = 0;
    // Bits 24-27 the probe channel, bits 0-23 the raw value.
    uint32_t word = 0;
};
static_assert(sizeof(TdPowerProbeRawSample) == 8);

struct TdPowerCaps
{
    uint32_t rate = 0;
    uint32_t second = 0;
    uint32_t unitFactor = 0;
    uint32_t rawMinimum = 0;
    uint32_t rawMaximum = 0;
};

class TdPowerProbe
{
public:
    virtual ~TdPowerProbe() = default;
    virtual TdPowerCaps GetCaps() = 0;
    // The rate the probe took.
    virtual uint32_t SetRate(uint32_t rate, uint32_t channelMask) = 0;
    // The probe's power-sampling query with its capability word.
    virtual bool QueryPowerSampling(uint32_t& capabilities) = 0;
    virtual bool IsHighSpeed() = 0;
    virtual void StartHighSpeed() = 0;
    // Up to `count` samples; sets `count` to the number read.
    virtual bool ReadSamples(TdPowerProbeRawSample* samples, uint32_t& count) = 0;
    virtual bool ReadValue(uint32_t& value) = 0;
    virtual void StopTarget() = 0;
    virtual bool IsTargetHalted() = 0;
    // The CPU clock of the SWO configuration in Hz, the SWO time line's.
    virtual uint32_t CpuClockHz() = 0;
    // The driver type of the probe (14: MSP-FET).
    virtual int DriverType() = 0;
};

class TdPowerFacadeProbe : public TdPowerProbe
{
public:
    TdPowerCaps GetCaps() override;
    uint32_t SetRate(uint32_t rate, uint32_t channelMask) override;
    bool QueryPowerSampling(uint32_t& capabilities) override;
    bool IsHighSpeed() override;
    void StartHighSpeed() override;
    bool ReadSamples(TdPowerProbeRawSample* samples, uint32_t& count) override;
    bool ReadValue(uint32_t& value) override;
    void StopTarget() override;
    bool IsTargetHalted() override;
    uint32_t CpuClockHz() override;
    int DriverType() override;
};

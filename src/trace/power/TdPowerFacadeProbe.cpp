#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdSessionServices.h"
#include "trace/power/TdPowerProbe.h"

TdPowerCaps TdPowerFacadeProbe::GetCaps()
{
    TdPowerCaps caps;
    JtagPowerGetCaps(caps.rate, caps.second, caps.unitFactor, caps.rawMinimum, caps.rawMaximum);
    return caps;
}

uint32_t TdPowerFacadeProbe::SetRate(uint32_t rate, uint32_t channelMask)
{
    return JtagPowerSetRate(rate, channelMask);
}

bool TdPowerFacadeProbe::QueryPowerSampling(uint32_t& capabilities)
{
    return JtagIsSwoAvailable(capabilities);
}

bool TdPowerFacadeProbe::IsHighSpeed()
{
    return JtagIsHiSpeedPowerSampling();
}

void TdPowerFacadeProbe::StartHighSpeed()
{
    JtagPowerStart();
}

bool TdPowerFacadeProbe::ReadSamples(TdPowerProbeRawSample* samples, uint32_t& count)
{
    return JtagPowerRead(samples, count);
}

bool TdPowerFacadeProbe::ReadValue(uint32_t& value)
{
    return JtagPowerReadValue(value);
}

void TdPowerFacadeProbe::StopTarget()
{
    JtagStop();
}

bool TdPowerFacadeProbe::IsTargetHalted()
{
    bool halted = false;
    JtagIsHalted(halted);
    return halted;
}

uint32_t TdPowerFacadeProbe::CpuClockHz()
{
    // The driver option's clock when it names one, the user's own where the configuration
    // overrides the clocks, 72 MHz otherwise: the SWO engine's settings hold the one in force.
    return static_cast<uint32_t>(SessionServices().SwoCpuClockHz());
}

int TdPowerFacadeProbe::DriverType()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info ? info->driverType : 0;
}

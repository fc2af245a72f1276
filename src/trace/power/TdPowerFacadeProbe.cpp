#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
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

uint32_t TdPowerFacadeProbe::CpuClockHz()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info ? info->swoClockSetup[0] : 0;
}

int TdPowerFacadeProbe::DriverType()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info ? info->driverType : 0;
}

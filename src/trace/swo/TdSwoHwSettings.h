#pragma once
// The SWO hardware settings: clocks and prescalers, PC sampling, the ITM stimulus ports and
// the ITM log file. The unit of copy between the engine, the probe and the configuration.
#include <cstdint>
#include <string>

struct TdSwoHwSettings
{
    bool OverrideDefaultClocks = false;
    uint32_t CpuClock = 72000000; // Hz, the SWO time base
    bool ClockAutoDetect = false;
    uint32_t ClockWanted = 2000000; // Hz
    uint32_t probeBaseFrequency = 6000000;
    uint32_t largestDivider = 20000;
    uint32_t smallestDivider = 12;
    uint32_t JtagSpeed = 2000000;
    uint32_t Prescaler = 36; // CPU clock / SWO clock
    uint32_t TimeStampPrescIndex = 0;
    uint32_t TimeStampPrescData = 0; // 0 to 3: timestamps count 1, 4, 16 or 64 cycles
    uint32_t PcSampIndex = 0;
    uint32_t PcSampCYCTAP = 1; // 0: a sample every 64 cycles, 1: every 1024
    uint32_t PcSampPOSTCNT = 15;
    uint32_t DataLogMode = 0;
    bool eventCpi = false;
    bool eventExc = false;
    bool eventSleep = false;
    bool eventLsu = false;
    bool eventFold = false;
    uint32_t ITMportsEnable = 0;
    uint32_t ITMportsTermIO = 0;
    uint32_t ITMportsLogFile = 0;
    std::string ITMlogFile = "$PROJ_DIR$/ITM.log";
};

#pragma once
// The records the driver's dialogs edit. The driver fills one from its live settings, the dialog
// (native, or the front end's apart from the host) edits it, and only an accepted record is
// carried back. Plain values: default numbers 0, flags false, texts and lists empty. The trace
// providers fill and read the trace-save record themselves, so the records live below them.
//
// The same records travel to a front end apart from the host as value lists, each in an order of
// its own that is not the order of the members here (frontend/DlgDataWire.cpp).
#include <cstdint>
#include <string>
#include <vector>

// One user of a switchable SWO feature, as the SWO configuration dialog lists it.
struct FeatureClientStatus
{
    std::string displayText;
    // The SWO client registered for the display text; empty when it belongs to no SWO client.
    std::string name;
    bool enabled = false;

    bool operator==(const FeatureClientStatus&) const = default;
};

// The vector-catch bits; their meaning depends on the core family (see the dialogs).
struct DlgDataVectorCatch
{
    uint32_t mask = 0;

    bool operator==(const DlgDataVectorCatch&) const = default;
};

// The ETM-class trace engine's settings. The first thirteen members inform the dialog; the
// driver does not take them back.
struct DlgDataEtmTraceSettings
{
    bool isCortexM = false;
    bool stallSupported = false;
    bool port16Supported = false;
    bool port8Supported = false;
    bool port4Supported = false;
    bool port2Supported = false;
    bool port1Supported = false;
    bool fullRateSupported = false;
    bool halfRateSupported = false;
    bool multiplexedSupported = false;
    bool demultiplexedSupported = false;
    uint32_t maxBufferSize = 0;
    uint32_t minBufferSize = 0;

    bool stallWhenFull = false;
    bool cycleAccurate = false;
    bool branchOutput = false;
    bool showTime = false;
    // 1, 2, 4, 8 or 16 bits; any other value counts as 4.
    int32_t portWidth = 0;
    // 0 normal full rate, 1 normal half rate, 2 multiplexed, 3 demultiplexed full rate,
    // 4 demultiplexed half rate; -1 no choice (the mode stays as it was).
    int32_t portMode = 0;
    // Bytes, a multiple of 256 within the two limits.
    uint32_t bufferSize = 0;
    // Hz, turns cycle counts into time; never 0.
    uint32_t showTimeFrequency = 0;

    bool operator==(const DlgDataEtmTraceSettings&) const = default;
};

// What to save of a trace and where.
struct DlgDataTraceSave
{
    // The dialog starts with the whole range held instead of the remembered one.
    bool useFullRange = false;
    uint32_t firstRecord = 0;
    uint32_t lastRecord = 0;
    bool append = false;
    bool tabSeparated = false;
    uint32_t rangeFrom = 0;
    // Not below rangeFrom.
    uint32_t rangeTo = 0;
    // At most 400 characters.
    std::string fileName;

    bool operator==(const DlgDataTraceSave&) const = default;
};

// The SWO hardware configuration. The members after the three client lists carry the SWO engine's
// persistent settings.
struct DlgDataSwoConfig
{
    // Set by the dialog when the user accepts it; nothing is applied without it.
    bool accepted = false;
    // What the dialog shows while the clocks are not overridden (Hz).
    uint32_t effectiveCpuClock = 0;
    bool effectiveClockAutoDetect = false;
    uint32_t effectiveSwoClock = 0;
    // The probe's SWO clock divider: its input clock (Hz) and its limits.
    uint32_t swoBaseClock = 0;
    uint32_t minDivider = 0;
    uint32_t maxDivider = 0;
    // Set when the dialog is opened from the SWO trace window settings; empty otherwise.
    std::string helpTag;
    std::vector<FeatureClientStatus> pcSamplingClients;
    std::vector<FeatureClientStatus> interruptLogClients;
    std::vector<FeatureClientStatus> dataLogClients;

    bool overrideDefaultClocks = false;
    uint32_t cpuClock = 0; // Hz
    bool clockAutoDetect = false;
    uint32_t clockWanted = 0; // Hz
    // 0 PC and data value, 1 PC only, 2 data address offset and value.
    uint32_t dataLogMode = 0;
    // Row of the PC sampling rate list; -1 none.
    int32_t pcSampIndex = 0;
    // 0 a sample every 64 cycles, 1 every 1024.
    uint32_t pcSampCycTap = 0;
    uint32_t pcSampPostCnt = 0;
    // 0 to 3: divide by 1, 4, 16, 64.
    uint32_t timeStampPrescData = 0;
    uint32_t timeStampPrescIndex = 0;
    // Bit n: stimulus port n.
    uint32_t itmPortsEnable = 0;
    uint32_t itmPortsTermIO = 0;
    uint32_t itmPortsLogFile = 0;
    // Argument variables allowed.
    std::string itmLogFile;

    bool operator==(const DlgDataSwoConfig&) const = default;
};

// What the SWO trace window shows: each flag is the on state of one SWO feature client.
struct DlgDataSwoTraceWinSettings
{
    // The configuration the dialog may edit on the side; not owned, not sent to a front end.
    DlgDataSwoConfig* swoConfig = nullptr;
    bool forcedTimestamps = false; // FORCED_TIMESTAMPS
    bool forcedSample = false;     // FORCED_SAMPLE
    bool excpWin = false;          // SWO_EXCP_WIN
    bool miscCpi = false;          // SWO_MISC_CPI
    bool miscExc = false;          // SWO_MISC_EXC
    bool miscSleep = false;        // SWO_MISC_SLEEP
    bool miscLsu = false;          // SWO_MISC_LSU
    bool miscFold = false;         // SWO_MISC_FOLD

    bool operator==(const DlgDataSwoTraceWinSettings&) const = default;
};

// The two hardware watchpoints of an ARM7/ARM9-class core; suffix 1 the first, 2 the second.
struct DlgDataWatchpoints
{
    // 0 any size, 1 byte, 2 halfword, 3 word.
    uint32_t dataSize1 = 0;
    uint32_t dataSize2 = 0;
    // 0 any access (ARM7 only), 1 instruction fetch, 2 data read, 3 data write, 4 read or write.
    uint32_t accessKind1 = 0;
    uint32_t accessKind2 = 0;
    // External input: 0 ignored, 1 low, 2 high.
    uint32_t choiceA1 = 0;
    uint32_t choiceA2 = 0;
    // Processor mode: 0 ignored, 1 user, 2 privileged.
    uint32_t choiceB1 = 0;
    uint32_t choiceB2 = 0;
    // Bit 0 and 1 enable the watchpoints, bit 2 chains them, bit 3 makes them a range, bits 4-6
    // the driver's resource check, bits 8 and 9 an enable state the driver fixes.
    uint32_t flags = 0;
    // Location expressions of the debugger.
    std::string address1;
    std::string address2;
    std::string addressMask1;
    std::string addressMask2;
    std::string data1;
    std::string data2;
    std::string dataMask1;
    std::string dataMask2;
    bool isArm7 = false;

    bool operator==(const DlgDataWatchpoints&) const = default;
};

namespace DlgDataWatchFlags
{
constexpr uint32_t kEnable1 = 1u << 0;
constexpr uint32_t kEnable2 = 1u << 1;
constexpr uint32_t kChained = 1u << 2;
constexpr uint32_t kRange = 1u << 3;
constexpr uint32_t kFixed1 = 1u << 8;
constexpr uint32_t kFixed2 = 1u << 9;
} // namespace DlgDataWatchFlags

// The settings exchanges between the driver and the dialog records: the ETM control word both ways
// (widths and modes, a port width that survives a round trip, what a core without stall logic or
// without the time display keeps), the SWO clock arithmetic of an accepted configuration, what an
// unaccepted one and one no divider reaches leave alone, and client lists filled afresh.
#include "frontend/TdDialogExchanges.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/etm/TdEtmTypes.h"
#include "trace/swo/SwoFeatures.h"
#include "trace/swo/TdJTagTraceSWO.h"
#include "trace/swo/TdSwoHwSettings.h"

#include <gtest/gtest.h>

namespace
{

struct EtmApplyCase
{
    const char* name;
    int32_t portWidth;
    int32_t portMode;
    bool stallSupported;
    uint32_t controlBefore;
    uint32_t portSizeAfter;
    uint32_t controlAfter;
};

class EtmApply : public testing::TestWithParam<EtmApplyCase>
{
};

// Stall asked for, cycle-accurate and branch output off in every case.
TEST_P(EtmApply, SetsThePortBitsAndTheStoredWidth)
{
    const EtmApplyCase& c = GetParam();
    DlgDataEtmTraceSettings record;
    record.portWidth = c.portWidth;
    record.portMode = c.portMode;
    record.stallWhenFull = true;
    record.bufferSize = 0x2000;
    TdJTagTraceSettings settings;
    uint32_t control = c.controlBefore;
    ApplyEtmTraceSettings(record, settings, control, c.stallSupported);
    EXPECT_EQ(settings.tracePortSize, c.portSizeAfter);
    EXPECT_EQ(control, c.controlAfter) << std::hex << control;
    EXPECT_EQ(settings.traceStallIfFifoFull, c.stallSupported ? 1u : 0u);
    EXPECT_EQ(settings.traceBufferSize, 0x2000u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EtmApply,
    testing::Values(EtmApplyCase{"Width2Mode4NoStall", 2, 4, false, 0, 2, 0x00222010},
                    EtmApplyCase{"Width1Mode0", 1, 0, false, 0x00032070, 1, 0x00200000},
                    EtmApplyCase{"Width8Multiplexed", 8, 2, false, 0x00200000, 8, 0x00010010},
                    EtmApplyCase{"Width16DemultiplexedFull", 16, 3, false, 0, 16, 0x00020020},
                    EtmApplyCase{"OddWidthCountsAs4NoModeKeepsMode", 3, -1, false, 0x00222010, 4, 0x00022000},
                    EtmApplyCase{"StallLogicTakesTheStall", 4, 1, true, 0, 4, 0x00002080},
                    EtmApplyCase{"OtherBitsKept", 4, 0, false, 0x80000001, 4, 0x80000001}),
    [](const testing::TestParamInfo<EtmApplyCase>& info) { return info.param.name; });

// What is applied on a core that is not M-profile loads back as it was: widths 1 and 2 differ from
// 4 and 8 only in bit 21.
TEST(EtmExchange, EveryWidthAndModeSurvivesARoundTrip)
{
    for (const int32_t width : {1, 2, 4, 8, 16})
        for (const int32_t mode : {0, 1, 2, 3, 4})
        {
            DlgDataEtmTraceSettings applied;
            applied.portWidth = width;
            applied.portMode = mode;
            applied.cycleAccurate = true;
            TdJTagTraceSettings settings;
            uint32_t control = 0;
            ApplyEtmTraceSettings(applied, settings, control, false);
            DlgDataEtmTraceSettings loaded;
            LoadEtmTraceSettings(loaded, settings, control, TdEtmCapabilities{}, false);
            EXPECT_EQ(loaded.portWidth, width) << "mode " << mode;
            EXPECT_EQ(loaded.portMode, mode) << "width " << width;
            EXPECT_TRUE(loaded.cycleAccurate);
        }
}

TEST(EtmExchange, TheClockOfTheTimeDisplayIsKeptWhileTheDisplayIsOff)
{
    TdJTagTraceSettings settings;
    settings.traceShowTimeFrequency = 48000000;
    uint32_t control = 0;
    DlgDataEtmTraceSettings record;
    record.portWidth = 4;
    record.showTimeFrequency = 1000;
    ApplyEtmTraceSettings(record, settings, control, false);
    EXPECT_EQ(settings.traceShowTime, 0u);
    EXPECT_EQ(settings.traceShowTimeFrequency, 48000000u);
    record.showTime = true;
    ApplyEtmTraceSettings(record, settings, control, false);
    EXPECT_EQ(settings.traceShowTime, 1u);
    EXPECT_EQ(settings.traceShowTimeFrequency, 1000u);
}

// An M-profile core keeps width and stall in the settings, not in the control word.
TEST(EtmExchange, AnMProfileCoreLoadsWidthAndStallFromTheSettings)
{
    TdJTagTraceSettings settings;
    settings.tracePortSize = 2;
    settings.traceStallIfFifoFull = 1;
    TdEtmCapabilities caps;
    caps.fifoFullPresent = 1;
    caps.portWidth4 = 1;
    DlgDataEtmTraceSettings record;
    LoadEtmTraceSettings(record, settings, 0x00000010, caps, true);
    EXPECT_TRUE(record.isCortexM);
    EXPECT_EQ(record.portWidth, 2);
    EXPECT_TRUE(record.stallWhenFull);
    EXPECT_TRUE(record.stallSupported);
    EXPECT_TRUE(record.port4Supported);
    EXPECT_FALSE(record.port16Supported);
}

DlgDataSwoConfig AcceptedConfig()
{
    DlgDataSwoConfig record;
    record.accepted = true;
    record.cpuClock = 72000000;
    record.clockWanted = 2000000;
    record.pcSampIndex = 3;
    record.itmPortsEnable = 0x21;
    record.itmLogFile = "$PROJ_DIR$/log.txt";
    return record;
}

TdSwoHwSettings ProbeSettings()
{
    TdSwoHwSettings settings;
    settings.probeBaseFrequency = 6000000;
    settings.smallestDivider = 12;
    settings.largestDivider = 20000;
    return settings;
}

TEST(SwoExchange, AutoDetectTakesTheProbesHighestClock)
{
    DlgDataSwoConfig record = AcceptedConfig();
    record.clockAutoDetect = true;
    TdSwoHwSettings settings = ProbeSettings();
    ASSERT_TRUE(ApplySwoConfig(record, settings));
    EXPECT_EQ(settings.ClockWanted, 500000u) << "6 MHz divided by 12";
    EXPECT_EQ(settings.Prescaler, 144u) << "72 MHz at 500 kHz";
    EXPECT_EQ(settings.JtagSpeed, 500000u);
    EXPECT_EQ(settings.PcSampIndex, 3u);
    EXPECT_EQ(settings.ITMportsEnable, 0x21u);
    EXPECT_EQ(settings.ITMlogFile, "$PROJ_DIR$/log.txt");
    EXPECT_EQ(settings.probeBaseFrequency, 6000000u) << "the probe's own limits stay";
}

TEST(SwoExchange, AWantedClockAboveTheHighestIsLoweredToIt)
{
    DlgDataSwoConfig record = AcceptedConfig();
    record.clockWanted = 9000000;
    TdSwoHwSettings settings = ProbeSettings();
    ASSERT_TRUE(ApplySwoConfig(record, settings));
    EXPECT_EQ(settings.ClockWanted, 500000u);
}

// No divider reaches the wanted clock from the CPU clock (a probe with one divider, 500 kHz, and a
// CPU clock of 1.1 MHz, which divides to 550 or 367 kHz): the settings stay as they were instead of
// taking a prescaler the probe cannot follow.
TEST(SwoExchange, AClockNoDividerReachesChangesNothing)
{
    DlgDataSwoConfig record = AcceptedConfig();
    record.cpuClock = 1100000;
    TdSwoHwSettings settings = ProbeSettings();
    settings.largestDivider = 12;
    const TdSwoHwSettings before = settings;
    EXPECT_FALSE(ApplySwoConfig(record, settings));
    EXPECT_EQ(settings.CpuClock, before.CpuClock);
    EXPECT_EQ(settings.Prescaler, before.Prescaler);
    EXPECT_EQ(settings.JtagSpeed, before.JtagSpeed);
}

// A probe that reports a smallest divider of 0 does not divide by zero: its base clock is the
// highest clock.
TEST(SwoExchange, ASmallestDividerOf0CountsAs1)
{
    DlgDataSwoConfig record = AcceptedConfig();
    record.clockAutoDetect = true;
    TdSwoHwSettings settings = ProbeSettings();
    settings.probeBaseFrequency = 2000000;
    settings.smallestDivider = 0;
    ApplySwoConfig(record, settings);
    EXPECT_EQ(settings.ClockWanted, 2000000u);
}

TEST(SwoExchange, AnUnacceptedRecordChangesNothing)
{
    TdJTagTraceSWO& engine = TheSwoEngine();
    const TdSwoHwSettings before = engine.GetSettings();
    DlgDataSwoConfig record = AcceptedConfig();
    record.accepted = false;
    record.cpuClock = 16000000;
    ApplySwoConfigDlgData(record);
    ApplySwoConfigDlgData(DlgDataSwoConfig{});
    const TdSwoHwSettings after = engine.GetSettings();
    EXPECT_EQ(after.CpuClock, before.CpuClock);
    EXPECT_EQ(after.ClockWanted, before.ClockWanted);
    EXPECT_EQ(after.Prescaler, before.Prescaler);
    EXPECT_EQ(after.ITMlogFile, before.ITMlogFile);
}

// Filling a record twice lists each client once.
TEST(SwoExchange, ClientListsAreFilledAfresh)
{
    CreateSwoFeatureClients();
    DlgDataSwoConfig record;
    LoadSwoConfigDlgData(record);
    const size_t sampling = record.pcSamplingClients.size();
    ASSERT_GT(sampling, 0u);
    LoadSwoConfigDlgData(record);
    EXPECT_EQ(record.pcSamplingClients.size(), sampling);
    bool forced = false;
    for (const FeatureClientStatus& client : record.pcSamplingClients)
        forced = forced || client.name == "FORCED_SAMPLE";
    EXPECT_TRUE(forced) << "each entry names its SWO client";
    DestroySwoFeatureClients();
}

TEST(SwoExchange, AManagerThatDoesNotExistLeavesTheListAsItWas)
{
    std::vector<FeatureClientStatus> list = {{"A", "", true}};
    LoadFeatureClientStatusList(list, FindFeatureManager("NO_SUCH_CATEGORY"));
    EXPECT_EQ(list.size(), 1u);
}

} // namespace

namespace
{

// Only the flags that changed reach their feature clients.
TEST(SwoWindowExchange, OnlyTheChangedFlagsAreRequested)
{
    CreateSwoFeatureClients();
    DbuFeatureManager* misc = FindFeatureManager("SWO_MISC");
    ASSERT_NE(misc, nullptr);
    const auto onClients = [misc]
    {
        std::vector<FeatureMapping> entries;
        misc->CollectEntries(entries);
        std::vector<std::string> on;
        for (const FeatureMapping& entry : entries)
            if (entry.on)
                on.push_back(entry.name);
        return on;
    };
    DlgDataSwoTraceWinSettings old;
    old.miscCpi = true; // unchanged: not asked for, so it stays off
    DlgDataSwoTraceWinSettings record = old;
    record.miscFold = true;
    ApplySwoTraceWinSettingsDlgData(old, record);
    EXPECT_EQ(onClients(), std::vector<std::string>{"SWO_MISC_FOLD"});
    ApplySwoTraceWinSettingsDlgData(record, old);
    EXPECT_TRUE(onClients().empty());
    DestroySwoFeatureClients();
}

} // namespace

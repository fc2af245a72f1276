/*
 * Moves settings between the driver's trace and watchpoint state and the dialog records: each Load
 * function fills a record from the live settings, and each Apply function writes an edited record
 * back. ETM settings pass through a classic settings form plus an image of the macrocell's control
 * register; the ETMv3 and MTB engines are converted into that form and back, so one encoder and
 * decoder serve all three engines. SWO configuration is copied through one shared list of field
 * pairs and is stored only when a clock divider can be found. The SWO trace window exchange loads
 * the window flags and the SWO configuration, opens the dialog, and on acceptance requests each
 * changed feature, updates the provider and applies the nested configuration.
 */
#include "frontend/TdDialogExchanges.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdUserCommand.h"
#include "frontend/TdDialogInterface.h"
#include "mfc/DfDialogs.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/DbuMessages.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/ResString.h"
#include "trace/etm/TdJTagTraceETM.h"
#include "trace/etm3/TdEtm3Listing.h"
#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/swo/SwoClockDivider.h"
#include "trace/swo/SwoFeatures.h"
#include "trace/swo/TdJTagTraceSWO.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <algorithm>
#include <type_traits>

namespace
{

// Resource text of the warning shown when no divider fits; it is formatted with the record's
// wanted SWO clock and then its CPU clock.
constexpr uint32_t kSwoNoDividerText = 31879;

// Bits of the trace macrocell's main control register.
constexpr uint32_t kEtmStall = 1u << 7;
constexpr uint32_t kEtmBranchOutput = 1u << 8;
constexpr uint32_t kEtmCycleAccurate = 1u << 12;
constexpr uint32_t kEtmPortMode2 = 1u << 13;
constexpr uint32_t kEtmPortModeLow = 1u << 16;
constexpr uint32_t kEtmPortModeHigh = 1u << 17;
constexpr uint32_t kEtmPortSizeHigh = 1u << 21;
constexpr uint32_t kEtmPortSizeShift = 4;
// The size field covers bits 6 to 4, so the mask is 0x70.
constexpr uint32_t kEtmPortSizeMask = 7u << kEtmPortSizeShift;

// Port width: the size field (bits 6-4) and bit 21.
struct EtmPortWidthRow
{
    // Port width as the record and tracePortSize hold it.
    int32_t width;
    // Value of the size field for this width.
    uint32_t field;
    // Whether bit 21 is set for this width: it tells 1 from 4 and 2 from 8, which share a field
    // value.
    bool high;
};
// Width 4 has no row: Load starts from 4 and Apply from {4, 0, false}, so field 0 with bit 21
// clear means 4, and any combination without a row reads back as 4.
constexpr EtmPortWidthRow kEtmPortWidths[] = {{1, 0, true}, {2, 1, true}, {8, 1, false}, {16, 2, false}};

// Port mode: bits 13, 16 and 17.
constexpr uint32_t kEtmPortModes[] = {0, kEtmPortMode2, kEtmPortModeLow, kEtmPortModeHigh,
                                      kEtmPortMode2 | kEtmPortModeHigh};

uint32_t SetBit(uint32_t word, uint32_t bit, bool on)
{
    return on ? (word | bit) : (word & ~bit);
}

// The port clocking the system configuration offers: bits 4 to 7 of that register are full
// rate, half rate, multiplexed and demultiplexed.
enum EtmClockingBit : size_t
{
    // Values index systemConfigurationBits; Load reads only indexes 1 to 4.
    kEtmFullRate = 1,
    kEtmHalfRate = 2,
    kEtmMultiplexed = 3,
    kEtmDemultiplexed = 4,
};

bool IsMProfileTarget()
{
    // False when there is no target info.
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->IsMProfile();
}

// The highest SWO clock the probe gives; a smallest divider of 0 counts as 1.
uint32_t HighestSwoClock(uint32_t baseClock, uint32_t smallestDivider)
{
    // Example: base 48000000 with smallest divider 2 gives 24000000; with divider 0 it gives
    // 48000000.
    return baseClock / std::max<uint32_t>(smallestDivider, 1);
}

// The SWO settings the configuration dialog edits, each as the record and the live settings hold
// it: `visit` (record field, setting) copies one way or the other.
template <class Record, class Settings, class Visit>
void SwoConfigEditedPairs(Record& record, Settings& settings, const Visit& visit)
{
    // Load and Apply both walk this one list, so a pair added here is read and written alike;
    // settings not listed, such as the base clock and the dividers, are never written from the
    // record.
    visit(record.overrideDefaultClocks, settings.OverrideDefaultClocks);
    visit(record.cpuClock, settings.CpuClock);
    visit(record.clockAutoDetect, settings.ClockAutoDetect);
    visit(record.clockWanted, settings.ClockWanted);
    visit(record.dataLogMode, settings.DataLogMode);
    visit(record.pcSampIndex, settings.PcSampIndex);
    visit(record.pcSampCycTap, settings.PcSampCYCTAP);
    visit(record.pcSampPostCnt, settings.PcSampPOSTCNT);
    visit(record.timeStampPrescData, settings.TimeStampPrescData);
    visit(record.timeStampPrescIndex, settings.TimeStampPrescIndex);
    visit(record.itmPortsEnable, settings.ITMportsEnable);
    visit(record.itmPortsTermIO, settings.ITMportsTermIO);
    visit(record.itmPortsLogFile, settings.ITMportsLogFile);
    visit(record.itmLogFile, settings.ITMlogFile);
}

} // namespace

// On a Cortex-M target stall and port width come from the settings; otherwise they are decoded
// from the control register image, while cycle accuracy, branch output and port mode always come
// from the register.
void LoadEtmTraceSettings(DlgDataEtmTraceSettings& record, const TdJTagTraceSettings& settings,
                          uint32_t control, const TdEtmCapabilities& caps, bool isCortexM)
{
    record.isCortexM = isCortexM;
    record.stallSupported = caps.fifoFullPresent != 0;
    record.port16Supported = caps.portWidth16 != 0;
    record.port8Supported = caps.portWidth8 != 0;
    record.port4Supported = caps.portWidth4 != 0;
    record.port2Supported = caps.portWidth2 != 0;
    record.port1Supported = caps.portWidth1 != 0;
    // Each port clocking flag is the configuration bit at its enum index.
    record.fullRateSupported = caps.systemConfigurationBits[kEtmFullRate] != 0;
    record.halfRateSupported = caps.systemConfigurationBits[kEtmHalfRate] != 0;
    record.multiplexedSupported = caps.systemConfigurationBits[kEtmMultiplexed] != 0;
    record.demultiplexedSupported = caps.systemConfigurationBits[kEtmDemultiplexed] != 0;
    record.maxBufferSize = settings.maximumCapacity;
    record.minBufferSize = settings.minimumCapacity;
    if (isCortexM)
    {
        record.stallWhenFull = settings.traceStallIfFifoFull != 0;
        record.portWidth = static_cast<int32_t>(settings.tracePortSize);
    }
    else
    {
        record.stallWhenFull = (control & kEtmStall) != 0;
        // Widths 1 and 2 are told from 4 and 8 by bit 21, as applying sets them.
        const uint32_t field = (control & kEtmPortSizeMask) >> kEtmPortSizeShift;
        const bool high = (control & kEtmPortSizeHigh) != 0;
        // Example: field 1 with bit 21 set matches {2, 1, true} and gives 2; field 1 with bit 21
        // clear gives 8; field 3 matches no row and stays 4.
        record.portWidth = 4;
        for (const EtmPortWidthRow& row : kEtmPortWidths)
            if (row.field == field && row.high == high)
                record.portWidth = row.width;
    }
    record.cycleAccurate = (control & kEtmCycleAccurate) != 0;
    record.branchOutput = (control & kEtmBranchOutput) != 0;
    record.showTime = settings.traceShowTime != 0;
    const bool low = (control & kEtmPortModeLow) != 0;
    const bool highMode = (control & kEtmPortModeHigh) != 0;
    const int32_t mode2 = (control & kEtmPortMode2) != 0 ? 1 : 0;
    // Inverts kEtmPortModes: bit 16 alone gives 2 whatever bit 13 is; bit 17 alone gives 3, or 4
    // with bit 13; neither or both gives 0 or 1 from bit 13.
    if (low && !highMode)
        record.portMode = 2;
    else if (highMode && !low)
        record.portMode = 3 + mode2;
    else
        record.portMode = mode2;
    record.bufferSize = settings.traceBufferSize;
    record.showTimeFrequency = settings.traceShowTimeFrequency;
}

// Only the stall, port size, port mode, cycle accurate and branch output bits of the control image
// change; every other bit keeps its value.
void ApplyEtmTraceSettings(const DlgDataEtmTraceSettings& record, TdJTagTraceSettings& settings,
                           uint32_t& control, bool stallSupported)
{
    settings.traceShowTime = record.showTime ? 1 : 0;
    // The frequency is stored only with time shown, so switching time off keeps the previous
    // frequency.
    if (record.showTime)
        settings.traceShowTimeFrequency = record.showTimeFrequency;
    settings.traceBufferSize = record.bufferSize;
    // Without stall support both the setting and the control bit keep their old values.
    if (stallSupported)
    {
        settings.traceStallIfFifoFull = record.stallWhenFull ? 1 : 0;
        control = SetBit(control, kEtmStall, record.stallWhenFull);
    }
    // A width with no row, such as 4 or 32, ends as field 0 with bit 21 clear and tracePortSize 4.
    EtmPortWidthRow chosen{4, 0, false};
    for (const EtmPortWidthRow& row : kEtmPortWidths)
        if (row.width == record.portWidth)
            chosen = row;
    // Stored as well so a Cortex-M load, which reads the width from the settings, sees the chosen
    // value.
    settings.tracePortSize = static_cast<uint32_t>(chosen.width);
    control = (control & ~kEtmPortSizeMask) | (chosen.field << kEtmPortSizeShift);
    control = SetBit(control, kEtmPortSizeHigh, chosen.high);
    // A mode outside 0 to 4 leaves all three mode bits as they were.
    if (record.portMode >= 0 && record.portMode <= 4)
        control = (control & ~(kEtmPortMode2 | kEtmPortModeLow | kEtmPortModeHigh)) |
                  kEtmPortModes[record.portMode];
    control = SetBit(control, kEtmCycleAccurate, record.cycleAccurate);
    control = SetBit(control, kEtmBranchOutput, record.branchOutput);
}

namespace
{

// The ETMv3 and MTB engines share the classic ETM engine's settings and their dialog: each
// engine's share is carried into the classic form for the dialog and back from it.
void SharedFormOf(TdJTagTraceETM3& engine, TdJTagTraceSettings& settings, TdEtmCapabilities& capabilities)
{
    // Capacities are copied only in this direction; TakeSharedForm does not write them back.
    const TdEtm3Settings& own = engine.Settings();
    settings.minimumCapacity = own.minimumCapacity;
    settings.maximumCapacity = own.maximumCapacity;
    settings.traceBufferSize = own.traceBufferSize;
    settings.tracePortSize = own.tracePortSize;
    settings.traceStallIfFifoFull = own.stallIfFifoFull ? 1 : 0;
    const TdEtm3ListingOptions& listing = Etm3ListingOptions();
    settings.traceShowTime = listing.showTime ? 1 : 0;
    settings.traceShowTimeFrequency = listing.showTimeFrequency;

    const TdEtm3Capabilities& found = engine.Capabilities();
    // Each engine flag becomes 1 or 0 in the classic capability form.
    capabilities.fifoFullPresent = found.fifoFullPresent ? 1 : 0;
    capabilities.portWidth1 = found.portWidth1 ? 1 : 0;
    capabilities.portWidth2 = found.portWidth2 ? 1 : 0;
    capabilities.portWidth4 = found.portWidth4 ? 1 : 0;
    capabilities.portWidth8 = found.portWidth8 ? 1 : 0;
    capabilities.portWidth16 = found.portWidth16 ? 1 : 0;
    for (size_t bit = 0; bit < capabilities.systemConfigurationBits.size(); ++bit)
        capabilities.systemConfigurationBits[bit] = found.systemConfigurationBits[bit] ? 1 : 0;
}

// Writes back only what ApplyEtmTraceSettings may have changed in the form: buffer size, port
// size, stall and the listing's time options.
void TakeSharedForm(TdJTagTraceETM3& engine, const TdJTagTraceSettings& settings)
{
    TdEtm3Settings& own = engine.Settings();
    own.traceBufferSize = settings.traceBufferSize;
    own.tracePortSize = settings.tracePortSize;
    own.stallIfFifoFull = settings.traceStallIfFifoFull != 0;
    // The listing reads these while it draws: they change only when the user changed them.
    TdEtm3ListingOptions& listing = Etm3ListingOptions();
    if (listing.showTime != (settings.traceShowTime != 0))
        listing.showTime = settings.traceShowTime != 0;
    if (listing.showTimeFrequency != settings.traceShowTimeFrequency)
        listing.showTimeFrequency = settings.traceShowTimeFrequency;
}

// The Micro Trace Buffer has neither a trace port nor a FIFO: it offers no capabilities.
void SharedFormOf(TdJTagTraceMTB& engine, TdJTagTraceSettings& settings, TdEtmCapabilities&)
{
    // Capabilities stay as the caller constructed them; the engine's FIFO stall value is copied
    // across unchanged.
    const TdMtbTraceSettings& own = engine.Settings();
    settings.minimumCapacity = own.minimumCapacity;
    settings.maximumCapacity = own.maximumCapacity;
    settings.traceBufferSize = own.traceBufferSize;
    settings.tracePortSize = own.tracePortSize;
    settings.traceStallIfFifoFull = own.traceStallIfFifoFull;
    settings.traceShowTime = own.traceShowTime ? 1 : 0;
    settings.traceShowTimeFrequency = own.traceShowTimeFreq;
}

// showTime is narrowed to a flag; the other values pass through as they are.
void TakeSharedForm(TdJTagTraceMTB& engine, const TdJTagTraceSettings& settings)
{
    TdMtbTraceSettings& own = engine.Settings();
    own.traceBufferSize = settings.traceBufferSize;
    own.tracePortSize = settings.tracePortSize;
    own.traceStallIfFifoFull = settings.traceStallIfFifoFull;
    own.traceShowTime = settings.traceShowTime != 0;
    own.traceShowTimeFreq = settings.traceShowTimeFrequency;
}

// `control`: the image of the ETM's control register the engine keeps.
template <class Engine> void LoadFromShared(DlgDataEtmTraceSettings& record, Engine& engine, uint32_t control)
{
    // The classic form is a local copy, so loading never changes the engine.
    TdJTagTraceSettings settings;
    TdEtmCapabilities capabilities;
    SharedFormOf(engine, settings, capabilities);
    LoadEtmTraceSettings(record, settings, control, capabilities, IsMProfileTarget());
}

template <class Engine>
void ApplyToShared(const DlgDataEtmTraceSettings& record, Engine& engine, uint32_t& control)
{
    // The form is filled from the engine first so the capacities and the FIFO capability seen by
    // ApplyEtmTraceSettings are the engine's own before the edited form is taken back.
    TdJTagTraceSettings settings;
    TdEtmCapabilities capabilities;
    SharedFormOf(engine, settings, capabilities);
    ApplyEtmTraceSettings(record, settings, control, capabilities.fifoFullPresent != 0);
    TakeSharedForm(engine, settings);
}

} // namespace

// An ETMv3 engine is tried first, then the MTB; anything else, including no chosen engine, falls
// back to the classic ETM engine.
void LoadEtmTraceSettingsDlgData(DlgDataEtmTraceSettings& record)
{
    // The settings of the instruction-trace engine the session chose.
    TdTraceEngine* chosen = JtagInstructionTraceEngine();
    if (auto* etm3 = dynamic_cast<TdJTagTraceETM3*>(chosen))
        return LoadFromShared(record, *etm3, etm3->Settings().control);
    // The Micro Trace Buffer has no ETM, so no control register either.
    if (auto* mtb = dynamic_cast<TdJTagTraceMTB*>(chosen))
        return LoadFromShared(record, *mtb, 0);
    TdJTagTraceETM& engine = TheEtmEngine();
    LoadEtmTraceSettings(record, engine.Settings(), engine.Image()[TdEtmReg::Control], engine.Capabilities(),
                         IsMProfileTarget());
}

void ApplyEtmTraceSettingsDlgData(const DlgDataEtmTraceSettings& record)
{
    TdTraceEngine* chosen = JtagInstructionTraceEngine();
    if (auto* etm3 = dynamic_cast<TdJTagTraceETM3*>(chosen))
        return ApplyToShared(record, *etm3, etm3->Settings().control);
    if (auto* mtb = dynamic_cast<TdJTagTraceMTB*>(chosen))
    {
        // Receives the control bits and is dropped on return, since the MTB has no register to
        // keep them.
        uint32_t noControl = 0;
        return ApplyToShared(record, *mtb, noControl);
    }
    TdJTagTraceETM& engine = TheEtmEngine();
    // The classic engine's settings and control image are written in place.
    ApplyEtmTraceSettings(record, engine.Settings(), engine.Image()[TdEtmReg::Control],
                          engine.Capabilities().fifoFullPresent != 0);
}

void LoadFeatureClientStatusList(std::vector<FeatureClientStatus>& list, DbuFeatureManager* manager)
{
    // A null manager leaves the list as it was.
    if (!manager)
        return;
    std::vector<FeatureMapping> mappings;
    manager->CollectEntries(mappings);
    for (const FeatureMapping& mapping : mappings)
        list.push_back({mapping.displayText, SwoFeatureClientByDisplayName(mapping.displayText), mapping.on});
}

void LoadSwoConfigDlgData(DlgDataSwoConfig& record)
{
    // A record filled twice lists each client once.
    record.pcSamplingClients.clear();
    record.dataLogClients.clear();
    record.interruptLogClients.clear();
    LoadFeatureClientStatusList(record.pcSamplingClients, FindFeatureManager("PC_SAMPLING"));
    LoadFeatureClientStatusList(record.dataLogClients, FindFeatureManager(DataLogFeatureGroupName(0)));
    LoadFeatureClientStatusList(record.interruptLogClients,
                                FindFeatureManager(InterruptLogFeatureGroupName(0)));

    // A copy: only the record is written here.
    const TdSwoHwSettings s = TheSwoEngine().GetSettings();
    record.swoBaseClock = s.probeBaseFrequency;
    record.minDivider = s.smallestDivider;
    record.maxDivider = s.largestDivider;
    // Each setting is cast to the type of its record field, for example an unsigned setting into a
    // signed field.
    SwoConfigEditedPairs(record, s,
                         [](auto& field, const auto& setting)
                         { field = static_cast<std::remove_reference_t<decltype(field)>>(setting); });

    const TdEmuTargetInfo* info = TargetInfo();
    // A nonzero first entry of the target's SWO clock setup means the target reports its own
    // clocks; otherwise the effective values mirror the requested ones.
    if (info && info->swoClockSetup[0] != 0)
    {
        record.effectiveCpuClock = info->swoClockSetup[0];
        record.effectiveClockAutoDetect = info->swoClockSetup[1] != 0;
        // Example: base 48000000 with smallest divider 2 gives 24000000, so a setup clock of
        // 30000000 is shown as 24000000.
        record.effectiveSwoClock =
            std::min(HighestSwoClock(record.swoBaseClock, record.minDivider), info->swoClockSetup[2]);
    }
    else
    {
        record.effectiveCpuClock = record.cpuClock;
        record.effectiveClockAutoDetect = record.clockAutoDetect;
        record.effectiveSwoClock = record.clockWanted;
    }
}

bool ApplySwoConfig(const DlgDataSwoConfig& record, TdSwoHwSettings& settings)
{
    // Works on a copy so `settings` is untouched when no divider is found.
    TdSwoHwSettings next = settings;
    SwoConfigEditedPairs(record, next,
                         [](const auto& field, auto& setting)
                         { setting = static_cast<std::remove_reference_t<decltype(setting)>>(field); });
    // Example: base 48000000 with smallest divider 2 gives 24000000; a wanted 30000000, or any
    // value with auto detection on, becomes 24000000.
    const uint32_t highest = HighestSwoClock(next.probeBaseFrequency, next.smallestDivider);
    if (next.ClockAutoDetect || next.ClockWanted > highest)
        next.ClockWanted = highest;
    // A prescaler that the probe's speed does not match would leave the line unreadable.
    if (SwoFindClockDivider(next.Prescaler, next.JtagSpeed, next.ClockWanted, next.CpuClock,
                            next.probeBaseFrequency, next.largestDivider, next.smallestDivider) != 0)
        return false;
    // The copy, with whatever the divider search left in Prescaler and JtagSpeed, replaces the
    // settings only on success.
    settings = next;
    return true;
}

void ApplySwoConfigDlgData(const DlgDataSwoConfig& record)
{
    // A record the dialog did not accept changes nothing.
    if (!record.accepted)
        return;
    TdJTagTraceSWO& engine = TheSwoEngine();
    TdSwoHwSettings settings = engine.GetSettings();
    // Taken before ApplySwoConfig overwrites the settings, to tell whether the CPU clock changed.
    const uint32_t oldCpuClock = settings.CpuClock;
    if (!ApplySwoConfig(record, settings))
    {
        // The engine keeps its previous settings after this warning.
        ReportWarning((ResFormat(kSwoNoDividerText) % record.clockWanted % record.cpuClock).Str());
        return;
    }
    engine.SetSettings(settings);
    // After the engine has the new clock: what hears the change (the logs telling a front end)
    // reads the CPU clock back from the engine.
    if (settings.CpuClock != oldCpuClock)
        Dbu::Trace::TimepieceRegistry::Instance().SetBaseFrequency(0, settings.CpuClock);
}

namespace
{

// Each window flag with its feature client, in the order the requests are made.
struct SwoWindowClient
{
    // Record flag that switches this client on or off.
    bool DlgDataSwoTraceWinSettings::*flag;
    // Name of the feature manager the request goes to.
    const char* category;
    const char* client;
};

// The five misc events share one category but each change makes its own request.
constexpr SwoWindowClient kSwoWindowClients[] = {
    {&DlgDataSwoTraceWinSettings::forcedSample, "PC_SAMPLING", "FORCED_SAMPLE"},
    {&DlgDataSwoTraceWinSettings::forcedTimestamps, "SWO_TIMESTAMPS", "FORCED_TIMESTAMPS"},
    {&DlgDataSwoTraceWinSettings::excpWin, "SWO_EXCEPTIONS", "SWO_EXCP_WIN"},
    {&DlgDataSwoTraceWinSettings::miscCpi, "SWO_MISC", "SWO_MISC_CPI"},
    {&DlgDataSwoTraceWinSettings::miscExc, "SWO_MISC", "SWO_MISC_EXC"},
    {&DlgDataSwoTraceWinSettings::miscFold, "SWO_MISC", "SWO_MISC_FOLD"},
    {&DlgDataSwoTraceWinSettings::miscLsu, "SWO_MISC", "SWO_MISC_LSU"},
    {&DlgDataSwoTraceWinSettings::miscSleep, "SWO_MISC", "SWO_MISC_SLEEP"},
};

// The window's flags and the record's, side by side.
struct SwoWindowFlag
{
    bool TdSwoTraceWindowSettings::*window;
    bool DlgDataSwoTraceWinSettings::*record;
};

// The same eight flags as kSwoWindowClients in another order; order does not matter here since
// each entry is a plain copy.
constexpr SwoWindowFlag kSwoWindowFlags[] = {
    {&TdSwoTraceWindowSettings::ForcedTimeStamps, &DlgDataSwoTraceWinSettings::forcedTimestamps},
    {&TdSwoTraceWindowSettings::PcSampling, &DlgDataSwoTraceWinSettings::forcedSample},
    {&TdSwoTraceWindowSettings::InterruptLogs, &DlgDataSwoTraceWinSettings::excpWin},
    {&TdSwoTraceWindowSettings::EventCPI, &DlgDataSwoTraceWinSettings::miscCpi},
    {&TdSwoTraceWindowSettings::EventEXC, &DlgDataSwoTraceWinSettings::miscExc},
    {&TdSwoTraceWindowSettings::EventSLEEP, &DlgDataSwoTraceWinSettings::miscSleep},
    {&TdSwoTraceWindowSettings::EventLSU, &DlgDataSwoTraceWinSettings::miscLsu},
    {&TdSwoTraceWindowSettings::EventFOLD, &DlgDataSwoTraceWinSettings::miscFold},
};

DlgDataSwoTraceWinSettings WindowRecord(const TdSwoTraceWindowSettings& window)
{
    // Members outside the table, such as swoConfig, keep the record's default.
    DlgDataSwoTraceWinSettings record;
    for (const SwoWindowFlag& flag : kSwoWindowFlags)
        record.*flag.record = window.*flag.window;
    return record;
}

TdSwoTraceWindowSettings WindowSettings(const DlgDataSwoTraceWinSettings& record)
{
    // Window members outside the table keep the default of TdSwoTraceWindowSettings.
    TdSwoTraceWindowSettings window;
    for (const SwoWindowFlag& flag : kSwoWindowFlags)
        window.*flag.window = record.*flag.record;
    return window;
}

} // namespace

void ApplySwoTraceWinSettingsDlgData(const DlgDataSwoTraceWinSettings& old,
                                     const DlgDataSwoTraceWinSettings& record)
{
    // Only flags that differ from `old` send a request, each asking for the flag's new value.
    for (const SwoWindowClient& row : kSwoWindowClients)
        if (old.*row.flag != record.*row.flag)
            RequestFeature(row.category, row.client, record.*row.flag);
    // Without a provider the feature requests still go out but the window settings are not stored.
    if (TdJTagTraceSWODataProvider* provider = SwoTraceProvider())
        provider->SetWindowSettings(WindowSettings(record));
    // The nested configuration is applied last and does nothing unless it was accepted.
    if (record.swoConfig)
        ApplySwoConfigDlgData(*record.swoConfig);
}

void RunSwoTraceWinSettingsExchange(const std::string& helpTag)
{
    // Without a dialog interface or an SWO provider the exchange does not run.
    TdDialogInterface* dialogs = TdGetDialogInterface();
    TdJTagTraceSWODataProvider* provider = SwoTraceProvider();
    if (!dialogs || !provider)
        return;
    // Kept unchanged so Apply can tell which flags the user changed.
    const DlgDataSwoTraceWinSettings old = WindowRecord(provider->GetWindowSettings());
    DlgDataSwoTraceWinSettings record = old;
    DlgDataSwoConfig config;
    LoadSwoConfigDlgData(config);
    if (TdUserCommand* configure = TdFindUserCommand("OpenDlgSwoConfig"))
        config.helpTag = configure->GetHelpTag();
    // `config` lives on this stack frame; the pointer is used only until this function returns.
    record.swoConfig = &config;
    if (dialogs->OpenSwoTraceWinSettings(record, helpTag))
        ApplySwoTraceWinSettingsDlgData(old, record);
}

void LoadWatchpointsDlgData(DlgDataWatchpoints& record)
{
    TdWatchpointPair pair;
    // The record is filled from a fresh copy of both watchpoint units.
    GetWatchpointSettings(pair);
    const TdWatchpointSettings& first = pair.unit[0];
    const TdWatchpointSettings& second = pair.unit[1];
    record.dataSize1 = first.size;
    record.accessKind1 = first.access;
    record.choiceA1 = first.external;
    record.choiceB1 = first.mode;
    // Only the first unit's flags go to the record, and Apply writes them back only into the first
    // unit.
    record.flags = first.flags;
    record.address1 = first.addressText;
    record.addressMask1 = first.addressMaskText;
    record.data1 = first.dataText;
    record.dataMask1 = first.dataMaskText;
    record.dataSize2 = second.size;
    record.accessKind2 = second.access;
    record.choiceA2 = second.external;
    record.choiceB2 = second.mode;
    record.address2 = second.addressText;
    record.addressMask2 = second.addressMaskText;
    record.data2 = second.dataText;
    record.dataMask2 = second.dataMaskText;
    const TdEmuTargetInfo* info = TargetInfo();
    // False without target info; otherwise set only when coreFlags has the bit 0x80000.
    record.isArm7 = info && (info->coreFlags & 0x80000) != 0;
}

void ApplyWatchpointsDlgData(const DlgDataWatchpoints& record)
{
    TdWatchpointPair pair;
    // Starts from the current pair so fields the record does not carry keep their values.
    GetWatchpointSettings(pair);
    TdWatchpointSettings& first = pair.unit[0];
    TdWatchpointSettings& second = pair.unit[1];
    first.size = record.dataSize1;
    first.access = record.accessKind1;
    first.external = record.choiceA1;
    first.mode = record.choiceB1;
    first.flags = record.flags;
    first.addressText = record.address1;
    first.addressMaskText = record.addressMask1;
    first.dataText = record.data1;
    first.dataMaskText = record.dataMask1;
    second.size = record.dataSize2;
    second.access = record.accessKind2;
    second.external = record.choiceA2;
    second.mode = record.choiceB2;
    second.addressText = record.address2;
    second.addressMaskText = record.addressMask2;
    second.dataText = record.data2;
    second.dataMaskText = record.dataMask2;
    // Each of the eight texts, address and data with their masks for both units, is resolved into
    // its numeric value after all texts are stored.
    for (TdWatchpointSettings* unit : {&first, &second})
        for (const auto& [text, value] : {std::pair{&unit->addressText, &unit->addressValue},
                                          {&unit->addressMaskText, &unit->addressMask},
                                          {&unit->dataText, &unit->dataValue},
                                          {&unit->dataMaskText, &unit->dataMask}})
            ResolveWatchpointLocation(*text, *value);
    std::string message;
    // A nonzero result means the pair does not fit the resources: the message is shown and the
    // pair is not stored, so the edits exist only in this local copy.
    if (CheckWatchpointResources(pair, message) != 0)
    {
        DfMessageBoxText(message.c_str(), DfIconWarning, DfKindOk, nullptr);
        return;
    }
    SetWatchpointSettings(pair);
}

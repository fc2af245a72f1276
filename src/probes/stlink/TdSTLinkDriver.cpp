// The ST-LINK probe driver: its options and macro functions, connection, reset styles and
// strategies, disconnection and the probe-level operations. Probe choice and target access live
// in files of their own.
#include "stlink/TdSTLinkDriver.h"

#include "driver/TdDriverMacros.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdOptionList.h"
#include "driver/TdResults.h"
#include "driver/TdTargetInfo.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "stlink/FILELog.h"
#include "stlink/TdSTLinkTexts.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace
{
using TdResult::kFailed;
using TdResult::kOk;

// The device-layer results that end a connect, and the message each raises.
struct ResultMessage
{
    // A device-layer result code, compared as is against what OpenProbe or InitDebug answered.
    int result;
    // The TdStText message id that is raised for that result.
    uint32_t text;
};

// Results of OpenProbe that stop the connect. FirmwareOld is not listed, so it is only logged and
// the connect goes on.
constexpr ResultMessage kOpenMessages[] = {
    {DbgResult::BadIndexOrOpen, TdStText::NotOpened},
    {DbgResult::NoLibrary, TdStText::LibraryMissing},
    {DbgResult::Transport, TdStText::CommunicationFailed},
    {DbgResult::ProbeStatus, TdStText::ProbeError},
    {DbgResult::ProbeWait, TdStText::TargetNoAnswer},
    {DbgResult::FirmwareTooOld, TdStText::FirmwareTooOld},
    {DbgResult::InUse, TdStText::ProbeInUse},
};

// Results of InitDebug that stop the connect. Unlike the open table it also maps UnknownStatus,
// BadArgument and ResetTimeout, and it has no InUse row.
constexpr ResultMessage kInitMessages[] = {
    {DbgResult::BadIndexOrOpen, TdStText::NotOpened},
    {DbgResult::UnknownStatus, TdStText::NotOpened},
    {DbgResult::BadArgument, TdStText::NotOpened},
    {DbgResult::NoLibrary, TdStText::LibraryMissing},
    {DbgResult::Transport, TdStText::CommunicationFailed},
    {DbgResult::ProbeStatus, TdStText::ProbeError},
    {DbgResult::ProbeWait, TdStText::TargetNoAnswer},
    {DbgResult::FirmwareTooOld, TdStText::FirmwareTooOld},
    {DbgResult::ResetTimeout, TdStText::NoResetAtInit},
};

// Linear search by result. A null answer means the result is not fatal here, so the caller goes on
// to its own checks.
template <size_t N> const ResultMessage* MessageOf(const ResultMessage (&table)[N], int result)
{
    // The reference binds to the table element, so the returned pointer stays valid for the
    // table's static lifetime.
    for (const ResultMessage& row : table)
        if (row.result == result)
            return &row;
    return nullptr;
}

// The interface clocks the probe offers, fastest first: a clock's position is the index the
// device layer takes.
constexpr uint32_t kSwdClocksKhz[] = {4000, 1800, 950, 480, 240, 125, 100, 50, 25, 15, 5};
// JTAG clocks follow the same rule: 9000 kHz is index 0 and 140 kHz is index 6.
constexpr uint32_t kJtagClocksKhz[] = {9000, 4500, 2250, 1125, 562, 281, 140};

// Exact match only, for a speed the user configured. For SWD, 1800 gives 1 and 1000 gives -1,
// which SetInterfaceClock turns into an error.
template <size_t N> int ClockIndex(const uint32_t (&table)[N], uint32_t khz)
{
    for (size_t index = 0; index < N; ++index)
        if (table[index] == khz)
            return static_cast<int>(index);
    return -1;
}

// The fastest clock not above the speed asked for; the slowest when every clock is above it.
template <size_t N> uint32_t NearestClockIndex(const uint32_t (&table)[N], uint32_t khz)
{
    // The tables are sorted fastest first, so the first entry at or below the request is the
    // nearest not above it. For SWD, 1000 kHz gives index 2 (950 kHz) and 3 kHz gives index 10 (5
    // kHz).
    for (size_t index = 0; index < N; ++index)
        if (table[index] <= khz)
            return static_cast<uint32_t>(index);
    return static_cast<uint32_t>(N - 1);
}

// One reset style as offered to the host: its id, its short name and its longer description.
struct ResetStyleRow
{
    uint32_t id;
    const char* name;
    const char* description;
};

// The order here is the order GetResetStyles reports them in.
constexpr ResetStyleRow kResetStyles[] = {
    {TdSTLinkDriver::StyleSystem, "System", "System reset"},
    {TdSTLinkDriver::StyleCore, "Core", "Core reset"},
    {TdSTLinkDriver::StyleSoftware, "Software", "Software reset"},
    {TdSTLinkDriver::StyleHardwarePin, "Hardware reset pin", "Hardware reset using reset pin"},
};

constexpr const char* kOldFirmwareClockText =
    "\n\nST-Link firmware version less than 2.22 was detected.\nJTAG speed not possible to set in this "
    "version. The upgrade tool can be found in\nthe Zel Vantor installation, under arm\\drivers\\ST-Link.\n";
constexpr const char* kFirmware219Text =
    "\n\nST-Link firmware version 2.19 was detected.\nSWO does not work in this version. The upgrade tool "
    "can be found in\nthe Zel Vantor installation, under arm\\drivers\\ST-Link.\n";

// The target info is the single source of interface, speed, core type and log settings. Without it
// the driver cannot go on, so the call raises rather than answering null.
TdEmuTargetInfo& Info()
{
    TdEmuTargetInfo* info = TargetInfo();
    if (!info)
        ThrowError("The ST-LINK driver was used before the driver was initialised.");
    return *info;
}

// "%lu": one unsigned decimal number and nothing else.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    // unsigned long may be wider than 32 bits, hence the explicit range check below.
    unsigned long number = 0;
    char rest = 0;
    // %lu would accept a minus sign and wrap the value, so a leading '-' is refused first. %c
    // catches trailing text: "12" scans 1 item, "12x" scans 2 and fails.
    if (text.empty() || text.front() == '-' || std::sscanf(text.c_str(), "%lu%c", &number, &rest) != 1 ||
        number > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// The probe's macro functions: they take the arguments the host's macro language gives and
// answer as a probe without a CP15 does.
int16_t ProbeType(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    // Answers 0 only when called with exactly one argument; any other count fails.
    return CallMacroGuarded(
        [](uint32_t n, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            if (n != 1)
                return kFailed;
            value.SetInteger(0);
            return kOk;
        },
        count, nullptr, result, "DM10");
}

int16_t Cp15IsPresent(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    // Takes no arguments and always reports 0, meaning no CP15.
    return CallMacroGuarded(
        [](uint32_t n, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            if (n != 0)
                return kFailed;
            value.SetInteger(0);
            return kOk;
        },
        count, nullptr, result, "DM11");
}

int16_t Cp15ReadReg(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    // With four arguments the result is set to 0. Every count answers kFailed.
    return CallMacroGuarded(
        [](uint32_t n, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            if (n == 4)
                value.SetInteger(0);
            return kFailed;
        },
        count, nullptr, result, "DM12");
}

int16_t Cp15WriteReg(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    // With five arguments the result is set to 0. Every count answers kFailed.
    return CallMacroGuarded(
        [](uint32_t n, DkMacroValue*, DkMacroValue& value) -> int16_t
        {
            if (n == 5)
                value.SetInteger(0);
            return kFailed;
        },
        count, nullptr, result, "DM13");
}

void AddProbeMacros()
{
    // The table lives as long as the library: the records go in once, however often the
    // options are read.
    static std::once_flag added;
    // ParseOptions runs on each option read, and call_once keeps the four macros from being added
    // again.
    std::call_once(added,
                   []
                   {
                       AddDriverMacro("__probeType", "(string)", 1, &ProbeType);
                       AddDriverMacro("__jtagCP15IsPresent", "()", 0, &Cp15IsPresent);
                       AddDriverMacro("__jtagCP15ReadReg", "(CRn, CRm, op1, op2)", 4, &Cp15ReadReg);
                       AddDriverMacro("__jtagCP15WriteReg", "(CRn, CRm, op1, op2, value)", 5, &Cp15WriteReg);
                   });
}
} // namespace

// Holds a reference to the device layer, so the device must outlive the driver.
TdSTLinkDriver::TdSTLinkDriver(DbgDev& device, std::string libraryDirectory)
    : device_(device), libraryDirectory_(std::move(libraryDirectory))
{
}

TdSTLinkDriver& TheSTLinkDriver()
{
    // Built on first use over the default device layer and the driver's own library directory.
    static TdSTLinkDriver driver;
    return driver;
}

const char* TdSTLinkDriver::LibraryDirectory() const
{
    // An empty directory becomes null, which the device layer is given in place of a path.
    return libraryDirectory_.empty() ? nullptr : libraryDirectory_.c_str();
}

void TdSTLinkDriver::RaiseOnTransport(int result) const
{
    // Only Transport raises; every other result returns, for the caller to judge.
    if (result == DbgResult::Transport)
        ThrowErrorRes(TdStText::CommunicationFailed);
}

// ---- options ----

int16_t TdSTLinkDriver::ParseOptions(int argc, const char* const* argv)
{
    // Every option field is reset before parsing, so a later call without an option returns it to
    // its default instead of keeping the earlier value.
    const TdOptionList options(argc, argv);
    resetStrategy_ = 0;
    strategyDelay_ = 0;
    resetStyle_ = StyleSystem;
    settingsMarker_ = 0;
    silent_ = false;
    accessPort_ = 0;

    if (options.Has("--stlink_reset_strategy"))
    {
        const std::string value = options.Value("--stlink_reset_strategy");
        unsigned long strategy = 0;
        unsigned long delay = 0;
        // Both numbers are required: "2,100" parses, while "2" alone scans one item and is
        // refused. Text after the second number is not checked.
        if (value.empty() || std::sscanf(value.c_str(), "%lu,%lu", &strategy, &delay) != 2)
            ThrowErrorRes(TdStText::ResetStrategyBad);
        if (delay > kMaxStrategyDelayMs)
            ThrowErrorRes(TdStText::ResetStrategyDelay);
        // Stored as strategy plus 1, so 0 keeps meaning "no option". For example "2,100" stores 3
        // with a 100 ms delay, and StrategyValue gives back 2.
        resetStrategy_ = static_cast<uint32_t>(strategy) + 1;
        strategyDelay_ = static_cast<uint32_t>(delay);
    }
    if (options.Has("--stlink_silent_CPU_status_check"))
        silent_ = true;
    // The option is only honoured with a plain unsigned decimal value; anything else raises
    // DebugApBad.
    if (options.Has("--drv_debug_ap") && !ParseNumber(options.Value("--drv_debug_ap"), accessPort_))
        ThrowErrorRes(TdStText::DebugApBad);

    AddProbeMacros();
    return kOk;
}

// ---- connection ----

int16_t TdSTLinkDriver::Connect()
{
    try
    {
        // Every step happens in ConnectSteps, so this wrapper can mark the session as not
        // connected on any raised error.
        return ConnectSteps();
    }
    catch (const DbuErrorException&)
    {
        // The session did not open: it only has to be closed, nothing in it is to be kept.
        connectError_ = 1;
        // connectError_ is left at 1, so IsConnected reports false after a failed connect.
        throw;
    }
}

int16_t TdSTLinkDriver::ConnectSteps()
{
    TdEmuTargetInfo& info = Info();
    // 1.
    connectError_ = 0;
    // State from an earlier session is cleared before anything is opened, so a failed connect
    // cannot leave stale halt, cache or vector-catch state behind.
    halted_ = false;
    InvalidateBlocks();
    vectorCatch_ = 0;
    styleResetFailed_ = false;
    BuildRegisterLayout();

    // 2.
    if (!info.communicationLog.empty())
    {
        // The log file name is reported before the log is opened.
        LogMessage((ResFormat(TdStText::CommunicationLogFile) % info.communicationLog).Str());
        CommLogOpen(info.communicationLog);
    }

    // 3.
    CommLogLine("STLinkOpen");
    // ChooseProbe raises on failure, so a choice always exists from here on.
    const Choice choice = ChooseProbe(info);
    probeName_ = choice.name;

    // 4.
    UxPersistentStorage* debug = UxPersistentStorage::GetStorage("Debug");
    // Style and strategy are stored per driver key, the same section Disconnect writes to.
    const std::string section = info.GetDriverKeyName();
    if (debug)
    {
        uint32_t storedStyle = 0;
        uint32_t storedStrategy = 0;
        const bool haveStyle = debug->Load(section, "stlinkResetStyle", storedStyle);
        const bool haveStrategy = debug->Load(section, "stlinkResetStrategy", storedStrategy);
        // A non-zero marker tells Disconnect that storage was read, so the style and strategy are
        // written back.
        settingsMarker_ = 5;
        // A stored style is reused only when it was saved under the same strategy as now. For
        // example, a style stored with strategy 3 is ignored when the option is absent (0).
        if (haveStyle && haveStrategy && storedStrategy == resetStrategy_ && storedStyle < 5)
            resetStyle_ = storedStyle;
    }

    // 5. The M0 cores have no core-only reset.
    if (info.IsCortexM0OrM0Plus() && resetStyle_ == StyleCore)
        resetStyle_ = StyleSoftware;

    // 6.
    const int opened = device_.OpenProbe(LibraryDirectory(), choice.index, 0);
    // Fatal open results raise their message; FirmwareOld is only logged below.
    if (const ResultMessage* message = MessageOf(kOpenMessages, opened))
        ThrowErrorRes(message->text);
    if (opened == DbgResult::FirmwareOld)
        LogMessageRes(TdStText::FirmwareOld);
    // Whatever else kept the probe closed (gone since the listing, refused), nothing may be sent.
    if (!device_.IsOpen())
        ThrowErrorRes(TdStText::NotOpened);

    // 7.
    const uint32_t strategy = StrategyValue();
    const bool swd = info.interface == TdEmuTargetInfo::Swd;
    // Strategy 2 is passed as the second flag and any strategy but 3 sets the last one. The access
    // port comes from --drv_debug_ap.
    const int initialised = device_.InitDebug(swd, strategy == 2, info.attach, accessPort_, strategy != 3);
    // Same pattern as the open step, but with the init table.
    if (const ResultMessage* message = MessageOf(kInitMessages, initialised))
        ThrowErrorRes(message->text);
    if (initialised == DbgResult::FirmwareOld)
        LogMessageRes(TdStText::FirmwareOld);
    // A core that did not halt or stays in reset can still be debugged; a probe that never
    // entered debug mode cannot.
    if (!device_.InDebugMode())
        ThrowErrorRes(TdStText::NotOpened);

    // 8., 9.
    SetInterfaceClock(info);

    // 10.
    const DbgVersion& version = device_.Version();
    // Output longer than 512 bytes is cut off by snprintf rather than overrunning the buffer.
    char line[512];
    std::snprintf(line, sizeof line,
                  "Connected to %s [%s mode %lu kHz] Firmware V%d.J%02d.S%d (Probe no: %s)",
                  choice.type.c_str(), swd ? "SWD" : "JTAG", static_cast<unsigned long>(clockKhz_), version.v,
                  version.j, version.s, choice.name.c_str());
    LogMessage(line);

    // 11.
    if (debug)
    {
        debug->Store(section, "stlinkserialNo", choice.name);
        debug->Store(section, "stlinkfoundProbes", choice.foundProbes);
    }

    // 12.
    if (!info.attach)
    {
        // Strategy 2 skips the reset here; every other strategy resets through ResetWithStrategy
        // before the core is stopped.
        if (strategy != 2)
            ResetWithStrategy();
        LogMessageRes(TdStText::ResetAfterConnect);
        Stop();
    }
    return kOk;
}

void TdSTLinkDriver::SetInterfaceClock(const TdEmuTargetInfo& info)
{
    // 8.
    const uint32_t speed = info.interfaceSpeed;
    // Adaptive clocking is refused outright at connect. SetSpeed only logs it.
    if (speed == TdEmuTargetInfo::kSpeedAdaptive)
        ThrowErrorRes(TdStText::AdaptiveClock);
    // Automatic speed, or a clock the probe refused, leaves the reported clock at the default.
    clockKhz_ = kDefaultClockKhz;
    bool refused = false;
    if (speed != TdEmuTargetInfo::kSpeedAuto)
    {
        const bool swd = info.interface == TdEmuTargetInfo::Swd;
        // The configured speed must be one of the table clocks exactly.
        const int index = swd ? ClockIndex(kSwdClocksKhz, speed) : ClockIndex(kJtagClocksKhz, speed);
        if (index < 0)
            ThrowError((ResFormat(TdStText::SpeedUnsupported) % speed).Str());
        const int result = swd ? device_.SetSwdClock(static_cast<uint32_t>(index))
                               : device_.SetJtagClock(static_cast<uint32_t>(index));
        // Only a successful set changes the reported clock. NotSupported is noted for the firmware
        // warning, and other results are dropped.
        if (result == DbgResult::Ok)
            clockKhz_ = speed;
        // Refusal is tracked separately because old firmware cannot set the JTAG clock at all.
        refused = result == DbgResult::NotSupported;
    }

    // 9. Firmware worth upgrading, once per probe unless the user says otherwise.
    const DbgVersion& version = device_.Version();
    char category[128];
    // Version 2 with J below 22 that refused the clock gets the upgrade warning.
    if (refused && version.v == 2 && version.j < 22)
    {
        // The probe name is part of the category, so the user's "don't ask again" choice applies
        // per probe. snprintf cuts names that would overflow 128 bytes.
        std::snprintf(category, sizeof category, "ST-Link_not_222_FW_%s", probeName_.c_str());
        ReportWarningDontAsk(category, kOldFirmwareClockText);
    }
    // Firmware J19 gets its own per-probe warning, whether or not the clock was refused.
    if (!(refused && version.v != 2) && version.v == 2 && version.j == 19)
    {
        std::snprintf(category, sizeof category, "ST-Link_219_FW_%s", probeName_.c_str());
        ReportWarningDontAsk(category, kFirmware219Text);
    }
}

int16_t TdSTLinkDriver::Disconnect()
{
    // The shutdown line is written before CommLogClose so that it reaches the log.
    CommLogLine("Shutdown");
    // A session that ended in error because the chosen reset did not work starts the next one
    // from the system reset; an error of anything else leaves the user's choice alone.
    int16_t pending = 0;
    if (FetchDriverErrorCode(pending, false) && styleResetFailed_)
        resetStyle_ = StyleSystem;
    // Closing order: the log, then leaving debug on the access port, then closing the probe.
    CommLogClose();
    device_.ShutdownDebug(accessPort_);
    device_.CloseProbe();
    // The driver reports disconnected from here on, whether or not the probe was ever opened.
    connectError_ = 1;
    halted_ = false;
    InvalidateBlocks();
    // A session that never read storage (no storage, or the connect failed before step 4) writes
    // nothing back.
    if (settingsMarker_ == 0)
        return kOk;
    if (UxPersistentStorage* debug = UxPersistentStorage::GetStorage("Debug"))
    {
        const std::string section = Info().GetDriverKeyName();
        debug->Store(section, "stlinkResetStyle", resetStyle_);
        // The strategy is stored with the style so that ConnectSteps only reuses a style saved
        // under the same strategy.
        debug->Store(section, "stlinkResetStrategy", resetStrategy_);
    }
    return kOk;
}

int16_t TdSTLinkDriver::SetSpeed(uint32_t speed)
{
    // 0 (the probe's default) and all bits set leave the clock as it is.
    if (speed == 0 || speed == UINT32_MAX)
        return static_cast<int16_t>(clockKhz_);
    // Adaptive clocking is not an error here: it is logged and the clock stays as it is.
    if (speed == TdEmuTargetInfo::kSpeedAdaptive)
    {
        LogMessageRes(TdStText::AdaptiveClock);
        return static_cast<int16_t>(clockKhz_);
    }
    const TdEmuTargetInfo* info = TargetInfo();
    // Without target info the JTAG table is used.
    const bool swd = info && info->interface == TdEmuTargetInfo::Swd;
    // Unlike a connect, any requested speed is accepted and rounded down to a table clock.
    const uint32_t index =
        swd ? NearestClockIndex(kSwdClocksKhz, speed) : NearestClockIndex(kJtagClocksKhz, speed);
    const int result = swd ? device_.SetSwdClock(index) : device_.SetJtagClock(index);
    RaiseOnTransport(result);
    // On success the reported clock is the table clock, not the request: SWD 1000 reports 950.
    if (result == DbgResult::Ok)
        clockKhz_ = swd ? kSwdClocksKhz[index] : kJtagClocksKhz[index];
    else
        LogMessage((ResFormat(TdStText::SpeedRequested) % speed).Str());
    // Every table clock fits in int16_t, the largest being 9000.
    return static_cast<int16_t>(clockKhz_);
}

// ---- reset ----

int16_t TdSTLinkDriver::Reset()
{
    halted_ = false;
    InvalidateBlocks();
    try
    {
        // Resets with the user's style. The delay argument is not used by HwReset.
        HwReset(strategyDelay_, resetStyle_);
    }
    catch (const DbuErrorException&)
    {
        // Disconnect reads this flag to fall back to the system reset for the next session.
        styleResetFailed_ = true;
        throw;
    }
    // A success clears any earlier failure, so a working style is kept.
    styleResetFailed_ = false;
    return kOk;
}

// The delay parameter is ignored; only the style picks the device call.
int16_t TdSTLinkDriver::HwReset(uint32_t, uint32_t style)
{
    halted_ = false;
    InvalidateBlocks();
    int result = DbgResult::Ok;
    switch (style)
    {
    // Software style makes no reset call here; the core is only halted below.
    case StyleSoftware:
        break;
    case StyleCore:
        result = device_.ResetCore(false, accessPort_, false);
        break;
    case StyleHardwarePin:
        result = device_.TargetHardReset(2);
        if (result == DbgResult::NotSupported)
            ReportErrorRes(2, TdStText::NoResetPin);
        break;
    // System style, and any id that is not listed, do the system variant of ResetCore.
    default:
        result = device_.ResetCore(false, accessPort_, true);
        break;
    }
    switch (result)
    {
    // Transport failures raise CommunicationFailed. The other listed results report their own
    // message with 2 through ReportErrorRes.
    case DbgResult::Transport:
        ThrowErrorRes(TdStText::CommunicationFailed);
    case DbgResult::ResetTimeout:
        ReportErrorRes(2, TdStText::ResetTimeout);
        break;
    case DbgResult::StillInReset:
        ReportErrorRes(2, TdStText::StillInReset);
        break;
    case DbgResult::NotHalted:
        ReportErrorRes(2, TdStText::NotHaltedAfterReset);
        break;
    default:
        break;
    }
    // The core is halted after every style, and only a transport failure of the halt raises.
    RaiseOnTransport(device_.HaltCore(true, accessPort_));
    LogMessage((ResFormat(TdStText::ResetDone) % style).Str());
    return kOk;
}

int16_t TdSTLinkDriver::ResetWithStrategy()
{
    CommLogLine("Reset");
    // The strategy value is used as the style id: 1 selects the reset pin, 3 core and 4 software,
    // while 0, 2 and any other value take the system branch.
    HwReset(strategyDelay_, StrategyValue());
    return kOk;
}

int32_t TdSTLinkDriver::GetResetStyles(uint32_t capacity, TdResetStyleRecord* records)
{
    const TdEmuTargetInfo* info = TargetInfo();
    // Without target info the core reset is still offered.
    const bool coreResetOffered = !(info && info->IsCortexM0OrM0Plus());
    uint32_t filled = 0;
    for (const ResetStyleRow& row : kResetStyles)
    {
        // Null records or a zero capacity answer 0. The loop also stops once the caller's capacity
        // is filled.
        if (filled >= capacity || !records)
            break;
        // M0 and M0+ cores have no core reset, so they get three rows: System, Hardware reset pin,
        // Software.
        if (row.id == StyleCore && !coreResetOffered)
            continue;
        // Exactly one row is flagged as current, the one matching resetStyle_.
        records[filled++] = {static_cast<int>(row.id), row.id == resetStyle_ ? 1 : 0, row.name,
                             row.description};
    }
    return static_cast<int32_t>(filled);
}

int16_t TdSTLinkDriver::SelectResetStyle(uint32_t styleId)
{
    // The id is taken as given, with no check against the table.
    resetStyle_ = styleId;
    // An explicit choice clears the failure flag, so Disconnect will not replace it with the
    // system reset.
    styleResetFailed_ = false;
    return kOk;
}

// ---- probe-level operations ----

bool TdSTLinkDriver::CheckSwoSupport()
{
    const TdEmuTargetInfo* info = TargetInfo();
    // Only M3, M4 and M7 cores over SWD qualify.
    if (!info || !(info->IsCortexM3() || info->IsCortexM4() || info->IsCortexM7()))
        return false;
    if (info->interface != TdEmuTargetInfo::Swd)
        return false;
    float volts = 0;
    // Reading the target voltage doubles as a probe capability check: only NotSupported rules SWO
    // out, and the voltage itself is discarded.
    return device_.ReadTargetVoltage(&volts) != DbgResult::NotSupported;
}

int16_t TdSTLinkDriver::GetSwoSpeedInfo(uint32_t* record)
{
    if (!record)
        return kFailed;
    // Only entries 2 to 4 are written, so the caller's array must hold at least five.
    record[2] = 2000000;
    record[3] = 1;
    record[4] = 100;
    return kOk;
}

int16_t TdSTLinkDriver::StartSwo(uint32_t baudRate)
{
    // The baud rate is passed through and the device-layer result is answered as is.
    return static_cast<int16_t>(device_.StartSwoCapture(baudRate, 4096));
}

int16_t TdSTLinkDriver::StopSwo()
{
    return static_cast<int16_t>(device_.StopSwoCapture());
}

int16_t TdSTLinkDriver::ReadSwo(uint8_t* buffer, uint32_t* count)
{
    if (!count)
        return kFailed;
    // The probe's count is never trusted beyond the caller's buffer: what does not fit stays in
    // the probe for the next read.
    uint32_t got = 0;
    // On entry *count is the buffer's capacity; on return it is the number of bytes read.
    const int result = device_.ReadSwo(buffer, *count, &got);
    *count = result == DbgResult::Ok ? got : 0;
    // A read that got nothing counts as failure, just like an error.
    return *count ? kOk : kFailed;
}

void TdSTLinkDriver::GetPowerSamplingCaps(uint32_t* sampleRate, uint32_t* v1, uint32_t* v2, uint32_t* v3,
                                          uint32_t* v4)
{
    // Each non-null output gets its fixed value; null outputs are skipped.
    for (auto [out, value] : {std::pair{sampleRate, 100u}, std::pair{v1, 1u}, std::pair{v2, 1000u},
                              std::pair{v3, 0u}, std::pair{v4, 500u}})
        if (out)
            *out = value;
}

int16_t TdSTLinkDriver::SetupPowerChannels(uint32_t* first, uint32_t* second)
{
    if (first)
        *first = 100;
    if (second)
        *second = 0;
    return kOk;
}

// No samples are ever delivered; the count is set to 0 when given.
void TdSTLinkDriver::ReadPowerSamples(void*, uint32_t* sampleCount)
{
    if (sampleCount)
        *sampleCount = 0;
}

bool TdSTLinkDriver::CanAccessMemoryWhileRunning()
{
    const TdEmuTargetInfo* info = TargetInfo();
    // Only M-profile targets qualify; without target info the answer is false.
    return info && info->IsMProfile();
}

int16_t TdSTLinkDriver::SetVectorCatch(uint32_t mask)
{
    // Only stored here, for GetVectorCatch; a connect resets it to 0.
    vectorCatch_ = mask;
    return kOk;
}

uint32_t TdSTLinkDriver::GetBreakpointKindAt(uint32_t, uint32_t address, uint32_t)
{
    // The bounds are inclusive. 0x20000400 and 0x60000000 give 2, while 0x08000100 and 0x40000000
    // give 1.
    const bool ram =
        (address >= 0x20000000 && address <= 0x3FFFFFFF) || (address >= 0x60000000 && address <= 0x9FFFFFFF);
    return ram ? 2 : 1;
}

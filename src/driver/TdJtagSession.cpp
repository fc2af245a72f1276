// The facade's session work: connecting and checking the core, choosing the trace engines,
// ending the probe session, the facade's own options and settings, the reset sequence of the
// devices that need one, and the detection breakpoint.
#include "driver/DbuMemoryFilter.h"
#include "driver/TdDebugSettings.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdJtagFacadeState.h"
#include "driver/TdOptionList.h"
#include "driver/TdTicks.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkUle.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "win/WinSleep.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <atomic>
#include <strings.h>

namespace
{

using TdDebugSettings::kDebugStorage;
// Storage key under the driver section: JtagConnect loads it into cStepIntDis and StoreSettings
// writes it back when the session ends.
constexpr const char* kCStepIntDisKey = "CStepIntDis";
constexpr const char* kLeaveTargetRunningKey = "LeaveTargetRunning";

// JtagSetupSoftwareBreakpointDetection reads this once per setup; while it holds null, setup only
// warns and leaves no breakpoint.
std::atomic<TdDetectionBreakpointMaker> detectionBreakpointMaker{nullptr};

using TdDebugSettings::DriverSection;

// Empty when no target information exists, so every NameBegins test fails and the device-specific
// checks are skipped.
std::string DeviceName()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info ? info->deviceName : std::string();
}

// Case-insensitive prefix test: "stm32f103" begins with "STM32F", and a name shorter than the
// prefix never matches.
bool NameBegins(const std::string& name, const char* prefix)
{
    const size_t length = std::char_traits<char>::length(prefix);
    return name.size() >= length && strncasecmp(name.c_str(), prefix, length) == 0;
}

// ---- core check ----

constexpr uint32_t kCpuId = 0xE000ED00;
// Compared with CPUID bits 31-24; a different implementer only draws a warning, and the check goes
// on.
constexpr uint32_t kArmImplementer = 0x41;

struct CorePart
{
    uint32_t part;
    const char* name;
};

constexpr CorePart kCoreParts[] = {
    {0xC20, "Cortex-M0"}, {0xC21, "Cortex-M1"},  {0xC23, "Cortex-M3"},  {0xC24, "Cortex-M4"},
    {0xC27, "Cortex-M7"}, {0xC60, "Cortex-M0+"}, {0xD20, "Cortex-M23"},
};

// A part number missing from kCoreParts gives "Cortex-Unknown", which is used only as the core's
// name in a mismatch message.
const char* CoreNameOfPart(uint32_t part)
{
    for (const CorePart& row : kCoreParts)
        if (row.part == part)
            return row.name;
    return "Cortex-Unknown";
}

// The selected core and the part number its CPUID must show.
struct SelectedCoreCheck
{
    bool (*selected)(const TdTargetInfo& info);
    uint32_t expectedPart;
    const char* mismatch;
};

// True only when every bit of the mask is set in coreFlags, not when just some are.
bool FlagsHave(const TdTargetInfo& info, uint32_t mask)
{
    return (info.coreFlags & mask) == mask;
}

// JtagCheckTargetCore stops at the first row whose test holds, so only that row's part number is
// demanded; a selection that matches no row passes unchecked.
constexpr SelectedCoreCheck kSelectedCoreChecks[] = {
    {[](const TdTargetInfo& i) { return FlagsHave(i, 0x101100F); }, 0xC20,
     "Selected core (Cortex-M0) is not same as the target core (%s)"},
    {[](const TdTargetInfo& i) { return i.IsCortexM0Plus(); }, 0xC60,
     "Selected core (Cortex-M0P) is not same as the target core (%s)"},
    {[](const TdTargetInfo& i) { return i.IsCortexM1(); }, 0xC21,
     "Selected core (Cortex-M1) is not same as the target core (%s)"},
    {[](const TdTargetInfo& i) { return i.IsCortexM3(); }, 0xC23,
     "Selected core (Cortex-M3) is not same as the target core (%s)"},
    {[](const TdTargetInfo& i) { return i.IsCortexM4(); }, 0xC24,
     "Selected core (Cortex-M4) is not same as the target core (%s)"},
    {[](const TdTargetInfo& i) { return i.IsCortexM7(); }, 0xC27,
     "Selected core (Cortex-M7) is not same as the target core (%s)"},
    {[](const TdTargetInfo& i) { return FlagsHave(i, 0x1B0AF) && (i.coreSubtype & 1) != 0; }, 0xD20,
     "Selected core (Cortex-M23) is not same as the target core (%s)"},
};

constexpr uint32_t kRomTableM7 = 0xE00FE000;
constexpr uint32_t kRomTable = 0xE00FF000;
// ROM-table entries lie below the table's own registers.
constexpr uint32_t kRomEntriesEnd = 0xF00;
constexpr uint32_t kRomComponentsRead = 10;
constexpr uint32_t kIdRegistersFirst = 0xFD0;
constexpr uint32_t kIdRegistersEnd = 0x1000;
constexpr uint32_t kPeripheralId1 = 0xFE4;
constexpr uint32_t kPeripheralId2 = 0xFE8;
// JEP106 identity codes of the ROM tables of the devices that may be debugged as STM32.
constexpr uint32_t kStm32IdentityCodes[] = {0x20, 0x3B};

// The components the ROM table names; their identification is read but not used.
void ReadRomTableComponents(uint32_t table)
{
    uint32_t components = 0;
    // The scan ends at the first zero entry, at kRomEntriesEnd, or once kRomComponentsRead
    // components were read.
    for (uint32_t offset = 0; offset < kRomEntriesEnd && components < kRomComponentsRead; offset += 4)
    {
        const uint32_t entry = JtagReadWord(table + offset);
        if (entry == 0)
            break;
        // Only entries whose low four bits are 3 lead to a component; other entries are skipped
        // and not counted.
        if ((entry & 0xF) != 3)
            continue;
        // The entry is added to the table in 32-bit arithmetic, so it wraps: table 0xE00FF000 with
        // entry 0xFFF0F003 gives 0xE000E003, aligned down to 0xE000E000.
        const uint32_t component = (table + entry) & ~0xFFFu;
        // Twelve word reads per component, from 0xFD0 to 0xFFC; the values are discarded.
        for (uint32_t id = kIdRegistersFirst; id < kIdRegistersEnd; id += 4)
            JtagReadWord(component + id);
        ++components;
    }
}

void CheckDeviceIdentity(uint32_t table)
{
    const uint32_t pid1 = JtagReadWord(table + kPeripheralId1);
    const uint32_t pid2 = JtagReadWord(table + kPeripheralId2);
    // The code is built only when bit 3 of the second register is set. Its low three bits form the
    // high part and the first register's bits above bit 3 the low part, so pid2 0x0A with pid1
    // 0x00 gives 0x20. Otherwise the code is 0, which is also the result when both reads fail,
    // because a failed read answers 0.
    const uint32_t code = (pid2 & 0x8) ? (((pid2 & 7) << 4) | (pid1 >> 4)) : 0;
    const std::string device = DeviceName();
    // Devices with other names are not checked at all; for a matching name, a code outside
    // kStm32IdentityCodes raises an error that ends the core check.
    if (!NameBegins(device, "STM32F") && !NameBegins(device, "STM32L"))
        return;
    if (std::find(std::begin(kStm32IdentityCodes), std::end(kStm32IdentityCodes), code) ==
        std::end(kStm32IdentityCodes))
        ThrowError("The selected device does not match the target device");
}

// ---- connect ----

constexpr uint32_t kStm32DebugMcuId = 0xE0042000;
constexpr uint32_t kStm32MediumDensity = 0x410;
constexpr uint32_t kStm32OldRevisions[] = {0x0000, 0x2000, 0x2001};
constexpr const char* kStm32RevisionNote =
    "\n\nThe STM32 device detected in your hardware is not the latest revision.\nRevision B and Z of "
    "STM32 medium density devices are not compatible with\nthis version of the toolchain.\n\nST "
    "recommends that you use the latest STM32 chip revision.\nPlease refer to ST technical note "
    "TN0067.\n";

std::string ProjectFileStem()
{
    // The project file's path comes from expanding this variable; if the expansion fails, an error
    // is raised, and JtagConnect's catch then closes the probe session.
    std::string name = "$PROJ_FNAME$";
    std::string error;
    if (!UxExpandSingleArgVars(name, false, error))
        ThrowErrorRes(TdText::ProjectNameUnknown);
    // The extension is cut only when the last dot lies after the last slash: "/w/app.ewp" gives
    // "/w/app", while "/w.d/app" stays whole.
    const size_t folder = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder))
        name.erase(dot);
    return name;
}

void WarnOfOldStm32Revision()
{
    if (!NameBegins(DeviceName(), "stm32f10"))
        return;
    const uint32_t id = JtagReadWord(kStm32DebugMcuId);
    // The low 12 bits hold the device field and the top half holds the revision: 0x20000410 gives
    // field 0x410 and revision 0x2000, which is listed as old.
    if ((id & 0xFFF) != kStm32MediumDensity)
        return;
    const uint32_t revision = id >> 16;
    if (std::find(std::begin(kStm32OldRevisions), std::end(kStm32OldRevisions), revision) ==
        std::end(kStm32OldRevisions))
        return;
    // The key includes the project's stem, so each project has its own don't-ask key.
    ReportWarningDontAsk("STM32RevBZ_" + ProjectFileStem(), kStm32RevisionNote);
}

void ForgetEngines(TdJtagFacadeState& state)
{
    state.etm = nullptr;
    state.mtb = nullptr;
    state.etm3 = nullptr;
    state.swo = nullptr;
}

// The instruction-trace engine of the core, when the trace subsystem offers one.
void ChooseTraceEngine(TdJtagFacadeState& state, TdTraceEngineProvider& provider)
{
    // Exactly one engine kind is requested, chosen by core: ETMv3 for Cortex-M3 or M4, MTB for
    // Cortex-M0+, and the ETM engine for every other core or when no target information exists.
    const TdEmuTargetInfo* info = TargetInfo();
    if (info && info->IsCortexM3OrM4())
        state.etm3 = provider.Etm3Engine();
    else if (info && info->IsCortexM0Plus())
        state.mtb = provider.MtbEngine();
    else
        state.etm = provider.EtmEngine();
    // The provider may answer null, so the flag records whether an engine was actually obtained,
    // not merely requested.
    state.traceEngineChosen = state.etm || state.mtb || state.etm3;
}

void StartEngineSessions(TdJtagFacadeState& state)
{
    if (state.etm)
        state.etm->Initialize();
    if (state.mtb)
        state.mtb->Initialize();
    if (state.etm3)
        state.etm3->Initialize();
    if (state.swo)
    {
        // SWO gets the power sampler, or null, before it initialises; EndEngineSessions detaches
        // it again before the sampler is freed.
        state.swo->SetPowerSampling(state.power.get());
        state.swo->Initialize();
    }
}

// What went wrong is the connect's to report: a failure while closing adds nothing to it.
void CloseFailedConnect(TdJtagFacadeState& state, TdEmulDriver& driver)
{
    // Leaves the facade as a fresh connect would, so no engine from the failed attempt is used or
    // shut down later.
    ForgetEngines(state);
    state.power.reset();
    state.traceEngineChosen = false;
    state.swoEngineChosen = false;
    try
    {
        // Only the driver's error exceptions are swallowed here; any other exception from
        // Disconnect still propagates.
        driver.Disconnect();
    }
    catch (const DbuErrorException&)
    {
    }
}

void StoreSettings(const TdJtagFacadeState& state)
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kDebugStorage);
    if (!storage)
        return;
    const std::string section = DriverSection();
    // Both settings are stored under the current driver's section, where JtagConnect and
    // JtagParseOptions load them.
    storage->Store(section, kCStepIntDisKey, static_cast<int32_t>(state.cStepIntDis.load()));
    storage->Store(section, kLeaveTargetRunningKey, static_cast<int32_t>(state.leaveTargetRunning.load()));
}

void EndEngineSessions(TdJtagFacadeState& state)
{
    if (state.etm)
        state.etm->Shutdown();
    if (state.mtb)
        state.mtb->Shutdown();
    if (state.etm3)
        state.etm3->Shutdown();
    if (state.swo)
        state.swo->Shutdown();
    // The sampler is shut down after the engines, and SWO drops its pointer to the sampler before
    // the sampler is freed.
    if (state.power)
        state.power->Shutdown();
    if (state.swo)
        state.swo->SetPowerSampling(nullptr);
    state.power.reset();
}

// ---- device reset sequence ----

constexpr uint32_t kLm3DeviceClass = 0x400FE800;
constexpr uint32_t kLm3SequenceClasses[] = {0x10040203, 0x10040204, 0x10040205, 0x10060001, 0x10060002};
constexpr uint32_t kLm3ClockResetClasses[] = {0x10040202, 0x10040203, 0x10040204,
                                              0x10040205, 0x10060001, 0x10060002};
constexpr uint32_t kLm3ClockReset = 0x400FE0F0;
// How long a step of the sequence waits for the flash controller.
constexpr uint32_t kLm3WaitLimitMs = 2000;

enum class Lm3Op
{
    Write,       // word = a
    SetBits,     // word |= a
    AndOr,       // word = (word & a) | b
    Pause,       // sleep a ms
    WaitLowZero, // until the low 16 bits of the word read 0
    Read,        // read the word, value unused
};

struct Lm3Step
{
    Lm3Op op;
    uint32_t address;
    uint32_t a;
    uint32_t b;
};

// JtagLm3ResetSequence runs every row in order. Write results are not checked, and in the
// read-modify-write rows a failed read counts as 0.
constexpr Lm3Step kLm3ResetSequence[] = {
    // Halt the core and catch the reset.
    {Lm3Op::Write, 0xE000EDF0, 0xA05F0003, 0},
    {Lm3Op::Write, 0xE000EDFC, 0x01000001, 0},
    // Clocks.
    {Lm3Op::SetBits, 0x400FE070, 0x4000, 0},
    {Lm3Op::Pause, 0, 100, 0},
    {Lm3Op::SetBits, 0x400FE040, 0x30000, 0},
    {Lm3Op::SetBits, 0x400FE048, 0x10000, 0},
    {Lm3Op::Pause, 0, 100, 0},
    {Lm3Op::AndOr, 0x400FE060, 0xFFBFFFFF, 0x800},
    {Lm3Op::SetBits, 0x400FE070, 0x800, 0},
    {Lm3Op::Pause, 0, 200, 0},
    {Lm3Op::AndOr, 0x400FE060, 0x1, 0x078E3AD0},
    {Lm3Op::Write, 0x400FE070, 0x07806810, 0},
    {Lm3Op::Write, 0x400FE060, 0x078E3AD1, 0},
    {Lm3Op::Pause, 0, 100, 0},
    // System control registers to their reset values.
    {Lm3Op::Write, 0x400FE144, 0x07800000, 0},
    {Lm3Op::Write, 0x400FE100, 0x40, 0},
    {Lm3Op::Write, 0x400FE110, 0x40, 0},
    {Lm3Op::Write, 0x400FE120, 0x40, 0},
    {Lm3Op::Write, 0x400FE104, 0, 0},
    {Lm3Op::Write, 0x400FE108, 0, 0},
    {Lm3Op::Write, 0x400FE114, 0, 0},
    {Lm3Op::Write, 0x400FE118, 0, 0},
    {Lm3Op::Write, 0x400FE124, 0, 0},
    {Lm3Op::Write, 0x400FE128, 0, 0},
    {Lm3Op::Write, 0x400FE030, 0, 0},
    {Lm3Op::Write, 0x400FE054, 0, 0},
    {Lm3Op::Write, 0x400FE06C, 0, 0},
    {Lm3Op::Write, 0x400FE07C, 0, 0},
    {Lm3Op::Write, 0x400FE150, 0, 0},
    {Lm3Op::Write, 0x400FE170, 0, 0},
    // Peripheral resets pulsed.
    {Lm3Op::Write, 0x400FE040, 0xFFFFFFFF, 0},
    {Lm3Op::Write, 0x400FE044, 0xFFFFFFFF, 0},
    {Lm3Op::Write, 0x400FE048, 0xFFFFFFFF, 0},
    {Lm3Op::Pause, 0, 100, 0},
    {Lm3Op::Write, 0x400FE040, 0, 0},
    {Lm3Op::Write, 0x400FE044, 0, 0},
    {Lm3Op::Write, 0x400FE048, 0, 0},
    {Lm3Op::Write, 0x400FE058, 0xFFFFFFFF, 0},
    // Flash controller idle, then its registers cleared.
    {Lm3Op::WaitLowZero, 0x400FD008, 0, 0},
    {Lm3Op::WaitLowZero, 0x400FD020, 0, 0},
    {Lm3Op::Write, 0x400FD000, 0, 0},
    {Lm3Op::Write, 0x400FD010, 0, 0},
    {Lm3Op::Write, 0x400FD014, 0xFFFFFFFF, 0},
    {Lm3Op::Write, 0x400FD030, 0, 0},
    // System reset request.
    {Lm3Op::Read, 0xE000EDF0, 0, 0},
    {Lm3Op::Write, 0xE000ED0C, 0x05FA0001, 0},
    {Lm3Op::Pause, 0, 200, 0},
};

using TdTicks::Ticks31;

// The flash controller may never become idle (a device in a bad state, a probe that reads
// nothing but ones): the wait is bounded and ends with an error.
void WaitLowHalfZero(uint32_t address)
{
    // Ticks31 counts in 31 bits, so the elapsed time is masked to 31 bits to survive a wrap: going
    // from 0x7FFFFF00 to 0x00000100 gives 0x200, which is 512 ms.
    const uint32_t start = Ticks31();
    while ((JtagReadWord(address) & 0xFFFF) != 0)
    {
        if (((Ticks31() - start) & 0x7FFFFFFF) >= kLm3WaitLimitMs)
            ReportErrorRes(2, TdText::DeviceResetSequenceStuck);
        Sleep(1);
    }
}

void RunLm3Step(const Lm3Step& step)
{
    switch (step.op)
    {
    case Lm3Op::Write:
        JtagWriteWord(step.address, step.a);
        break;
    case Lm3Op::SetBits:
        // Read-modify-write: bits outside a keep the value that was just read.
        JtagWriteWord(step.address, JtagReadWord(step.address) | step.a);
        break;
    case Lm3Op::AndOr:
        JtagWriteWord(step.address, (JtagReadWord(step.address) & step.a) | step.b);
        break;
    case Lm3Op::Pause:
        Sleep(step.a);
        break;
    case Lm3Op::WaitLowZero:
        WaitLowHalfZero(step.address);
        break;
    case Lm3Op::Read:
        JtagReadWord(step.address);
        break;
    }
}

bool InList(uint32_t value, const uint32_t* first, const uint32_t* last)
{
    return std::find(first, last, value) != last;
}

} // namespace

// Stored for later setups; storing null makes every later setup only warn.
void SetDetectionBreakpointMaker(TdDetectionBreakpointMaker maker)
{
    detectionBreakpointMaker.store(maker);
}

void JtagCheckTargetCore()
{
    const TdEmuTargetInfo* infoPointer = TargetInfo();
    // With no target information or a core outside the M profile, nothing is checked and
    // coreRevision keeps its last value.
    if (!infoPointer || !infoPointer->IsMProfile())
        return;
    const TdEmuTargetInfo& info = *infoPointer;
    TdJtagFacadeState& state = FacadeState();

    const uint32_t cpuId = JtagReadWord(kCpuId);
    if ((cpuId >> 24) != kArmImplementer)
        ReportWarningRes(TdText::CoreImplementerNotArm);
    // The revision is stored before any mismatch raises. For example, CPUID 0x410FC241 gives
    // implementer 0x41, variant 0 and part 0xC24, named "Cortex-M4".
    state.coreRevision = (cpuId >> 20) & 0xF;
    const uint32_t part = (cpuId >> 4) & 0xFFF;
    const char* targetCore = CoreNameOfPart(part);

    for (const SelectedCoreCheck& check : kSelectedCoreChecks)
    {
        if (!check.selected(info))
            continue;
        if (part != check.expectedPart)
            ThrowErrorF(check.mismatch, targetCore);
        break;
    }

    // Without a ROM table, the device identity check is skipped as well.
    if (info.IsCortexM3() && state.coreRevision == 1)
        return; // that revision has no ROM table
    const uint32_t table = info.IsCortexM7() ? kRomTableM7 : kRomTable;
    ReadRomTableComponents(table);
    CheckDeviceIdentity(table);
}

int16_t JtagConnect()
{
    TdJtagFacadeState& state = FacadeState();
    TdEmulDriver& driver = BoundDriver();
    // Whatever a previous session chose is cleared before anything new is tried, so a connect that
    // fails early leaves no stale engine behind.
    ForgetEngines(state);
    state.power.reset();
    state.traceEngineChosen = false;
    state.swoEngineChosen = false;

    BuildMemoryFilters();
    if (const UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kDebugStorage))
    {
        int32_t stored = 0;
        // The stepping setting is taken from storage as it stands, unlike the leave-running
        // setting, which is turned into 0 or 1.
        if (storage->Load(DriverSection(), kCStepIntDisKey, stored))
            state.cStepIntDis.store(stored);
    }

    // A connect that fails anywhere after the probe's library opened its session closes that
    // session again: the library must not outlive the session, holding the driver's handlers.
    try
    {
        const int16_t connected = driver.Connect();
        // A non-zero probe result closes the probe session and is then returned as the status, not
        // raised.
        if (connected != 0)
        {
            CloseFailedConnect(state, driver);
            return connected;
        }
        JtagCheckTargetCore();
        if (UxUsingModeIsGUI())
            WarnOfOldStm32Revision();
        SetProbeHandlesBreakpoints();

        TdTraceEngineProvider* provider = TraceEngineProvider();
        // Trace and SWO engines are chosen only in testing or GUI mode; in any other mode the
        // connect ends with neither.
        const bool traceWanted = UxUsingModeIsTesting() || UxUsingModeIsGUI();
        if (traceWanted && driver.IsTracePresent() && provider)
            ChooseTraceEngine(state, *provider);
        if (traceWanted && driver.CheckSwoSupport() && TargetIsMProfile() && provider)
        {
            state.swo = provider->SwoEngine();
            state.swoEngineChosen = state.swo != nullptr;
        }
        uint32_t unused = 0;
        // Power sampling depends only on SWO availability and a provider, not on the mode, so a
        // sampler may exist while no SWO engine does; the probe's answer value is ignored.
        if (driver.IsSwoAvailable(&unused) && provider)
            state.power = provider->CreatePowerSampling();
        StartEngineSessions(state);
    }
    catch (...)
    {
        // Any exception closes the probe session and is then rethrown unchanged.
        CloseFailedConnect(state, driver);
        throw;
    }
    return 0;
}

int16_t JtagEndSession()
{
    TdEmulDriver* driver = CurrentDriver();
    if (!driver)
        return 0;
    TdJtagFacadeState& state = FacadeState();
    try
    {
        // Settings are stored and engines shut down only for a connected probe; in every case the
        // probe is then told to disconnect.
        if (driver->IsConnected())
        {
            StoreSettings(state);
            EndEngineSessions(state);
        }
    }
    catch (...)
    {
        // The probe session still ends; what went wrong is the caller's to report.
        ForgetEngines(state);
        state.power.reset();
        driver->Disconnect();
        throw;
    }
    ForgetEngines(state);
    driver->Disconnect();
    return 0;
}

int16_t JtagParseOptions(int argc, const char* const* argv)
{
    TdJtagFacadeState& state = FacadeState();
    const TdOptionList options(argc, argv);
    TdEmulDriver& driver = BoundDriver();
    // A probe driver that refused its options has said why; the options entry fails with it.
    const int16_t probe = driver.ParseOptions(argc, argv);
    if (probe != 0)
        return probe;
    // Only ever sets the flag: a later parse without the option does not clear it.
    if (options.Has("--jlink_no_sleep"))
        state.noSleep.store(true);
    if (const UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kDebugStorage))
    {
        int32_t stored = 0;
        if (storage->Load(DriverSection(), kLeaveTargetRunningKey, stored))
            state.leaveTargetRunning.store(stored != 0 ? 1 : 0);
    }
    const int32_t leaveRunning = state.leaveTargetRunning.load();
    // The probe always receives the setting as a 4-byte integer, even when storage held nothing
    // and the current value stands.
    driver.SetProperty("leave_target_running", sizeof leaveRunning, &leaveRunning);
    return 0;
}

bool JtagLm3PreReset(uint32_t strategy)
{
    // Only strategy 0 on a device whose name begins with LM3, in any case, is handled here; every
    // other case returns false.
    if (strategy != 0 || !NameBegins(DeviceName(), "LM3"))
        return false;
    const uint32_t deviceClass = JtagReadWord(kLm3DeviceClass);
    bool handled = false;
    // The two class lists overlap. A class in both runs the full sequence and then the clock
    // reset; a class only in the second, such as 0x10040202, gets just the clock reset, and false
    // is returned.
    if (InList(deviceClass, std::begin(kLm3SequenceClasses), std::end(kLm3SequenceClasses)))
        handled = JtagLm3ResetSequence();
    if (InList(deviceClass, std::begin(kLm3ClockResetClasses), std::end(kLm3ClockResetClasses)))
    {
        JtagWriteWord(kLm3ClockReset, 1);
        Sleep(100);
    }
    return handled;
}

bool JtagLm3ResetSequence()
{
    // Always returns true once every step has run; a stuck flash wait is reported from inside its
    // step.
    for (const Lm3Step& step : kLm3ResetSequence)
        RunLm3Step(step);
    return true;
}

void JtagSetupSoftwareBreakpointDetection()
{
    const TdEmuTargetInfo* info = TargetInfo();
    // When the target information has no restore location, no detection breakpoint is set up, and
    // one already set is kept.
    const std::string text = info ? info->restoreBreakpointsLocation : std::string();
    if (text.empty())
        return;
    // The earlier breakpoint is dropped before the new one is resolved, so a failure below leaves
    // none at all.
    JtagDeleteDetectionBreakpoint();
    const DkContext context = GetStackContext(0);
    // The text is parsed in the context of stack frame 0; a zero handle means it did not parse,
    // which leads to the unknown-location warning.
    const DkUle expression = DkUle::ParseInContext(text, false, context.GetHandle(), 0, nullptr);
    std::vector<DkLocation> locations;
    if (expression.GetHandle() != 0)
        locations = expression.Resolve(0);
    if (locations.empty())
    {
        ReportWarning((ResFormat(TdText::DetectionLocationUnknown) % text).Str());
        return;
    }
    // Only the first resolved location is used, with its lowest address bit cleared: 0x125 becomes
    // 0x124.
    DkLocation at = locations.front();
    at.address &= ~uint64_t{1};
    const TdDetectionBreakpointMaker maker = detectionBreakpointMaker.load();
    std::unique_ptr<TdDetectionBreakpoint> breakpoint =
        maker ? maker(at, LoadStr(TdText::DetectionBreakpointName)) : nullptr;
    if (!breakpoint)
    {
        ReportWarning((ResFormat(TdText::DetectionBreakpointNotSet) % text).Str());
        return;
    }
    FacadeState().detectionBreakpoint = std::move(breakpoint);
}

void JtagDeleteDetectionBreakpoint()
{
    FacadeState().detectionBreakpoint.reset();
}

// The caller takes ownership and the facade's pointer becomes null, so a later
// JtagDeleteDetectionBreakpoint leaves this breakpoint alone.
TdDetectionBreakpoint* JtagReleaseDetectionBreakpoint()
{
    return FacadeState().detectionBreakpoint.release();
}

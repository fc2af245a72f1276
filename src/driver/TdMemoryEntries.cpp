// The host's reads and writes of target memory and registers, the PC, the cycle counter, the
// driver's properties by name and the coverage and profiling channels.
#include "driver/TdAccessLock.h"
#include "driver/TdCurrentCore.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdHexText.h"
#include "driver/TdImageBuffer.h"
#include "driver/TdJTagDriver.h"
#include "driver/TdJTagEntries.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdResults.h"
#include "driver/TdRunControl.h"
#include "driver/TdSessionBreaks.h"
#include "driver/TdSessionServices.h"
#include "driver/TdSessionState.h"
#include "driver/TdSessionTexts.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkSymbolLookup.h"
#include "kernelapi/DkValue.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/DbuProgressBars.h"
#include "runtime/ResString.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{

using TdResult::kFailed;
using TdResult::kOk;
// Result a probe driver gives for a write it could not do yet; WriteMemoryZone warns and passes it
// back as 10 instead of turning it into kFailed.
constexpr int16_t kBusy = 10;

// Channel ids that DbChannelFind hands out. ChannelEntry runs a body only for these two ids, and
// DbChannelFind answers 0 for no channel.
constexpr uint32_t kCodeCoverageChannel = 100;
constexpr uint32_t kProfilingChannel = 102;

// Which facade call serves a zone. None makes both ReadRoute and WriteRoute answer kFailed without
// touching the probe.
enum class Route
{
    Memory,
    Registers,
    Coprocessor,
    Other,
    None,
};

// Fixed zone ranges. Zones 0 and 5 through 8 are memory, 3 is registers, 10 and 11 are
// coprocessor, and 12 through 18 go to the generic zone call. Any other zone gives None: for
// example 4, 9, 19, and the UINT32_MAX that MemoryEntry uses for a null location.
Route RouteOfZone(uint32_t zone)
{
    if (zone == 0 || (zone >= 5 && zone <= 8))
        return Route::Memory;
    if (zone == 3)
        return Route::Registers;
    if (zone == 10 || zone == 11)
        return Route::Coprocessor;
    if (zone >= 12 && zone <= 18)
        return Route::Other;
    return Route::None;
}

using TdHexText::Hex;

// Only the low 32 bits of the address reach the probe. The memory, coprocessor and generic calls
// also get the zone; the register call does not.
int16_t ReadRoute(const DkLocation& at, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    const uint32_t address = static_cast<uint32_t>(at.address);
    switch (RouteOfZone(at.zone))
    {
    case Route::Memory:
        return JtagReadMemory(address, at.zone, count, buffer, status);
    case Route::Registers:
        return JtagReadRegisterBytes(address, count, buffer, status);
    case Route::Coprocessor:
        return JtagReadCoprocessor(address, at.zone, count, buffer, status);
    case Route::Other:
        return JtagReadZone(address, at.zone, count, buffer, status);
    case Route::None:
        break;
    }
    return kFailed;
}

// Mirror of ReadRoute for writes, with the same zone table and the same 32-bit truncation of the
// address.
int16_t WriteRoute(const DkLocation& at, uint32_t count, const uint8_t* data, uint8_t* status)
{
    const uint32_t address = static_cast<uint32_t>(at.address);
    switch (RouteOfZone(at.zone))
    {
    case Route::Memory:
        return JtagWriteMemory(address, at.zone, count, data, status);
    case Route::Registers:
        return JtagWriteRegisterBytes(address, count, data, status);
    case Route::Coprocessor:
        return JtagWriteCoprocessor(address, at.zone, count, data, status);
    case Route::Other:
        return JtagWriteZone(address, at.zone, count, data, status);
    case Route::None:
        break;
    }
    return kFailed;
}

// A write of plain memory: recorded while an image is buffered, written through otherwise. A
// write the target refused is reported and fails.
int16_t WriteMemoryZone(const DkLocation& at, uint32_t count, const uint8_t* data, uint8_t* status)
{
    // Three cases, checked in this order. While an image is buffered, the bytes go into the buffer
    // only when downloadState[0] or verifyAll is set, and are otherwise dropped; both answer kOk
    // without touching the target. During a download without downloadState[0], the write is
    // dropped with kOk. Otherwise it goes to the probe.
    const TdDownloadState& download = DownloadState();
    const TdEmuTargetInfo& info = *TargetInfo();
    const bool downloading = IsDownloadInProgress();
    const uint32_t address = static_cast<uint32_t>(at.address);
    if (download.imageBuffered)
    {
        if (info.downloadState[0] || info.verifyAll)
            WriteThroughImageBuffer(address, data, count);
        return kOk;
    }
    if (downloading && !info.downloadState[0])
        return kOk;
    // Outside a download, the single write is bracketed by JtagBeginDownload(1) and
    // JtagEndDownload. The catch closes the bracket before rethrowing, so an exception from the
    // probe does not leave it open.
    if (!downloading)
        JtagBeginDownload(1);
    int16_t written = kFailed;
    try
    {
        written = JtagWriteMemory(address, at.zone, count, data, status);
    }
    catch (...)
    {
        if (!downloading)
            JtagEndDownload();
        throw;
    }
    if (!downloading)
        JtagEndDownload();
    if (written == kBusy)
    {
        ReportWarning((ResFormat(TdSessionText::MemoryWriteBusy) % Hex(address)).Str());
        return kBusy;
    }
    // Any non-zero result other than kBusy is reported with the address and answered as kFailed,
    // whatever code the probe gave.
    if (written != 0)
    {
        ReportWarning((ResFormat(TdSessionText::MemoryWriteFailed) % Hex(address)).Str());
        return kFailed;
    }
    return kOk;
}

// Shared frame of the read and write entries. The body runs only with a location and a started
// session, and a missing location answers kFailed inside the guard. The zone is captured by value
// outside the first lambda so that the last callable can use it; a null location gives it
// UINT32_MAX.
int16_t MemoryEntry(uint16_t slot, const DkLocation* location, const char* entry,
                    const std::function<int16_t(const DkLocation&)>& body)
{
    const uint32_t zone = location ? location->zone : UINT32_MAX;
    return RunGuardedEntry(
        *EntryGuardOfSlot(slot),
        [location, entry, &body](TdAccessLock&) -> int16_t
        {
            if (!location || !SessionReached(TdSessionStage::SessionStarted, entry))
                return kFailed;
            // A copy is translated for the current core, so the caller's location stays unchanged.
            DkLocation at = *location;
            TranslateForCurrentCore(at);
            return body(at);
        },
        [zone] { return MemoryReachableWhileRunning(zone); });
}

// ---- properties ----

using TdCurrentCore::Info;

// True only when every bit of the mask is set. With mask 0x80101F, flags 0x80101F or 0x8F101F
// pass, but 0x80100F fails.
bool FlagsHave(uint32_t flags, uint32_t mask)
{
    return (flags & mask) == mask;
}

// Coprocessor and floating-point support by probe driver and core.
void SetCapabilities(TdEmuTargetInfo& info)
{
    // Recomputes all three capabilities on each call from coreFlags and driverType. capability[0]
    // is read back as CP15, [1] as CP14 and [2] as VFP. A driver type with no case clears all
    // three.
    const uint32_t f = info.coreFlags;
    const bool aProfile = (f & 0x40000) != 0;
    const bool rProfile = (f & 0x20000) != 0;
    const bool arm7 = info.IsArm7();
    const bool arm9 = info.IsArm9();
    const bool arm9e = info.IsArm9E();
    const bool arm10e = FlagsHave(f, 0x40001F);
    const bool arm11 = FlagsHave(f, 0x80101F);
    const bool m4OrM7 = info.IsCortexM4() || info.IsCortexM7();
    const bool setS = aProfile || rProfile || arm9 || arm9e || arm11 || arm10e || FlagsHave(f, 0x20005F);
    const bool setT = m4OrM7 || rProfile || aProfile || arm9 || arm9e || arm7;
    bool cp15 = false;
    bool cp14 = false;
    bool vfp = false;
    switch (info.driverType)
    {
    // For driver type 1, CP14 always follows CP15. VFP also covers Cortex-M4, M7 and M33.
    case 1:
        cp15 = setS;
        cp14 = cp15;
        vfp = setS || m4OrM7 || info.IsCortexM33();
        break;
    // J-Link gets CP15 on any core that is neither M-profile nor ARM7, and never CP14.
    case TdDriverType::JLink:
        cp15 = !info.IsMProfile() && !arm7;
        vfp = setT;
        break;
    // These driver types only ever report VFP, and only on Cortex-M4 or M7.
    case 9:
    case TdDriverType::StLink:
    case 15:
        vfp = m4OrM7;
        break;
    case 12:
        cp15 = rProfile || aProfile || arm7 || arm9 || arm9e || arm10e;
        cp14 = rProfile || aProfile;
        vfp = setT;
        break;
    default:
        break;
    }
    info.capability[0] = cp15;
    info.capability[1] = cp14;
    info.capability[2] = vfp;
}

// Adds the address of the vector table to the 32-bit word already in `value`. The addition wraps
// modulo 2^32, and memcpy keeps the access free of alignment needs. The name comes from
// vectorTableBase. When that is empty, "__vector" is used, but only for cores with bit 0x40000 or
// all of 0x80101F; other cores get kOk with `value` untouched. A name that resolves to nothing
// also leaves `value` untouched and still answers kOk.
int16_t SemihostingVector(uint8_t* value)
{
    TdEmuTargetInfo& info = Info();
    std::string name = info.vectorTableBase;
    const uint32_t f = info.coreFlags;
    if (name.empty())
    {
        if (!((f & 0x40000) || FlagsHave(f, 0x80101F)))
            return kOk;
        name = "__vector";
    }
    DkLocation location{};
    bool found = LookupSymbol(name.c_str(), location);
    uint64_t address = location.address;
    // A configured name that is not a symbol is evaluated as an expression. "__vector" is never
    // evaluated.
    if (!found && name != "__vector")
    {
        const DkContext context = GetCurrentContext();
        DkExpression expression;
        DkValue result;
        int64_t integer = 0;
        DkLocation valueLocation{};
        if (expression.Parse(name, context, false, nullptr) == 0 &&
            expression.Evaluate(result, context, false, nullptr, false, false) == 0)
        {
            if (result.GetInteger(&integer))
            {
                // An expression's result has bit 0 cleared, so 0x08000101 becomes 0x08000100. An
                // address found through LookupSymbol is used as it is.
                address = static_cast<uint64_t>(integer) & ~uint64_t{1};
                found = true;
            }
            else if (result.GetLocationValue(&valueLocation))
            {
                address = valueLocation.address & ~uint64_t{1};
                found = true;
            }
        }
    }
    if (found)
    {
        uint32_t word = 0;
        std::memcpy(&word, value, sizeof word);
        word += static_cast<uint32_t>(address);
        std::memcpy(value, &word, sizeof word);
    }
    return kOk;
}

// `value` holds 64-bit words: the return address at byte 8 and the stack pointer at byte 24. When
// the low half of the return address equals one of the listed exception-return codes, it is
// replaced by the word read at stack pointer + 24. Any other value is left as it was. Either way
// the answer is kOk.
int16_t ProcessReturnAddress(uint8_t* value)
{
    constexpr uint32_t kExceptionReturns[] = {0xFFFFFFF0, 0xFFFFFFF1, 0xFFFFFFF8,
                                              0xFFFFFFF9, 0xFFFFFFFC, 0xFFFFFFFD};
    uint64_t returnAddress = 0;
    uint64_t stackPointer = 0;
    std::memcpy(&returnAddress, value + 8, sizeof returnAddress);
    std::memcpy(&stackPointer, value + 24, sizeof stackPointer);
    const uint32_t low = static_cast<uint32_t>(returnAddress);
    for (uint32_t code : kExceptionReturns)
    {
        if (low != code)
            continue;
        const uint64_t stacked = JtagReadWord(static_cast<uint32_t>(stackPointer) + 24);
        std::memcpy(value + 8, &stacked, sizeof stacked);
        break;
    }
    return kOk;
}

// Keys are compared exactly, and an unknown key answers kFailed. Keys that read or return data
// fail on a null `value`. The pure setters (debug without download, application download, shutting
// down, attach, leave running) ignore `value` entirely.
int16_t QueryProperty(std::string_view key, uint8_t* value)
{
    TdSessionState& session = SessionState();
    auto needsValue = [value] { return value != nullptr; };
    if (key == "zel_jlink_are_interrupts_disabled_when_stepping?")
    {
        if (!needsValue())
            return kFailed;
        value[0] = static_cast<uint8_t>(JtagGetCStepIntDis());
        return kOk;
    }
    if (key == "zel_jlink_disable_interrupts_when_stepping")
    {
        if (!needsValue())
            return kFailed;
        JtagSetCStepIntDis(value[0] != 0 ? 1 : 0);
        LogInfo(std::string("Set 'interrupts disabled while stepping' to ") + (value[0] ? "true" : "false") +
                "\n");
        return kOk;
    }
    if (key == "zel_debug_without_download")
    {
        Info().SetDebugWithoutDownload();
        return kOk;
    }
    if (key == "zel_application_download")
    {
        DownloadState().applicationAnnounced.store(true);
        DownloadState().firstApplicationDownloadPending.store(true);
        return kOk;
    }
    // Detaches only when the target is to be left running, either through the probe's own setting
    // or through an earlier "zel_leave_target_running". Otherwise this key does nothing.
    if (key == "zel_shutting_down")
    {
        if (JtagGetLeaveTargetRunning() != 0 || session.leaveTargetRunningRequest.load())
        {
            SetDetaching();
            JtagAbortWaitForShutdown();
        }
        return kOk;
    }
    if (key == "ShowCC" || key == "zel_can_attach_to_running_target" ||
        key == "zel_should_leave_target_running")
    {
        if (!needsValue())
            return kFailed;
        if (key == "ShowCC")
            value[0] = Info().IsMProfile() ? 1 : 0;
        else if (key == "zel_can_attach_to_running_target")
            value[0] = 1;
        else
            value[0] = JtagGetLeaveTargetRunning() != 0 ? 1 : 0;
        return kOk;
    }
    if (key == "zel_attach_to_running_target")
    {
        Info().SetAttach(true);
        session.attachMode.store(true);
        Info().suppressDownload = true;
        return kOk;
    }
    if (key == "zel_leave_target_running")
    {
        session.leaveTargetRunningRequest.store(true);
        return kOk;
    }
    if (key == "zel_get_semihosting_vector")
        return needsValue() ? SemihostingVector(value) : kFailed;
    if (key == "zel_process_return_addr")
        return needsValue() ? ProcessReturnAddress(value) : kFailed;
    // Writes a full 4-byte word, so `value` must have room for 4 bytes.
    if (key == "zel_driver_type")
    {
        if (!needsValue())
            return kFailed;
        const uint32_t type = static_cast<uint32_t>(Info().driverType);
        std::memcpy(value, &type, sizeof type);
        return kOk;
    }
    // Reads two 32-bit words, flags then subtype, and recomputes the capabilities at once, so the
    // capability keys below reflect the new flags.
    if (key == "zel_send_cpu_flags_to_driver")
    {
        if (!needsValue())
            return kFailed;
        uint32_t words[2] = {};
        std::memcpy(words, value, sizeof words);
        Info().coreFlags = words[0];
        Info().coreSubtype = words[1];
        SetCapabilities(Info());
        return kOk;
    }
    // The first key always answers 0. The others map in order onto capability[0], [1] and [2], so
    // "zel_has_Vfp_support" reads capability[2].
    constexpr std::string_view kCapabilityKeys[] = {"zel_has_APZone_support", "zel_has_CP15_support",
                                                    "zel_has_CP14_support", "zel_has_Vfp_support"};
    for (size_t i = 0; i < std::size(kCapabilityKeys); ++i)
    {
        if (key != kCapabilityKeys[i])
            continue;
        if (!needsValue())
            return kFailed;
        value[0] = i == 0 ? 0 : (Info().capability[i - 1] ? 1 : 0);
        return kOk;
    }
    return kFailed;
}

bool IsCountedChannel(uint32_t channel)
{
    return channel == kCodeCoverageChannel || channel == kProfilingChannel;
}

// The coverage and profiling channels take no lock; any other channel takes the standard guard
// with the halted test and fails.
int16_t ChannelEntry(uint16_t slot, uint32_t channel, const std::function<int16_t()>& body)
{
    // The spec is copied, so the changes below do not alter the slot's own spec. For any other
    // channel the body is never run, and the entry answers kFailed after the standard lock and
    // halted test.
    TdEntryGuardSpec spec = *EntryGuardOfSlot(slot);
    if (!IsCountedChannel(channel))
    {
        spec.lock = TdEntryLock::Std;
        spec.test = TdEntryTest::Halted;
        return RunGuardedEntry(spec, [](TdAccessLock&) { return kFailed; });
    }
    return RunGuardedEntry(spec, [&body](TdAccessLock&) { return body(); });
}

} // namespace

// Exactly one match counts. Zero or several C variables fall through to assembler labels, and
// several labels also answer false. A match that has no location answers false from GetLocation.
bool LookupSymbol(const char* name, DkLocation& location)
{
    std::vector<DkCVariableSymbol> variables;
    if (FindCVariablesByName(name, variables) == 1)
        return variables.front().GetLocation(location);
    std::vector<DkAsmLabelSymbol> labels;
    if (FindAsmLabelsByName(name, labels) == 1)
        return labels.front().GetLocation(location);
    return false;
}

// Constants are tried only after LookupSymbol finds nothing, with the same rule of exactly one
// match.
bool LookupSymbolAll(const char* name, DkLocation& location)
{
    if (LookupSymbol(name, location))
        return true;
    std::vector<DkConstantSymbol> constants;
    if (FindConstantsByName(name, constants) == 1)
        return constants.front().GetLocation(location);
    return false;
}

// A driver error that is still pending is answered before any read. A null buffer is accepted only
// for a count of 0.
int16_t DbMemoryRead(uint32_t, const DkLocation* location, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    return MemoryEntry(DkDrv_MemoryRead, location, "DbMemoryRead",
                       [count, buffer, status](const DkLocation& at) -> int16_t
                       {
                           int16_t pending = 0;
                           if (FetchDriverErrorCode(pending, true))
                               return pending;
                           if (!buffer && count > 0)
                               return kFailed;
                           return ReadRoute(at, count, buffer, status);
                       });
}

// During a download, the byte count and the GUI progress move before the write and whatever its
// result, for every zone. Progress is not shown while an image is buffered. Only memory zones take
// the buffering and bracketing path of WriteMemoryZone; the rest go straight to WriteRoute.
int16_t DbMemoryWrite(uint32_t, const DkLocation* location, uint32_t count, const uint8_t* data,
                      uint8_t* status)
{
    return MemoryEntry(DkDrv_MemoryWrite, location, "DbMemoryWrite",
                       [count, data, status](const DkLocation& at) -> int16_t
                       {
                           if (!data && count > 0)
                               return kFailed;
                           TdDownloadState& download = DownloadState();
                           if (IsDownloadInProgress())
                           {
                               download.downloadedBytes += count;
                               if (UxUsingModeIsGUI() && !download.imageBuffered)
                                   SetDriverProgress(static_cast<int32_t>(download.downloadedBytes),
                                                     download.expectedBytes);
                           }
                           if (RouteOfZone(at.zone) == Route::Memory)
                               return WriteMemoryZone(at, count, data, status);
                           return WriteRoute(at, count, data, status);
                       });
}

// A null `count` or a session not started answers kFailed and leaves `*count` unwritten.
int16_t DbCycleCounterGet(uint32_t, uint64_t* count)
{
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_CycleCounterGet),
                           [count](TdAccessLock&) -> int16_t
                           {
                               if (!count ||
                                   !SessionReached(TdSessionStage::SessionStarted, "DbCycleCounterGet"))
                                   return kFailed;
                               *count = JtagReadCycleCounter();
                               return kOk;
                           });
}

// The PC is returned in zone 0 with reserved 0, holding whatever the probe gave for the PC
// register.
int16_t DbPcRead(uint32_t, DkLocation* pc)
{
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_PcRead),
                           [pc](TdAccessLock&) -> int16_t
                           {
                               if (!pc || !SessionReached(TdSessionStage::SessionStarted, "DbPcRead"))
                                   return kFailed;
                               *pc = DkLocation{0, 0, JtagReadRegister(TdRunRegister::Pc)};
                               return kOk;
                           });
}

// Only zone 0 is accepted, and bit 0 of the address is cleared before the write. On M-profile
// cores, 0x01000000 is also ORed into xPSR. Otherwise the instruction class at the caller's
// unmodified location picks the CPSR change: bit 0x20 is set for classes 2 and 4, cleared for 1
// and 3, and any other class leaves CPSR unchanged.
int16_t DbPcWrite(uint32_t, const DkLocation* pc)
{
    return RunGuardedEntry(
        *EntryGuardOfSlot(DkDrv_PcWrite),
        [pc](TdAccessLock&) -> int16_t
        {
            if (!pc || !SessionReached(TdSessionStage::SessionStarted, "DbPcWrite") || pc->zone != 0)
                return kFailed;
            JtagWriteRegister(TdRunRegister::Pc, static_cast<uint32_t>(pc->address) & ~1u);
            if (Info().IsMProfile())
            {
                JtagWriteRegister(TdRunRegister::Xpsr, JtagReadRegister(TdRunRegister::Xpsr) | 0x01000000);
                return kOk;
            }
            const uint32_t instructionClass = GetInstructionClass(*pc);
            const uint32_t cpsr = JtagReadRegister(TdRunRegister::Cpsr);
            if (instructionClass == 2 || instructionClass == 4)
                JtagWriteRegister(TdRunRegister::Cpsr, cpsr | 0x20);
            else if (instructionClass == 1 || instructionClass == 3)
                JtagWriteRegister(TdRunRegister::Cpsr, cpsr & ~0x20u);
            return kOk;
        });
}

// Fails without a key or before target information exists, so QueryProperty can always rely on
// Info().
int16_t DbPropertyQuery(const char* key, uint32_t, void* value)
{
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_PropertyQuery),
                           [key, value](TdAccessLock&) -> int16_t
                           {
                               if (!key || !TargetInfo())
                                   return kFailed;
                               return QueryProperty(key, static_cast<uint8_t*>(value));
                           });
}

// Answers a channel id only when the named source is ready. A null name, an unknown name or an
// unready source gives 0.
int16_t DbChannelFind(const char* name)
{
    if (!name)
        return 0;
    const std::string_view channel = name;
    if (channel == "zel_code_coverage" && SessionServices().IsTraceSourceReady())
        return kCodeCoverageChannel;
    if (channel == "zel_instruction_profiling" && SessionServices().IsSamplingSourceReady())
        return kProfilingChannel;
    return 0;
}

// Takes no guard. Any channel other than the two counted ones is 0 without asking the services.
int16_t DbChannelIsEnabled(uint32_t channel)
{
    return IsCountedChannel(channel) && SessionServices().IsInstructionCountClientEnabled(channel) ? 1 : 0;
}

int16_t DbChannelClear(uint32_t channel)
{
    return ChannelEntry(DkDrv_ChannelClear, channel,
                        [] { return SessionServices().ClearInstructionCounts(); });
}

int16_t DbChannelEnable(uint32_t channel, uint32_t on)
{
    return ChannelEntry(DkDrv_ChannelEnable, channel,
                        [channel, on]
                        { return SessionServices().EnableInstructionCounts(channel, on != 0); });
}

// The location and the buffer are checked inside the guard. A null buffer passes only with a count
// of 0.
int16_t DbChannelRead(uint32_t channel, const DkLocation* location, uint32_t count, void* buffer)
{
    return ChannelEntry(DkDrv_ChannelRead, channel,
                        [channel, location, count, buffer]() -> int16_t
                        {
                            if (!location || (!buffer && count > 0))
                                return kFailed;
                            return SessionServices().ReadChannel(channel, *location, count, buffer);
                        });
}

// Fails when there is no current driver, or when records is null with a non-zero capacity. The
// probe's count is narrowed to int16_t.
int16_t DbResetStrategiesList(uint32_t capacity, DkResetStyleRecord* records)
{
    if (!CurrentDriver() || (!records && capacity > 0))
        return kFailed;
    return static_cast<int16_t>(JtagGetResetStyles(capacity, reinterpret_cast<TdResetStyleRecord*>(records)));
}

// Answers whatever the probe answers for the id. Only a missing driver gives kFailed.
int16_t DbResetStrategySelect(uint32_t styleId)
{
    if (!CurrentDriver())
        return kFailed;
    return JtagSelectResetStyle(styleId);
}

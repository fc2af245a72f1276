/*
 * Turns the core's Jtag* calls into calls on the bound probe driver, which BoundDriver supplies
 * after raising an internal error when none is bound. Memory reads and writes go either through
 * the main or raw memory filter or straight to the driver's zone access. A StatusBuffer gives each
 * access a cleared status array and, when the caller passed none, turns a failed byte into a
 * failure result. Register accesses fold addresses and walk bytes in the target's byte order
 * through the driver's register cache. Coprocessor accesses unpack a packed register number. The
 * cycle counter and the step and leave-running switches live in the single static FacadeState.
 */
#include "driver/TdJtagFacade.h"

#include "driver/DbuMemoryFilter.h"
#include "driver/ReportInternalError.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacadeState.h"
#include "driver/TdResults.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

using TdResult::kFailed;
using TdResult::kOk;

// Zone numbers that select a CP15 or CP14 coprocessor access in JtagReadCoprocessor and
// JtagWriteCoprocessor.
constexpr uint32_t kCp15Zone = 10;
constexpr uint32_t kCp14Zone = 11;
// Coprocessor accesses of any other size are refused by CoprocessorReachable.
constexpr uint32_t kCoprocessorBytes = 4;

// The DWT cycle counter of M-profile cores.
constexpr uint32_t kDwtCycleCounter = 0xE0001004;

// Value-initialised first, so every field other than zone and address is zero.
DkLocation Location(uint32_t zone, uint32_t address)
{
    DkLocation location{};
    location.zone = zone;
    location.address = address;
    return location;
}

// The status buffer of a facade memory access: the caller's, or a scratch one; cleared.
class StatusBuffer
{
public:
    // With no caller buffer it owns `count` zeroed scratch bytes. A caller's buffer is zeroed
    // instead, and with a count of 0 it is left untouched.
    StatusBuffer(uint8_t* given, uint32_t count) : bytes_(given)
    {
        if (!bytes_)
        {
            scratch_.assign(count, 0);
            bytes_ = scratch_.data();
        }
        else if (count > 0)
            std::memset(bytes_, 0, count);
    }
    uint8_t* Get() { return bytes_; }

    // A read that left bytes unread is a failure for a caller who cannot see the status:
    // protected bytes are skipped as intended, but bytes the probe failed to read are not data.
    int16_t ReadResult(int16_t result) const
    {
        // A caller who supplied a status buffer gets the filter's result unchanged and judges the
        // bytes from the status. So does a scratch buffer of count 0. Example: scratch {0, 1, 0}
        // with result 0 gives kFailed.
        if (result != 0 || scratch_.empty())
            return result;
        const bool anyFailed = std::find(scratch_.begin(), scratch_.end(), kReadFailed) != scratch_.end();
        return anyFailed ? kFailed : result;
    }

private:
    // Only this status value marks a byte as failed; other nonzero values, such as skipped
    // protected bytes, do not turn the result into a failure.
    static constexpr uint8_t kReadFailed = 1;
    uint8_t* bytes_;
    std::vector<uint8_t> scratch_;
};

// The value laid out in the target's byte order, and back.
void WordToTargetBytes(uint32_t value, uint8_t bytes[4])
{
    // Builds the little-endian layout and reverses it for a big-endian target. For example,
    // 0x11223344 becomes 44 33 22 11, or 11 22 33 44 on a big-endian target.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    SwapBytesIfBigEndian(4, bytes);
}

// Works on a copy so the caller's bytes are not reversed in place.
uint32_t WordFromTargetBytes(const uint8_t source[4])
{
    uint8_t bytes[4];
    std::memcpy(bytes, source, 4);
    SwapBytesIfBigEndian(4, bytes);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// Register-zone addresses as the kernel uses them: the status words 0x1F0..0x1F3 read as zero
// and take no writes, and the 64-bit view of the floating-point registers (0x280..0x2FF) lies
// on their 32-bit view (0x200..0x27F).
constexpr uint32_t kZeroRegisterFirst = 0x1F0;
constexpr uint32_t kZeroRegisterLast = 0x1F3;
constexpr uint32_t kFpDoubleViewFirst = 0x280;
constexpr uint32_t kFpDoubleViewLast = 0x2FF;
// Folding example: the 64-bit-view address 0x288 maps to 0x208 in the 32-bit view; 0x27F and 0x300
// pass through unchanged.
constexpr uint32_t kFpViewFold = 0x80;

bool IsZeroRegister(uint32_t address)
{
    return address >= kZeroRegisterFirst && address <= kZeroRegisterLast;
}

uint32_t MapRegisterAddress(uint32_t address)
{
    if (address >= kFpDoubleViewFirst && address <= kFpDoubleViewLast)
        return address - kFpViewFold;
    return address;
}

// Where byte i of a buffer in the target's byte order lies in the register zone.
uint32_t RegisterByteAddress(uint32_t first, uint32_t count, uint32_t i)
{
    // Example with first 0x100 and count 4: byte 0 lies at 0x103 on a big-endian target and at
    // 0x100 otherwise.
    return TargetDataBigEndian() ? first + count - 1 - i : first + i;
}

struct CoprocessorRegister
{
    uint32_t crn;
    uint32_t opcode1;
    uint32_t crm;
    uint32_t opcode2;
};

// Fields come from bits 24 to 27, 16 to 18, 8 to 11 and 2 to 4. For example, 0x01020304 decodes to
// crn 1, opcode1 2, crm 3, opcode2 1.
CoprocessorRegister DecodeCoprocessor(uint32_t encoded)
{
    return {(encoded >> 24) & 0xF, (encoded >> 16) & 0x7, (encoded >> 8) & 0xF, (encoded >> 2) & 0x7};
}

// Only 4-byte accesses of a coprocessor the probe reports present.
bool CoprocessorReachable(TdEmulDriver& driver, uint32_t zone, uint32_t count)
{
    // Any zone other than the CP15 and CP14 zones is refused even with a count of 4.
    if (count != kCoprocessorBytes)
        return false;
    if (zone == kCp15Zone)
        return driver.IsCp15Present();
    if (zone == kCp14Zone)
        return driver.IsCp14Present();
    return false;
}

} // namespace

// A function-local static, built on first use and shared by every facade call.
TdJtagFacadeState& FacadeState()
{
    static TdJtagFacadeState state;
    return state;
}

// Raises an internal error when no probe driver is bound, before returning the dereferenced
// pointer.
TdEmulDriver& BoundDriver()
{
    TdEmulDriver* driver = CurrentDriver();
    if (!driver)
        ReportInternalError(__FILE__, __LINE__, "BoundDriver", "No probe driver is bound", 0, 0);
    return *driver;
}

// False when no target information is available; TargetIsMProfile below follows the same rule.
bool TargetDataBigEndian()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->dataBigEndian;
}

bool TargetIsMProfile()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->IsMProfile();
}

// ---- forwarding ----
int16_t JtagSetSpeed(uint32_t speed)
{
    return BoundDriver().SetSpeed(speed);
}

int16_t JtagIsHalted(bool& halted)
{
    halted = BoundDriver().IsHalted();
    return kOk;
}

int16_t JtagGo()
{
    // The driver's go flag is true only when the step-interrupts-disabled switch is nonzero and
    // remembered breakpoints exist.
    BoundDriver().Go(FacadeState().cStepIntDis.load() != 0 && RememberedBreakpointsExist());
    return kOk;
}

int16_t JtagStep()
{
    BoundDriver().Step();
    return kOk;
}

int16_t JtagStop()
{
    BoundDriver().Stop();
    return kOk;
}

int16_t JtagReset()
{
    return BoundDriver().Reset();
}

int16_t JtagResetWithStrategy()
{
    return BoundDriver().ResetWithStrategy();
}

int16_t JtagHwReset(uint32_t delayMs, uint32_t strategy)
{
    // When JtagLm3PreReset answers true, the reset counts as done and the probe's HwReset is never
    // called.
    if (JtagLm3PreReset(strategy))
        return kOk;
    return BoundDriver().HwReset(delayMs, strategy);
}

int32_t JtagGetResetStyles(uint32_t capacity, TdResetStyleRecord* records)
{
    return BoundDriver().GetResetStyles(capacity, records);
}

int16_t JtagSelectResetStyle(uint32_t styleId)
{
    return BoundDriver().SelectResetStyle(styleId);
}

int16_t JtagBeginDownload(uint32_t mode)
{
    BoundDriver().BeginDownload(mode);
    return kOk;
}

int16_t JtagEndDownload()
{
    BoundDriver().EndDownload();
    return kOk;
}

uint32_t JtagReadIceRegister(uint32_t number)
{
    return BoundDriver().ReadIceRegister(number);
}

int16_t JtagWriteIceRegister(uint32_t number, uint32_t value, uint32_t flag)
{
    BoundDriver().WriteIceRegister(number, value, flag);
    return kOk;
}

int16_t JtagSetVectorCatch(uint32_t mask)
{
    return BoundDriver().SetVectorCatch(mask);
}

uint32_t JtagSetCodeBreak(uint32_t kind, uint32_t address, bool thumb)
{
    // The handle starts at 1 and 0 is returned on any refusal, so callers treat 0 as "not placed";
    // JtagSetWatchpoint follows the same rule.
    uint32_t handle = 1;
    if (BoundDriver().SetCodeBreak(kind, address, thumb, &handle) != 0)
        return 0;
    return handle;
}

int16_t JtagClearCodeBreak(uint32_t kind, uint32_t address, uint32_t handle)
{
    BoundDriver().ClearCodeBreak(kind, address, handle);
    return kOk;
}

TdPlantedCodeBreak JtagCheckPlantedCodeBreak(uint32_t address, uint32_t handle)
{
    return BoundDriver().CheckPlantedCodeBreak(address, handle);
}

uint32_t JtagSetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                           uint32_t accessControl, uint32_t accessControlMask)
{
    uint32_t handle = 1;
    if (BoundDriver().SetWatchpoint(address, addressMask, data, dataMask, accessControl, accessControlMask,
                                    &handle) != 0)
        return 0;
    return handle;
}

int16_t JtagClearWatchpoint(uint32_t handle)
{
    BoundDriver().ClearWatchpoint(handle);
    return kOk;
}

uint32_t JtagGetBreakpointKindAt(uint32_t zone, uint32_t address, uint32_t handle)
{
    return BoundDriver().GetBreakpointKindAt(zone, address, handle);
}

int16_t JtagEtmReadRegister(uint32_t number, uint32_t& value)
{
    return BoundDriver().ReadEtmRegister(number, &value);
}

int16_t JtagEtmWriteRegister(uint32_t number, uint32_t value)
{
    return BoundDriver().WriteEtmRegister(number, value);
}

bool JtagIsTracePresent()
{
    return BoundDriver().IsTracePresent();
}

int32_t JtagTraceControl(uint32_t command, void* record)
{
    return BoundDriver().TraceControl(command, record);
}

int32_t JtagTraceRead(void* items, uint32_t firstItem, uint32_t& itemCount)
{
    return BoundDriver().ReadTrace(items, firstItem, &itemCount);
}

int32_t JtagRawTraceStart()
{
    return BoundDriver().RawTraceStart();
}

int32_t JtagRawTraceStop()
{
    return BoundDriver().RawTraceStop();
}

int32_t JtagRawTraceFlush()
{
    return BoundDriver().RawTraceFlush();
}

int32_t JtagRawTraceRead(uint8_t* buffer, uint32_t size)
{
    return BoundDriver().ReadRawTrace(buffer, size);
}

int16_t JtagSwoGetSpeedInfo(TdSwoSpeedInfo& info)
{
    // The probe's record: the core reads its third to fifth words.
    uint32_t record[8] = {};
    // A nonzero probe result answers kFailed and leaves `info` untouched.
    if (BoundDriver().GetSwoSpeedInfo(record) != 0)
        return kFailed;
    info.baseFrequency = record[2];
    info.minDivider = record[3];
    info.maxDivider = record[4];
    return kOk;
}

int16_t JtagSwoStart(uint32_t baudRate)
{
    return BoundDriver().StartSwo(baudRate);
}

int16_t JtagSwoStop()
{
    return BoundDriver().StopSwo();
}

bool JtagIsSwoAvailable(uint32_t& value)
{
    return BoundDriver().IsSwoAvailable(&value);
}

bool JtagIsHiSpeedPowerSampling()
{
    return BoundDriver().IsHiSpeedPowerSampling();
}

bool JtagPowerGetCaps(uint32_t& sampleRate, uint32_t& v1, uint32_t& v2, uint32_t& v3, uint32_t& v4)
{
    // Answers true whatever the probe reports.
    BoundDriver().GetPowerSamplingCaps(&sampleRate, &v1, &v2, &v3, &v4);
    return true;
}

uint32_t JtagPowerSetRate(uint32_t rate, uint32_t value)
{
    return BoundDriver().SetPowerSamplingRate(rate, value);
}

int16_t JtagPowerSetupChannels(uint32_t& first, uint32_t& second)
{
    return BoundDriver().SetupPowerChannels(&first, &second);
}

int16_t JtagPowerStart()
{
    return BoundDriver().StartPowerSampling();
}

int16_t JtagPowerStop()
{
    return BoundDriver().StopPowerSampling();
}

bool JtagPowerRead(void* buffer, uint32_t& sampleCount)
{
    BoundDriver().ReadPowerSamples(buffer, &sampleCount);
    // True only when at least one sample was read.
    return sampleCount != 0;
}

bool JtagPowerReadValue(uint32_t& value)
{
    return BoundDriver().ReadPowerValue(&value);
}

bool JtagCanAccessMemoryWhileRunning()
{
    return BoundDriver().CanAccessMemoryWhileRunning();
}

void JtagInvalidateCache()
{
    BoundDriver().InvalidateCache();
}

int16_t JtagSetProperty(const char* name, uint32_t valueSize, const void* value)
{
    return BoundDriver().SetProperty(name, valueSize, value);
}

// ---- memory ----
int16_t JtagReadMemory(uint32_t address, uint32_t zone, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    // Reads pass through the main memory filter; the zone functions below go straight to the
    // driver, bypassing any filter.
    StatusBuffer statusBuffer(status, count);
    const DkLocation at = Location(zone, address);
    return statusBuffer.ReadResult(MainMemoryFilter().Read(&at, count, buffer, statusBuffer.Get()));
}

int16_t JtagWriteMemory(uint32_t address, uint32_t zone, uint32_t count, const uint8_t* data, uint8_t* status)
{
    StatusBuffer statusBuffer(status, count);
    const DkLocation at = Location(zone, address);
    return MainMemoryFilter().Write(&at, count, data, statusBuffer.Get());
}

int16_t JtagReadRawMemory(uint32_t address, uint32_t count, uint8_t* buffer)
{
    // The raw accesses always use zone 0 and never expose a status buffer, so a read with any
    // failed byte answers kFailed.
    StatusBuffer statusBuffer(nullptr, count);
    const DkLocation at = Location(0, address);
    return statusBuffer.ReadResult(RawMemoryFilter().Read(&at, count, buffer, statusBuffer.Get()));
}

int16_t JtagWriteRawMemory(uint32_t address, uint32_t count, const uint8_t* data)
{
    StatusBuffer statusBuffer(nullptr, count);
    const DkLocation at = Location(0, address);
    return RawMemoryFilter().Write(&at, count, data, statusBuffer.Get());
}

int16_t JtagReadZone(uint32_t address, uint32_t zone, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    StatusBuffer statusBuffer(status, count);
    const DkLocation at = Location(zone, address);
    return statusBuffer.ReadResult(BoundDriver().ReadMemory(&at, count, buffer, statusBuffer.Get()));
}

int16_t JtagWriteZone(uint32_t address, uint32_t zone, uint32_t count, const uint8_t* data, uint8_t* status)
{
    StatusBuffer statusBuffer(status, count);
    const DkLocation at = Location(zone, address);
    return BoundDriver().WriteMemory(&at, count, data, statusBuffer.Get());
}

uint32_t JtagReadWord(uint32_t address)
{
    uint8_t bytes[4] = {};
    const DkLocation at = Location(0, address);
    // A failed read answers 0, the same value as a word of zeros in memory.
    if (BoundDriver().Read32(&at, 4, bytes) != 0)
        return 0;
    return WordFromTargetBytes(bytes);
}

int16_t JtagWriteWord(uint32_t address, uint32_t value)
{
    uint8_t bytes[4];
    WordToTargetBytes(value, bytes);
    const DkLocation at = Location(0, address);
    return BoundDriver().Write32(&at, 4, bytes);
}

void SwapBytesIfBigEndian(uint32_t count, uint8_t* buffer)
{
    // Reversal happens only for a big-endian target and a non-null buffer; otherwise the bytes
    // stay as they are.
    if (TargetDataBigEndian() && buffer)
        std::reverse(buffer, buffer + count);
}

// ---- registers ----
int16_t JtagReadRegisterBytes(uint32_t address, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    if (status && count > 0)
        std::memset(status, 0, count);
    // The status words answer zeros and kOk without touching the driver.
    if (IsZeroRegister(address))
    {
        std::memset(buffer, 0, count);
        return kOk;
    }
    const uint32_t first = MapRegisterAddress(address);
    TdEmulDriver& driver = BoundDriver();
    // The answer depends only on the read of the final byte. For example, with a count of 0 the
    // loop never runs and the answer is kFailed.
    bool lastFound = false;
    for (uint32_t i = 0; i < count; ++i)
        lastFound = driver.ReadByte(RegisterByteAddress(first, count, i), buffer[i]);
    return lastFound ? kOk : kFailed;
}

int16_t JtagWriteRegisterBytes(uint32_t address, uint32_t count, const uint8_t* data, uint8_t* status)
{
    if (status && count > 0)
        std::memset(status, 0, count);
    if (IsZeroRegister(address))
        return kOk;
    const uint32_t first = MapRegisterAddress(address);
    TdEmulDriver& driver = BoundDriver();
    for (uint32_t i = 0; i < count; ++i)
        driver.WriteByte(RegisterByteAddress(first, count, i), data[i]);
    // Written bytes are pushed back before the cache is invalidated; invalidating first would drop
    // them.
    driver.WriteBackDirty();
    driver.Invalidate();
    return kOk;
}

uint32_t JtagReadRegister(uint32_t address)
{
    uint8_t bytes[4] = {};
    // The read's result is ignored, so a failed read yields whatever bytes were stored, starting
    // from zeros.
    JtagReadRegisterBytes(address, 4, bytes, nullptr);
    return WordFromTargetBytes(bytes);
}

int16_t JtagWriteRegister(uint32_t address, uint32_t value)
{
    uint8_t bytes[4];
    WordToTargetBytes(value, bytes);
    return JtagWriteRegisterBytes(address, 4, bytes, nullptr);
}

void JtagFlushRegisters(bool invalidate)
{
    TdEmulDriver& driver = BoundDriver();
    driver.WriteBackDirty();
    if (invalidate)
        driver.Invalidate();
}

// ---- coprocessors ----
int16_t JtagReadCoprocessor(uint32_t encoded, uint32_t zone, uint32_t count, uint8_t* buffer, uint8_t* status)
{
    if (status && count > 0)
        std::memset(status, 0, count);
    TdEmulDriver& driver = BoundDriver();
    if (!CoprocessorReachable(driver, zone, count))
        return kFailed;
    const CoprocessorRegister reg = DecodeCoprocessor(encoded);
    uint32_t value = 0;
    const int16_t result = zone == kCp15Zone
                               ? driver.ReadCp15(reg.crn, reg.opcode1, reg.crm, reg.opcode2, &value)
                               : driver.ReadCp14(reg.crn, reg.opcode1, reg.crm, reg.opcode2, &value);
    // The value is laid out in target byte order even when the read returned an error.
    WordToTargetBytes(value, buffer);
    return result;
}

int16_t JtagWriteCoprocessor(uint32_t encoded, uint32_t zone, uint32_t count, const uint8_t* data,
                             uint8_t* status)
{
    if (status && count > 0)
        std::memset(status, 0, count);
    TdEmulDriver& driver = BoundDriver();
    if (!CoprocessorReachable(driver, zone, count))
        return kFailed;
    const CoprocessorRegister reg = DecodeCoprocessor(encoded);
    const uint32_t value = WordFromTargetBytes(data);
    // Writes pass 0 as the final argument of the driver's write calls.
    return zone == kCp15Zone ? driver.WriteCp15(reg.crn, reg.opcode1, reg.crm, reg.opcode2, value, 0)
                             : driver.WriteCp14(reg.crn, reg.opcode1, reg.crm, reg.opcode2, value, 0);
}

// ---- cycle counter ----
uint64_t JtagReadCycleCounter()
{
    TdJtagFacadeState& state = FacadeState();
    // On M-profile cores the answer is the DWT count minus the base taken at reset, in 32-bit
    // arithmetic so it survives wrap-around. For example, base 0xFFFFFFF0 and a current count of
    // 0x10 give 0x20.
    if (TargetIsMProfile())
        return static_cast<uint32_t>(JtagReadWord(kDwtCycleCounter) -
                                     static_cast<uint32_t>(state.cycleCounterBase));
    // On other cores the answer is a software count that returns its previous value and advances
    // by one on each call.
    return state.softwareCycleCounter++;
}

void JtagResetCycleCounter()
{
    TdJtagFacadeState& state = FacadeState();
    // The SWO counters are reset along with the cycle counter when an SWO object exists.
    if (state.swo)
        state.swo->ResetCounters();
    if (TargetIsMProfile())
        state.cycleCounterBase = JtagReadWord(kDwtCycleCounter);
    else
        state.softwareCycleCounter = 0;
}

// ---- settings ----
int JtagGetCStepIntDis()
{
    return FacadeState().cStepIntDis.load();
}

void JtagSetCStepIntDis(int value)
{
    // Stored as given, unlike leaveTargetRunning below, which folds any nonzero value to 1.
    FacadeState().cStepIntDis.store(value);
}

int JtagGetLeaveTargetRunning()
{
    return FacadeState().leaveTargetRunning.load();
}

void JtagSetLeaveTargetRunning(int value)
{
    FacadeState().leaveTargetRunning.store(value != 0 ? 1 : 0);
}

uint32_t JtagCoreRevision()
{
    return FacadeState().coreRevision;
}

bool ReturnFalse()
{
    return false;
}

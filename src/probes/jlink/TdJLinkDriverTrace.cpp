// The J-Link probe driver's trace, SWO and power-sampling operations: each maps onto the
// library's trace, raw trace, SWO and power-trace commands; the engines decode what comes back.
// The driver keeps no state between calls but the power-sampling source.
#include "jlink/TdJLinkDriver.h"

#include "driver/TdEmuTargetInfo.h"
#include "runtime/DbuMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Only this trace command passes its record through a fixed-size copy; every other command goes to
// the library untouched.
constexpr int kTraceCommandWithRecord = 50;
// Bytes copied in and out for that command, so the caller's record must be at least this long.
constexpr size_t kTraceRecordBytes = 32;
constexpr uint32_t kSwoSpeedWords = 7;
// Mask with all bits set, passed as the selector of the hardware-info query in ReadPowerValue.
constexpr uint32_t kAllHardwareInfo = 0xFFFFFFFF;
constexpr uint32_t kHardwareInfoWords = 32;
constexpr uint32_t kBoardRecordBytes = 12;
// Sample rate cap reported and applied for every source other than high-speed sampling.
constexpr uint32_t kLowSpeedRateLimit = 100;
constexpr uint32_t kSetupRecordBytes = 20;
constexpr uint32_t kCapsRecordBytes = 8;
constexpr uint32_t kFrequencyAnswerBytes = 12;

// The highest rate an integer divider of `highest` reaches without exceeding `requested`.
uint32_t ReachableRate(uint32_t highest, uint32_t requested)
{
    // Requests at or above the top rate get the top rate itself; a zero request returns 0 before
    // it could divide by zero.
    if (requested >= highest)
        return highest;
    if (requested == 0)
        return 0;
    // The divider is rounded up so the result never exceeds the request: highest 1000 and
    // requested 300 give divider 3 + 1 = 4 and rate 250.
    const uint32_t divider = highest / requested + (highest % requested != 0 ? 1 : 0);
    return highest / divider;
}
} // namespace

bool TdJLinkDriver::IsTracePresent()
{
    // M-profile cores rely on a single capability bit; other cores also ask the library for ETM
    // and ETB.
    const uint32_t caps = library_.Call(&JLinkFunctions::GetEmuCaps);
    if (IsMProfile())
        return (caps & JLINK_CAP_TRACE_M_PROFILE) != 0;
    const bool etm = library_.Call(&JLinkFunctions::ETM_IsPresent) != 0;
    const bool etb = library_.Call(&JLinkFunctions::ETB_IsPresent) != 0;
    // With the trace capability either unit is enough; without it, both must be present.
    return (caps & JLINK_CAP_TRACE) ? (etm || etb) : (etm && etb);
}

bool TdJLinkDriver::CheckSwoSupport()
{
    // SWO is offered only for Cortex-M3, M4 and M7 targets connected over SWD, and then only when
    // the probe reports the SWO capability.
    const TdEmuTargetInfo& info = Target();
    if (!(info.IsCortexM3() || info.IsCortexM4() || info.IsCortexM7()) ||
        info.interface != TdEmuTargetInfo::Swd)
        return false;
    return (library_.Call(&JLinkFunctions::GetEmuCaps) & JLINK_CAP_SWO) != 0;
}

int16_t TdJLinkDriver::ReadEtmRegister(uint32_t number, uint32_t* value)
{
    // The library's value is taken as is; a null value pointer discards the read, and the result
    // is always 0.
    const uint32_t read = library_.Call(&JLinkFunctions::ETM_ReadReg, number);
    if (value)
        *value = read;
    return 0;
}

int16_t TdJLinkDriver::WriteEtmRegister(uint32_t number, uint32_t value)
{
    // Whatever the library answers, 0 is returned.
    library_.Call(&JLinkFunctions::ETM_WriteReg, number, value, 0);
    return 0;
}

int32_t TdJLinkDriver::TraceControl(uint32_t command, void* record)
{
    // Any other command, or a null record, is passed through with the caller's pointer as is.
    if (command != kTraceCommandWithRecord || !record)
        return library_.Call(&JLinkFunctions::TRACE_Control, command, record);
    // The library works on a copy, so that the caller's record changes only as a whole.
    uint8_t copy[kTraceRecordBytes];
    std::memcpy(copy, record, sizeof copy);
    const int result = library_.Call(&JLinkFunctions::TRACE_Control, command, static_cast<void*>(copy));
    std::memcpy(record, copy, sizeof copy);
    return result;
}

int32_t TdJLinkDriver::ReadTrace(void* items, uint32_t firstItem, uint32_t* itemCount)
{
    if (!itemCount)
        return -1;
    // A null item buffer is treated as room for zero items, so the library is offered nothing to
    // fill.
    const uint32_t room = items ? *itemCount : 0;
    std::vector<JLinkTraceItem> read(room);
    uint32_t delivered = room;
    // The library fills a private array; on entry delivered holds the room, on return the count it
    // filled.
    const int result = library_.Call(&JLinkFunctions::TRACE_Read, read.data(), firstItem, &delivered);
    // A library that claims more than it was given room for has delivered only the room.
    if (delivered > room)
    {
        // The whole read is then discarded: the caller sees zero items and -1, not the items that
        // did fit.
        LogMessageF("The J-Link library reported %u trace items for a buffer of %u; the items beyond the "
                    "buffer are not there.\n",
                    delivered, room);
        *itemCount = 0;
        return -1;
    }
    auto* out = static_cast<uint8_t*>(items);
    // Each output item sits at the stride of JLinkTraceItem, with pipe status in byte 0, sync in
    // byte 1 and the packet from byte 2.
    for (uint32_t index = 0; index < delivered; ++index)
    {
        uint8_t* item = out + static_cast<size_t>(index) * sizeof(JLinkTraceItem);
        item[0] = read[index].pipeStatus;
        item[1] = read[index].sync;
        std::memcpy(item + 2, &read[index].packet, sizeof read[index].packet);
    }
    *itemCount = delivered;
    // The library's own result is passed on once the count has been checked.
    return result;
}

int32_t TdJLinkDriver::RawTraceStart()
{
    // Raw trace control selects start, stop and flush by the values 0, 1 and 2, with no record.
    return library_.Call(&JLinkFunctions::RAWTRACE_Control, 0u, nullptr);
}

int32_t TdJLinkDriver::RawTraceStop()
{
    return library_.Call(&JLinkFunctions::RAWTRACE_Control, 1u, nullptr);
}

int32_t TdJLinkDriver::RawTraceFlush()
{
    return library_.Call(&JLinkFunctions::RAWTRACE_Control, 2u, nullptr);
}

int32_t TdJLinkDriver::ReadRawTrace(uint8_t* buffer, uint32_t size)
{
    const int read = library_.Call(&JLinkFunctions::RAWTRACE_Read, buffer, size);
    // A count above the buffer size is cut to the size, itself capped at INT32_MAX; negative
    // library results pass through, since min keeps them.
    return std::min<int32_t>(read, static_cast<int32_t>(std::min<uint32_t>(size, INT32_MAX)));
}

int16_t TdJLinkDriver::GetSwoSpeedInfo(uint32_t* record)
{
    // Only the first word is set, to the record's size in bytes (7 words, 28); the rest start at
    // zero for the library to fill.
    uint32_t words[kSwoSpeedWords] = {kSwoSpeedWords * 4};
    // Any nonzero library answer fails the call and leaves the caller's record untouched; on
    // success the caller's record must hold seven words.
    if (library_.Call(&JLinkFunctions::SWO_Control, JLINK_SWO_SPEED_INFO, static_cast<void*>(words)) != 0)
        return -1;
    if (record)
        std::copy(std::begin(words), std::end(words), record);
    return 0;
}

int16_t TdJLinkDriver::StartSwo(uint32_t baudRate)
{
    // Three-word record whose first word is its size in bytes, 12, with the baud rate in the third
    // word.
    uint32_t start[3] = {12, 0, baudRate};
    return static_cast<int16_t>(
        library_.Call(&JLinkFunctions::SWO_Control, JLINK_SWO_START, static_cast<void*>(start)));
}

int16_t TdJLinkDriver::StopSwo()
{
    return static_cast<int16_t>(library_.Call(&JLinkFunctions::SWO_Control, JLINK_SWO_STOP, nullptr));
}

int16_t TdJLinkDriver::ReadSwo(uint8_t* buffer, uint32_t* count)
{
    if (!count)
        return -1;
    // As in ReadTrace, a null buffer means no room, so the call reads nothing and fails below.
    const uint32_t room = buffer ? *count : 0;
    uint32_t read = room;
    library_.Call(&JLinkFunctions::SWO_Read, buffer, 0u, &read);
    // The library's count is capped at the room it was given; its return value is not looked at.
    read = std::min(read, room);
    *count = read;
    // An empty read returns -1 with the count set to 0, and nothing is flushed.
    if (read == 0)
        return -1;
    // What was read leaves the probe's buffer.
    library_.Call(&JLinkFunctions::SWO_Control, JLINK_SWO_FLUSH, static_cast<void*>(&read));
    return 0;
}

void TdJLinkDriver::FlushSwo()
{
    uint32_t none = 0;
    library_.Call(&JLinkFunctions::SWO_Control, JLINK_SWO_FLUSH, static_cast<void*>(&none));
}

bool TdJLinkDriver::ReadBoardPowerRecord(float& value)
{
    uint8_t record[kBoardRecordBytes] = {};
    // Reads one fixed-size record from the board power channel; a short or failed read counts as
    // no board answering.
    const int read = library_.Call(&JLinkFunctions::EMU_COM_Read, JLINK_COM_BOARD_POWER_CHANNEL,
                                   static_cast<uint32_t>(sizeof record), static_cast<void*>(record));
    if (read != static_cast<int>(kBoardRecordBytes))
        return false;
    // The reading is the float stored at bytes 4 to 7; memcpy avoids an unaligned float load.
    std::memcpy(&value, record + 4, sizeof value);
    return true;
}

uint32_t TdJLinkDriver::HighestPowerRate(uint32_t channelMask)
{
    // Query and answer each lead with their size in bytes; the answer's other two words are
    // divided below.
    uint32_t query[2] = {kCapsRecordBytes, channelMask};
    uint32_t answer[3] = {kFrequencyAnswerBytes, 0, 0};
    if (library_.Call(&JLinkFunctions::POWERTRACE_Control, JLINK_POWER_FREQUENCY, static_cast<void*>(query),
                      static_cast<void*>(answer)) != 0 ||
        answer[2] == 0)
        return 0;
    // For example 1000000 and 10 give 100000; a failed call or a zero divisor gives 0, which
    // callers treat as no usable rate.
    return answer[1] / answer[2];
}

int TdJLinkDriver::SetUpPowerSampling(uint32_t channelMask, uint32_t rate)
{
    // Size word, channel mask and rate, followed by two further words sent as 1 and 0.
    uint32_t setup[5] = {kSetupRecordBytes, channelMask, rate, 1, 0};
    return library_.Call(&JLinkFunctions::POWERTRACE_Control, JLINK_POWER_SETUP, static_cast<void*>(setup),
                         nullptr);
}

void TdJLinkDriver::GetPowerSamplingCaps(uint32_t* sampleRate, uint32_t* channels, uint32_t* unitFactor,
                                         uint32_t* rangeMinimum, uint32_t* rangeMaximum)
{
    float boardValue = 0;
    // An explicit source the probe cannot serve is an error rather than a fallback.
    if (powerSource_ == PowerHighSpeed &&
        library_.Call(&JLinkFunctions::EMU_HasCapEx, JLINK_CAPEX_HIGH_SPEED_POWER) == 0)
        ThrowError("Trace source is set to Hi Speed sampling but the probe does not support this");
    if (powerSource_ == PowerBoard && !ReadBoardPowerRecord(boardValue))
        ThrowError("Trace source is set to Energy Micro board sampling but the probe does not support this");
    // Automatic is resolved here and stored, preferring high-speed sampling, then the board, then
    // the probe; later calls, including the rate and value functions, see the resolved source.
    if (powerSource_ == PowerAutomatic)
    {
        if (library_.Call(&JLinkFunctions::EMU_HasCapEx, JLINK_CAPEX_HIGH_SPEED_POWER) != 0)
            powerSource_ = PowerHighSpeed;
        else
            powerSource_ = ReadBoardPowerRecord(boardValue) ? PowerBoard : PowerProbe;
    }

    // Defaults, in the order of the five outputs: rate 100, one channel, unit factor 1000 and a
    // range of 0 to 500; the board and high-speed sources overwrite part of them.
    uint32_t values[5] = {kLowSpeedRateLimit, 1, 1000, 0, 500};
    if (powerSource_ == PowerBoard)
    {
        values[2] = 1;
        values[3] = 100;
        values[4] = 500000;
    }
    else if (powerSource_ == PowerHighSpeed)
    {
        uint32_t caps[2] = {kCapsRecordBytes, 0};
        // For high-speed sampling the channel count and the top rate come from the probe; a failed
        // caps call leaves the count at 0.
        library_.Call(&JLinkFunctions::POWERTRACE_Control, JLINK_POWER_CAPS, nullptr,
                      static_cast<void*>(caps));
        values[1] = caps[1];
        values[0] = HighestPowerRate(1);
    }
    uint32_t* outputs[5] = {sampleRate, channels, unitFactor, rangeMinimum, rangeMaximum};
    // Null output pointers are skipped, so a caller can ask for only some of the values.
    for (size_t index = 0; index < 5; ++index)
        if (outputs[index])
            *outputs[index] = values[index];
}

uint32_t TdJLinkDriver::SetPowerSamplingRate(uint32_t requested, uint32_t channelMask)
{
    // Other sources send nothing to the probe; the request is only capped, so 250 becomes 100 and
    // 50 stays 50.
    if (powerSource_ != PowerHighSpeed)
        return std::min(requested, kLowSpeedRateLimit);
    // High-speed rates are rounded down to one the probe's divider reaches, as ReachableRate
    // shows.
    const uint32_t rate = ReachableRate(HighestPowerRate(channelMask), requested);
    // A rate of 0 is no set-up the probe could run.
    if (rate != 0)
        SetUpPowerSampling(channelMask, rate);
    return rate;
}

int16_t TdJLinkDriver::SetupPowerChannels(uint32_t* rate, uint32_t* channelMask)
{
    if (!rate || !channelMask)
        return -1;
    // The probe's capability word is logged and narrows the caller's mask; mask and rate are
    // updated in place even when the call then fails.
    uint32_t caps[2] = {kCapsRecordBytes, 0};
    library_.Call(&JLinkFunctions::POWERTRACE_Control, JLINK_POWER_CAPS, nullptr, static_cast<void*>(caps));
    LogMessageF("POWER: %d channel(s) supported\n", static_cast<int>(caps[1]));
    *channelMask &= caps[1];
    *rate = ReachableRate(HighestPowerRate(*channelMask), *rate);
    // A rate of 0, from a zero request or an unreadable top rate, fails before any set-up is sent.
    if (*rate == 0)
        return -1;
    return static_cast<int16_t>(SetUpPowerSampling(*channelMask, *rate));
}

int16_t TdJLinkDriver::StartPowerSampling()
{
    return static_cast<int16_t>(
        library_.Call(&JLinkFunctions::POWERTRACE_Control, JLINK_POWER_START, nullptr, nullptr));
}

int16_t TdJLinkDriver::StopPowerSampling()
{
    return static_cast<int16_t>(
        library_.Call(&JLinkFunctions::POWERTRACE_Control, JLINK_POWER_STOP, nullptr, nullptr));
}

void TdJLinkDriver::ReadPowerSamples(void* buffer, uint32_t* sampleCount)
{
    if (!sampleCount)
        return;
    // Zeroing the count first makes every early return report no samples.
    const uint32_t room = buffer ? *sampleCount : 0;
    *sampleCount = 0;
    std::vector<JLinkPowerSample> samples;
    try
    {
        // A request too large to allocate reports zero samples instead of throwing.
        samples.resize(room);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    const int read = library_.Call(&JLinkFunctions::POWERTRACE_Read, samples.data(), room);
    // Zero or a negative library result delivers nothing and sends no flush.
    if (read < 1)
        return;
    // Never more than the caller has room for, whatever the library answers.
    uint32_t delivered = std::min(static_cast<uint32_t>(read), room);
    std::memcpy(buffer, samples.data(), static_cast<size_t>(delivered) * sizeof(JLinkPowerSample));
    *sampleCount = delivered;
    // The flush names only the samples handed to the caller.
    library_.Call(&JLinkFunctions::POWERTRACE_Control, JLINK_POWER_FLUSH, static_cast<void*>(&delivered),
                  nullptr);
}

bool TdJLinkDriver::ReadPowerValue(uint32_t* value)
{
    if (powerSource_ == PowerBoard)
    {
        float reading = 0;
        if (!ReadBoardPowerRecord(reading))
            return false;
        // Readings are scaled by 1000 and truncated, so 2.5 becomes 2500; NaN fails the check
        // below because every comparison with it is false.
        const double scaled = std::trunc(static_cast<double>(reading) * 1000.0);
        // Readings below zero or beyond the value's range say nothing the value could hold.
        if (!(scaled >= 0.0 && scaled <= static_cast<double>(UINT32_MAX)))
            return false;
        if (value)
            *value = static_cast<uint32_t>(scaled);
        return true;
    }
    if (powerSource_ == PowerProbe)
    {
        uint32_t info[kHardwareInfoWords] = {};
        // Word 2 of the hardware info is the value; a zero in word 0 makes the call return false,
        // though the value is still written.
        library_.Call(&JLinkFunctions::GetHWInfo, kAllHardwareInfo, info);
        if (value)
            *value = info[2];
        return info[0] != 0;
    }
    // High-speed sampling, or a source not yet resolved, gives no single value.
    return false;
}

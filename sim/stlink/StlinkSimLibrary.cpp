// The library's exported functions: enumeration, device info, open and close, and the send
// functions that hand each request block to the decoder. The TCP set answers like the USB set,
// a connection id naming the probe at index id - 1.
#include "stlink/StlinkSimState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
using Lock = std::lock_guard<std::mutex>;

// Zero-fills the serial field, then copies at most serialSize - 1 bytes, so the result always ends
// in NUL; serialSize must therefore be at least 1. The product id is stored low byte first: 0x3748
// gives pid[0] = 0x48 and pid[1] = 0x37.
[[maybe_unused]] void FillInfo(const StlinkSimProbe& probe, char* serial, size_t serialSize, uint8_t* pid,
                               uint8_t& used)
{
    std::memset(serial, 0, serialSize);
    std::memcpy(serial, probe.serial.data(), std::min(probe.serial.size(), serialSize - 1));
    pid[0] = static_cast<uint8_t>(probe.pid & 0xFF);
    pid[1] = static_cast<uint8_t>(probe.pid >> 8);
    used = probe.usedByAnother ? 1 : 0;
}

uint32_t OpenProbe(StlinkSimState& state, uint32_t index)
{
    // A missing or unplugged slot answers 0, the failure value. A probe held by another process,
    // or already open here, answers STLINK_DEVICE_IN_USE instead, so a second open of the same
    // probe fails. The check uses probes.size() but then indexes runtime; SetProbes keeps the two
    // vectors the same length.
    if (index >= state.probes.size() || !state.runtime[index].present)
        return 0;
    if (state.probes[index].usedByAnother || state.runtime[index].open)
        return STLINK_DEVICE_IN_USE;
    state.runtime[index].open = true;
    return STLINK_OK;
}

void CloseProbe(StlinkSimState& state, uint32_t index)
{
    // Out-of-range indices are ignored. The TCP close passes connectionId - 1 here without bounds
    // checking it, and relies on this test.
    if (index >= state.runtime.size())
        return;
    auto& runtime = state.runtime[index];
    // Closing the pipe leaves the probe in the mode it was in, as the hardware does; only the
    // capture stops.
    runtime.open = false;
    // Stops the SWO capture and drops any bytes held for it, so a later open starts with an empty
    // capture.
    runtime.swoRunning = false;
    runtime.swoHeld.clear();
}

// A probe pulled out of its socket answers nothing from then on.
bool Unplugs(StlinkSimProbeRuntime& runtime)
{
    // Returns true for any probe that is already gone. A countdown at 0 unplugs the probe on this
    // block and clears the countdown; any higher value is decremented and the block goes ahead.
    if (!runtime.present)
        return true;
    if (!runtime.blocksUntilUnplugged)
        return false;
    if (*runtime.blocksUntilUnplugged == 0)
    {
        runtime.present = false;
        runtime.blocksUntilUnplugged.reset();
        return true;
    }
    --*runtime.blocksUntilUnplugged;
    return false;
}

uint32_t Send(StlinkSimState& state, uint32_t probe, STLinkDeviceRequest* request)
{
    // The injected result is checked first, so a forced failure neither advances the unplug
    // countdown nor reaches the decoder.
    if (state.sendResult != STLINK_OK)
        return state.sendResult;
    if (Unplugs(state.runtime[probe]))
        return 0;
    // Only this call passes a block on to the decoder.
    return StlinkSimExecute(state, probe, request);
}

// Adds the time from its construction to its end to the library's send time; made after the
// lock, so that it ends while the lock is still held.
class SendTimer
{
public:
    explicit SendTimer(StlinkSimState& state, std::chrono::steady_clock::time_point start)
        : m_state(state), m_start(start)
    {
    }
    ~SendTimer()
    {
        // m_start is taken by the caller before it locks the mutex, so time spent waiting for
        // another call's lock also counts toward sendNanoseconds.
        const auto spent = std::chrono::steady_clock::now() - m_start;
        m_state.sendNanoseconds +=
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
    }

private:
    StlinkSimState& m_state;
    std::chrono::steady_clock::time_point m_start;
};
} // namespace

// The library's exports stay visible when the rest of a build of it is hidden.
#pragma GCC visibility push(default)
extern "C"
{

// A build for libraries of the older kind has only the STMass_ set.
#ifndef STLINKSIM_OLDER_SET_ONLY
    uint32_t STLink_Reenumerate(int32_t, uint8_t)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_Reenumerate");
        // Answers the injected result without changing the probe list. Enumeration always reflects
        // the current presence flags.
        return state.reenumerateResult;
    }

    uint32_t STLink_GetNbDevices(int32_t)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_GetNbDevices");
        return StlinkSimListedCount(state);
    }

    uint32_t STLink_GetDeviceInfo(int32_t, uint32_t index, void* record, uint32_t recordSize)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_GetDeviceInfo");
        // index is a listed index (a count of present probes), not a slot. The export answers 0
        // for a null record, a record too small for the structure, or an index past the listed
        // count.
        const auto probe = StlinkSimListedProbe(state, index);
        if (!record || recordSize < sizeof(STLinkDeviceInfo) || !probe)
            return 0;
        STLinkDeviceInfo info{};
        // The path names the slot, not the listed index. If an earlier probe is unplugged, a later
        // probe's listed index shifts down but its path stays the same.
        std::snprintf(info.DevicePath, sizeof info.DevicePath, "/sim/stlink/%u", *probe);
        FillInfo(state.probes[*probe], info.SerialNumber, sizeof info.SerialNumber, info.ProductId,
                 info.UsedByAnother);
        std::memcpy(record, &info, sizeof info);
        return STLINK_OK;
    }

    uint32_t STLink_GetDeviceInfo2(int32_t, uint32_t index, void* record, uint32_t recordSize)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_GetDeviceInfo2");
        const auto probe = StlinkSimListedProbe(state, index);
        // Same checks as STLink_GetDeviceInfo. This record has no device path.
        if (!record || recordSize < sizeof(STLinkDeviceInfo2) || !probe)
            return 0;
        STLinkDeviceInfo2 info{};
        FillInfo(state.probes[*probe], info.SerialNumber, sizeof info.SerialNumber, info.ProductId,
                 info.UsedByAnother);
        std::memcpy(record, &info, sizeof info);
        return STLINK_OK;
    }

    uint32_t STLink_OpenDevice(int32_t, uint32_t index, uint8_t, STLinkHandle* handle)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_OpenDevice");
        const auto probe = StlinkSimListedProbe(state, index);
        if (!handle || !probe)
            return 0;
        // The handle encodes the slot, not the listed index. On any other result, DEVICE_IN_USE
        // included, the handle is set to null.
        uint32_t result = OpenProbe(state, *probe);
        *handle = result == STLINK_OK ? StlinkSimHandleOf(*probe) : nullptr;
        return result;
    }

    uint32_t STLink_CloseDevice(STLinkHandle handle)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_CloseDevice");
        if (auto probe = StlinkSimProbeOf(state, handle))
            CloseProbe(state, *probe);
        // Answers STLINK_OK even for a null, unknown or already closed handle.
        return STLINK_OK;
    }

    uint32_t STLink_SendCommand(STLinkHandle handle, STLinkDeviceRequest* request, uint32_t)
    {
        // Sends add no entry to calls; only the open, close and enumeration exports record their
        // names.
        const auto start = std::chrono::steady_clock::now();
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        SendTimer timer(state, start);
        auto probe = StlinkSimProbeOf(state, handle);
        if (!probe || !request)
            return 0;
        return Send(state, *probe, request);
    }

    uint32_t STLink_ReenumerateTcp(int32_t, uint8_t, const char*, const char*)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_ReenumerateTcp");
        return state.reenumerateResult;
    }

    uint32_t STLink_OpenDeviceTcp(int32_t, uint32_t connectionId, uint8_t)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_OpenDeviceTcp");
        // Connection id n opens slot n - 1 directly, with no mapping through listed indices. An
        // unplugged or unknown slot therefore gets OpenProbe's 0, and id 0 answers 0 without
        // trying.
        return connectionId == 0 ? 0 : OpenProbe(state, connectionId - 1);
    }

    uint32_t STLink_CloseDeviceTcp(uint32_t connectionId, uint32_t)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_CloseDeviceTcp");
        if (connectionId != 0)
            CloseProbe(state, connectionId - 1);
        return STLINK_OK;
    }

    uint32_t STLink_SendCommandTcp(uint32_t connectionId, STLinkDeviceRequest* request, uint32_t)
    {
        const auto start = std::chrono::steady_clock::now();
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        SendTimer timer(state, start);
        // StlinkSimHandleOf(id - 1) yields a handle whose value is the id itself, so the USB set's
        // open check applies unchanged. For id 0 the subtraction wraps, and the explicit zero test
        // below rejects that case.
        auto probe = StlinkSimProbeOf(state, StlinkSimHandleOf(connectionId - 1));
        if (connectionId == 0 || !probe || !request)
            return 0;
        return Send(state, *probe, request);
    }

    uint32_t STLink_GetNumOfDeviceClientsTcp(uint32_t connectionId)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STLink_GetNumOfDeviceClientsTcp");
        // Answers 1 while the slot is open and 0 otherwise, so it never reports more than one
        // client.
        return connectionId != 0 && connectionId <= state.runtime.size() &&
                       state.runtime[connectionId - 1].open
                   ? 1
                   : 0;
    }

#endif

    uint32_t STMass_Enum_Reenumerate()
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STMass_Enum_Reenumerate");
        // Unlike STLink_Reenumerate, this answers the count of present probes and ignores
        // reenumerateResult.
        return StlinkSimListedCount(state);
    }

    uint32_t STMass_Enum_GetNbDevices()
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STMass_Enum_GetNbDevices");
        return StlinkSimListedCount(state);
    }

    uint32_t STMass_Enum_GetDevice(uint32_t index, STMassDevice* device)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STMass_Enum_GetDevice");
        const auto probe = StlinkSimListedProbe(state, index);
        if (!device || !probe)
            return 0;
        *device = StlinkSimHandleOf(*probe);
        return STLINK_OK;
    }

    uint32_t STMass_GetDeviceInfo(STMassDevice, void*, uint32_t)
    {
        // Always answers 0 and records no call.
        return 0;
    }

    uint32_t STMass_OpenDevice(STMassDevice device, STLinkHandle* handle)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STMass_OpenDevice");
        auto value = reinterpret_cast<uintptr_t>(device);
        if (!handle || value == 0)
            return 0;
        // value - 1 is the slot. A slot that is out of range, or whose probe is unplugged, gets 0
        // from OpenProbe.
        uint32_t result = OpenProbe(state, static_cast<uint32_t>(value - 1));
        *handle = result == STLINK_OK ? device : nullptr;
        return result;
    }

    uint32_t STMass_OpenDeviceExclusive(STMassDevice device, STLinkHandle* handle)
    {
        // Identical to STMass_OpenDevice, whose OpenProbe already refuses a second open of the
        // same probe.
        return STMass_OpenDevice(device, handle);
    }

    uint32_t STMass_CloseDevice(STMassDevice, STLinkHandle handle)
    {
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        state.calls.emplace_back("STMass_CloseDevice");
        // The device argument is ignored; the handle alone selects the probe.
        if (auto probe = StlinkSimProbeOf(state, handle))
            CloseProbe(state, *probe);
        return STLINK_OK;
    }

    uint32_t STMass_SendCommand(STMassDevice, STLinkHandle handle, STLinkDeviceRequest* request, uint32_t)
    {
        const auto start = std::chrono::steady_clock::now();
        auto& state = StlinkSimGlobal();
        Lock lock(state.mutex);
        SendTimer timer(state, start);
        auto probe = StlinkSimProbeOf(state, handle);
        if (!probe || !request)
            return 0;
        return Send(state, *probe, request);
    }

} // extern "C"
#pragma GCC visibility pop

// The control functions tests call, and the state they share with the library's exports.
#include "stlink/StlinkSimState.h"

// A function-local static, built on first use and shared by every control function and library
// export in the process. Callers lock state.mutex themselves before touching any field.
StlinkSimState& StlinkSimGlobal()
{
    static StlinkSimState state;
    return state;
}

STLinkHandle StlinkSimHandleOf(uint32_t probe)
{
    // Probe index plus one, cast to a pointer: probe 0 becomes handle 1, probe 2 becomes handle 3.
    // StlinkSimProbeOf undoes the offset, and the TCP and STMass exports rely on the same mapping.
    return reinterpret_cast<STLinkHandle>(static_cast<uintptr_t>(probe) + 1);
}

std::optional<uint32_t> StlinkSimProbeOf(const StlinkSimState& state, STLinkHandle handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    // Rejects null, values past the last runtime slot, and probes that are not open now. With
    // three slots, handle 3 answers probe 2 only while runtime[2].open is set; handle 4 answers
    // nothing.
    if (value == 0 || value > state.runtime.size() || !state.runtime[value - 1].open)
        return std::nullopt;
    return static_cast<uint32_t>(value - 1);
}

uint32_t StlinkSimListedCount(const StlinkSimState& state)
{
    uint32_t count = 0;
    for (const auto& runtime : state.runtime)
        count += runtime.present ? 1 : 0;
    return count;
}

std::optional<uint32_t> StlinkSimListedProbe(const StlinkSimState& state, uint32_t listedIndex)
{
    // Walks the slots and counts down only at present ones. With presence {true, false, true},
    // listed index 1 skips slot 1 and answers probe 2. When fewer probes are present than
    // listedIndex + 1, the answer is nullopt.
    for (uint32_t probe = 0; probe < state.runtime.size(); ++probe)
    {
        if (!state.runtime[probe].present)
            continue;
        if (listedIndex == 0)
            return probe;
        --listedIndex;
    }
    return std::nullopt;
}

uint32_t StlinkSimBlock::Word(unsigned offset) const
{
    uint32_t value = 0;
    // Little-endian from cdb[offset] upward. Bytes past the end of cdb read as zero, so with cdb
    // holding only 0x34, 0x12 from offset on, the word is 0x1234.
    for (unsigned i = 0; i < 4 && offset + i < cdb.size(); ++i)
        value |= static_cast<uint32_t>(cdb[offset + i]) << (8 * i);
    return value;
}

uint16_t StlinkSimBlock::Half(unsigned offset) const
{
    // The low 16 bits of Word, with the same zero fill past the end of cdb.
    return static_cast<uint16_t>(Word(offset) & 0xFFFF);
}

void StlinkSim_SetProbes(const std::vector<StlinkSimProbe>& probes)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    // Replaces the whole probe list and resets every runtime slot to its defaults, copying in each
    // probe's mode. It also clears injected faults, the block log, the call names and the send
    // time. The attached board and its port are left as they are.
    state.probes = probes;
    state.runtime.assign(probes.size(), StlinkSimProbeRuntime{});
    for (size_t i = 0; i < probes.size(); ++i)
        state.runtime[i].mode = probes[i].mode;
    state.sendResult = STLINK_OK;
    state.reenumerateResult = STLINK_OK;
    state.forcedStatus.reset();
    state.forcedSwoCount.reset();
    state.blocks.Clear();
    state.calls.clear();
    state.sendNanoseconds = 0;
}

void StlinkSim_SetProbe(uint32_t index, const StlinkSimProbe& probe)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    // An out-of-range index is ignored. Only the configured description changes; runtime state
    // such as open, present and mode stays as it is.
    if (index < state.probes.size())
        state.probes[index] = probe;
}

StlinkSimProbe StlinkSim_Probe(uint32_t index)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    return index < state.probes.size() ? state.probes[index] : StlinkSimProbe{};
}

void StlinkSim_AttachBoard(SimBoard* board)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    // The old port is destroyed before the board pointer changes. A null board leaves no port at
    // all. The state keeps only a raw pointer, so the caller must keep the board alive while it is
    // attached.
    state.port.reset();
    state.board = board;
    if (board)
        state.port = std::make_unique<SimDebugPort>(*board);
}

void StlinkSim_SetSendResult(uint32_t result)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    // Any value other than STLINK_OK makes every send return it before the probe or its unplug
    // countdown is touched (see Send in the library file).
    state.sendResult = result;
}

void StlinkSim_SetReenumerateResult(uint32_t result)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    state.reenumerateResult = result;
}

void StlinkSim_ForceNextStatus(uint16_t status)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    state.forcedStatus = status;
}

void StlinkSim_ForceSwoCount(std::optional<uint16_t> count)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    state.forcedSwoCount = count;
}

void StlinkSim_UnplugAfter(uint32_t index, uint64_t blocks)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    if (index >= state.runtime.size())
        return;
    // Zero unplugs the probe at once. With n, it takes n more blocks and the next one fails. For
    // example, with 2 the countdown goes from 2 to 1 to 0 on two executed blocks, and the third
    // unplugs the probe and returns 0.
    if (blocks == 0)
        state.runtime[index].present = false;
    else
        state.runtime[index].blocksUntilUnplugged = blocks;
}

bool StlinkSim_Present(uint32_t index)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    return index < state.runtime.size() && state.runtime[index].present;
}

uint64_t StlinkSim_SendNanoseconds()
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    return state.sendNanoseconds;
}

std::vector<StlinkSimBlock> StlinkSim_Blocks()
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    return state.blocks.Kept();
}

uint64_t StlinkSim_BlockCount()
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    return state.blocks.Received();
}

void StlinkSim_ClearBlocks()
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    // Clears only the block log and the call names. Probes, injected results and the send time
    // stay as they are.
    state.blocks.Clear();
    state.calls.clear();
}

std::vector<std::string> StlinkSim_Calls()
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    return state.calls;
}

uint32_t StlinkSim_OpenCount()
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    uint32_t count = 0;
    for (const auto& runtime : state.runtime)
        count += runtime.open ? 1 : 0;
    return count;
}

uint8_t StlinkSim_Mode(uint32_t index)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    // Answers 0 for an index with no slot.
    return index < state.runtime.size() ? state.runtime[index].mode : 0;
}

std::optional<uint16_t> StlinkSim_SwdDivider(uint32_t index)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    // Answers nullopt both for an index with no slot and for a probe whose divider was never set.
    return index < state.runtime.size() ? state.runtime[index].swdDivider : std::nullopt;
}

std::optional<uint16_t> StlinkSim_JtagDivider(uint32_t index)
{
    auto& state = StlinkSimGlobal();
    std::lock_guard lock(state.mutex);
    return index < state.runtime.size() ? state.runtime[index].jtagDivider : std::nullopt;
}

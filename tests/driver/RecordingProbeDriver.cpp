/*
 * Stands in for a probe driver in tests, keeping target memory as a sparse byte map. Every
 * width-specific read or write goes through the private Read and Write helpers, which log the call
 * first and then apply, in order, the forced result, the vanished probe or failing addresses, and
 * stuck bytes. Run control, session, SWO, coprocessor and breakpoint operations mostly count or
 * record their arguments in public fields, and answer from fields a test sets beforehand. Code
 * breakpoints of any kind but 100 overwrite the memory map and restore it when cleared, so later
 * reads see the planted bytes. The register side declares a fixed four-register layout and fills
 * the base class's cache from registerBytes.
 */
#include "RecordingProbeDriver.h"

#include "driver/TdTargetInfo.h"
#include "runtime/DbuMessages.h"

#include <algorithm>
#include <cstdio>

// Built on first use, so the namespace-scope registration below gets a fully constructed object
// whatever the order of static initialization.
RecordingProbeDriver& RecordingProbeDriver::Instance()
{
    static RecordingProbeDriver driver;
    return driver;
}

namespace
{
// This program registers its driver as a deliverable does.
const TdProbeDriverRegistration registration(RecordingProbeDriver::Instance(), TdDriverType::StLink);
} // namespace

// Restores the scripted defaults: the core halted and connected, six hardware slots, and
// nextWatchHandle at 0, so SetWatchpoint follows breakHandle and breakResult. Invalidate runs
// last, so the register cache refetches from the cleared registerBytes.
void RecordingProbeDriver::Clear()
{
    log.clear();
    memory.clear();
    failing.clear();
    readsAs.clear();
    forcedResult = 0;
    halted = true;
    liveAccess = false;
    haltAfterPolls = -1;
    stopHalts = false;
    resetHalts = false;
    vanished = false;
    isHaltedCalls = 0;
    stops = 0;
    resets = 0;
    hwResets = 0;
    speeds.clear();
    speedAnswer = -1;
    goes.clear();
    steps = 0;
    onIsHalted = nullptr;
    connectResult = 0;
    onConnect = nullptr;
    connected = true;
    connects = 0;
    disconnects = 0;
    tracePresent = false;
    swoSupported = false;
    swoAvailable = false;
    hiSpeedPower = false;
    properties.clear();
    propertyResult = 0;
    calls.clear();
    swoChunks.clear();
    swoEndless.clear();
    swoReads = 0;
    terminalIoData = false;
    cp14Present = false;
    cp15Present = false;
    cpValue = 0;
    cpCalls.clear();
    breakHandle = 0;
    breakResult = 0;
    codeBreaks.clear();
    refusedBreaks.clear();
    refusedKinds.clear();
    onWrite = nullptr;
    hardwareSlots = 6;
    breakCalls.clear();
    watchpoints.clear();
    nextWatchHandle = 0;
    vectorCatches.clear();
    registerBytes.clear();
    writeBacks = 0;
    Invalidate();
}

// Uses find rather than operator[] so a const lookup inserts nothing; a byte never written or
// filled reads as 0.
uint8_t RecordingProbeDriver::At(uint64_t address) const
{
    const auto it = memory.find(address);
    return it == memory.end() ? 0 : it->second;
}

// Byte i lands at address + i, replacing whatever was there.
void RecordingProbeDriver::Fill(uint64_t address, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        memory[address + i] = bytes[i];
}

// True when any byte of [address, address + count) is listed; a count of 0 never fails. With
// failing {0x1003}, Fails(0x1000, 4) is true and Fails(0x1000, 3) is false.
bool RecordingProbeDriver::Fails(uint64_t address, uint32_t count) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (failing.count(address + i))
            return true;
    return false;
}

// The call is logged before any check, so forced and failed reads still show in the log. A nonzero
// forcedResult wins even over vanished. On -1 the buffer is left untouched; otherwise each byte
// comes from readsAs if listed, else from memory.
int16_t RecordingProbeDriver::Read(const char* op, const DkLocation* location, uint32_t count,
                                   uint8_t* buffer)
{
    log.push_back({op, location->zone, location->address, count});
    if (forcedResult != 0)
        return forcedResult;
    if (vanished || Fails(location->address, count))
        return -1;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto stuck = readsAs.find(location->address + i);
        buffer[i] = stuck != readsAs.end() ? stuck->second : At(location->address + i);
    }
    return 0;
}

// Same order of checks as Read. A successful write stores every byte, including readsAs addresses,
// which still read back their stuck value. onWrite fires once after the whole write and never on
// failure.
int16_t RecordingProbeDriver::Write(const char* op, const DkLocation* location, uint32_t count,
                                    const uint8_t* data)
{
    log.push_back({op, location->zone, location->address, count});
    if (forcedResult != 0)
        return forcedResult;
    if (vanished || Fails(location->address, count))
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        memory[location->address + i] = data[i];
    if (onWrite)
        onWrite();
    return 0;
}

// Offsets 0 to 15 pack the four registers contiguously: 0 to 7 are group 0, 8 to 11 group 1 and 12
// to 15 group 2. FetchGroup and WriteBackDirty hard-code this mapping.
void RecordingProbeDriver::BuildRegisterLayout()
{
    AddRegister(0x0, 4, 0, 0);
    AddRegister(0x4, 4, 4, 0);
    AddRegister(0x3C, 4, 8, 1);
    AddRegister(0x204, 4, 12, 2);
}

// Group 0 maps to offsets 0 to 7, group 1 to 8 to 11, and any other group to 12 to 15. Each byte
// comes from registerBytes, else defaults to 0xA0 + offset: group 1 with nothing held hands out
// 0xA8 to 0xAB.
void RecordingProbeDriver::FetchGroup(uint32_t group)
{
    fetchedGroups.push_back(group);
    const uint32_t first = group == 0 ? 0 : group == 1 ? 8 : 12;
    const uint32_t count = group == 0 ? 8 : 4;
    std::vector<uint8_t> bytes;
    for (uint32_t offset = first; offset < first + count; ++offset)
    {
        const auto held = registerBytes.find(offset);
        bytes.push_back(held != registerBytes.end() ? held->second : static_cast<uint8_t>(0xA0 + offset));
    }
    StoreFetched(first, bytes.data(), count);
}

// Keeps only the first character of each argument (0 for a null one), one vector per call, and
// always answers 0.
int16_t RecordingProbeDriver::ParseOptions(int argc, const char* const* argv)
{
    ++optionsParsed;
    std::vector<uint8_t> seen;
    for (int i = 0; i < argc; ++i)
        seen.push_back(argv[i] ? static_cast<uint8_t>(argv[i][0]) : 0);
    argvSeen.push_back(seen);
    return 0;
}

// Asks the base cache for each of the 16 offsets one byte at a time. Only bytes for which
// LoadForWrite answers true are copied into registerBytes, so the next fetch of their group
// returns what the host wrote.
void RecordingProbeDriver::WriteBackDirty()
{
    ++writeBacks;
    for (uint32_t offset = 0; offset < 16; ++offset)
    {
        uint8_t value = 0;
        if (LoadForWrite(offset, &value, 1))
            registerBytes[offset] = value;
    }
}

// The layout is rebuilt on every connect and before onConnect, so the hook already sees it.
// connectResult is answered after counting, even when nonzero.
int16_t RecordingProbeDriver::Connect()
{
    ++connects;
    BuildRegisterLayout();
    if (onConnect)
        onConnect();
    return connectResult;
}

int16_t RecordingProbeDriver::Disconnect()
{
    ++disconnects;
    return 0;
}

// The hook runs before the vanished check, so it can set vanished and make this very poll throw.
// With haltAfterPolls 3 after a Go, polls 1 and 2 answer false and poll 3 onward answers true,
// until the next Go.
bool RecordingProbeDriver::IsHalted()
{
    ++isHaltedCalls;
    if (onIsHalted)
        onIsHalted();
    if (vanished)
        ThrowError("The probe does not answer.");
    if (haltAfterPolls >= 0 && isHaltedCalls >= haltAfterPolls)
        halted = true;
    return halted;
}

// Only clears halted; it comes back through IsHalted polling, or through Stop or Reset when their
// flags are set.
int16_t RecordingProbeDriver::Go(bool interruptsDisabled)
{
    goes.push_back(interruptsDisabled);
    halted = false;
    return 0;
}

int16_t RecordingProbeDriver::Step()
{
    ++steps;
    return 0;
}

int16_t RecordingProbeDriver::Stop()
{
    ++stops;
    if (stopHalts)
        halted = true;
    return 0;
}

int16_t RecordingProbeDriver::Reset()
{
    ++resets;
    if (resetHalts)
        halted = true;
    return 0;
}

int16_t RecordingProbeDriver::HwReset(uint32_t, uint32_t)
{
    ++hwResets;
    return 0;
}

// The record must hold five words; it receives 100 to 104 only when swoSupported.
int16_t RecordingProbeDriver::GetSwoSpeedInfo(uint32_t* record)
{
    if (!swoSupported)
        return -1;
    for (uint32_t word = 0; word < 5; ++word)
        record[word] = 100 + word;
    return 0;
}

// On entry *count is the room in buffer; on exit it is the bytes copied. Queued chunks go out one
// per call, and anything past the room is dropped: room 4 with a 6-byte chunk copies 4 and loses
// 2. Once the queue is empty, every call repeats swoEndless, which is empty by default, giving 0
// bytes.
int16_t RecordingProbeDriver::ReadSwo(uint8_t* buffer, uint32_t* count)
{
    ++swoReads;
    const uint32_t room = *count;
    *count = 0;
    std::vector<uint8_t> chunk;
    if (!swoChunks.empty())
    {
        chunk = swoChunks.front();
        swoChunks.pop_front();
    }
    else
        chunk = swoEndless;
    *count = std::min<uint32_t>(room, static_cast<uint32_t>(chunk.size()));
    std::copy_n(chunk.begin(), *count, buffer);
    return 0;
}

int16_t RecordingProbeDriver::StopPowerSampling()
{
    calls.push_back("StopPowerSampling");
    return 0;
}

// Reads are recorded with 0 as their value and always answer cpValue, whatever registers are
// named.
int16_t RecordingProbeDriver::ReadCp14(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2,
                                       uint32_t* value)
{
    cpCalls.push_back({14, crn, op1, crm, op2, 0});
    *value = cpValue;
    return 0;
}

int16_t RecordingProbeDriver::WriteCp14(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2,
                                        uint32_t value, uint32_t)
{
    cpCalls.push_back({14, crn, op1, crm, op2, value});
    return 0;
}

int16_t RecordingProbeDriver::ReadCp15(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2,
                                       uint32_t* value)
{
    cpCalls.push_back({15, crn, op1, crm, op2, 0});
    *value = cpValue;
    return 0;
}

int16_t RecordingProbeDriver::WriteCp15(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2,
                                        uint32_t value, uint32_t)
{
    cpCalls.push_back({15, crn, op1, crm, op2, value});
    return 0;
}

namespace
{
// Kind is printed as unsigned decimal and address as unpadded uppercase hex: kind 1 at 0x800 gives
// "set 1 0x800".
std::string BreakCall(const char* what, uint32_t kind, uint32_t address)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %u 0x%X", what, kind, address);
    return text;
}
} // namespace

// The handle is written before the outcome is decided, so even refused sets hand it out. A refusal
// answers breakResult if nonzero, else -1, and stores nothing.
int16_t RecordingProbeDriver::SetCodeBreak(uint32_t kind, uint32_t address, bool thumb, uint32_t* handle)
{
    breakCalls.push_back(BreakCall("set", kind, address));
    if (breakHandle != 0)
        *handle = breakHandle;
    if (breakResult != 0 || refusedBreaks.count(address) != 0 || refusedKinds.count(kind) != 0)
        return breakResult != 0 ? breakResult : -1;
    // saved stays empty for kind 100, so a later clear restores no memory for it.
    CodeBreak placed{kind, thumb, {}};
    if (kind == 100)
    {
        uint32_t used = 0;
        for (const auto& [at, held] : codeBreaks)
            used += held.kind == 100 ? 1 : 0;
        // With the default six slots, a seventh kind-100 set answers -1 and is not stored.
        if (used >= hardwareSlots)
            return -1;
    }
    else
    {
        const uint32_t length = thumb ? 2 : 4;
        const uint8_t bkpt[4] = {0x00, 0xBE, 0x00, 0xBE};
        for (uint32_t i = 0; i < length; ++i)
        {
            placed.saved.push_back(At(address + i));
            memory[address + i] = bkpt[i];
        }
    }
    codeBreaks[address] = placed;
    return 0;
}

// Looks up by address alone; kind and handle only appear in the log. Answers -1 when nothing is
// held there.
int16_t RecordingProbeDriver::ClearCodeBreak(uint32_t kind, uint32_t address, uint32_t)
{
    breakCalls.push_back(BreakCall("clear", kind, address));
    const auto found = codeBreaks.find(address);
    if (found == codeBreaks.end())
        return -1;
    for (size_t i = 0; i < found->second.saved.size(); ++i)
        memory[address + i] = found->second.saved[i];
    codeBreaks.erase(found);
    return 0;
}

// With nextWatchHandle 0 nothing is stored, and the answer is scripted. Otherwise handles are
// handed out consecutively: starting at 5, the first two sets get 5 and 6, each stored with its
// six parameters.
int16_t RecordingProbeDriver::SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t data,
                                            uint32_t dataMask, uint32_t access, uint32_t accessMask,
                                            uint32_t* handle)
{
    if (nextWatchHandle == 0)
    {
        if (breakHandle != 0)
            *handle = breakHandle;
        return breakResult;
    }
    *handle = nextWatchHandle++;
    watchpoints[*handle] = {address, addressMask, data, dataMask, access, accessMask};
    return 0;
}

// An unknown handle still answers 0.
int16_t RecordingProbeDriver::ClearWatchpoint(uint32_t handle)
{
    watchpoints.erase(handle);
    return 0;
}

// Copies size bytes, replacing any earlier value under the same name, and stores them even when
// propertyResult reports failure.
int16_t RecordingProbeDriver::SetProperty(const char* name, uint32_t size, const void* value)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    properties[name] = std::vector<uint8_t>(bytes, bytes + size);
    return propertyResult;
}

// The probe's command decoder: every request block is checked against the command table
// (command, sub-command, direction, firmware that has it), answered from the board through its
// debug port, and logged. A malformed block gets the bad-parameter status; nothing is ever
// written past the caller's buffer, whatever the block asks for.
#include "stlink/StlinkSimState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDcrsr = 0xE000EDF4;
constexpr uint32_t kDcrdr = 0xE000EDF8;
constexpr uint16_t kV1Pid = 0x3744;
// The largest transfer the probe's buffer takes.
constexpr uint32_t kMaxTransfer = 6144;
constexpr uint32_t kMaxByteTransfer = 64;
// How long the probe waits for the core to carry out a step, as its own USB timeout would bound
// it: only a host that gives the board's core thread no time at all reaches this.
constexpr std::chrono::seconds kStepTimeout{5};

struct Context
{
    StlinkSimState& state;
    uint32_t probeIndex;
    const StlinkSimProbe& probe;
    StlinkSimProbeRuntime& runtime;
    STLinkDeviceRequest& request;
    StlinkSimBlock& block;
    bool transportFailed = false;

    uint8_t Byte(unsigned offset) const { return block.cdb[offset]; }
    uint16_t Half(unsigned offset) const { return block.Half(offset); }
    uint32_t Word(unsigned offset) const { return block.Word(offset); }

    uint32_t Capacity() const { return request.Buffer ? request.BufferLength : 0; }
    uint8_t* Data() const { return static_cast<uint8_t*>(request.Buffer); }

    // Writes into the reply what fits of [offset, offset + size).
    void Put(size_t offset, const void* source, size_t size)
    {
        if (size == 0 || offset >= Capacity())
            return;
        std::memcpy(Data() + offset, source, std::min<size_t>(size, Capacity() - offset));
    }
    void PutWord(size_t offset, uint32_t value)
    {
        uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        Put(offset, bytes, 4);
    }
    void PutHalf(size_t offset, uint16_t value)
    {
        uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        Put(offset, bytes, 2);
    }
    // The status halfword at the start of the reply; a forced status replaces it once.
    void Status(uint16_t status)
    {
        if (state.forcedStatus)
        {
            status = *state.forcedStatus;
            state.forcedStatus.reset();
        }
        if (Capacity() >= 2)
        {
            PutHalf(0, status);
            block.status = status;
        }
    }

    uint16_t StatusOf(SimAccessResult result)
    {
        switch (result)
        {
        case SimAccessResult::Ok:
            return kStlinkSimStatusOk;
        case SimAccessResult::Fault:
            return kStlinkSimStatusFault;
        case SimAccessResult::Timeout:
            return kStlinkSimStatusWait;
        case SimAccessResult::ProbeGone:
            transportFailed = true;
            return kStlinkSimStatusWait;
        }
        return kStlinkSimStatusWait;
    }

    // Access port check of target accesses: 0 is the board's only port; another one must have
    // been opened and then has nothing behind it.
    std::optional<uint16_t> AccessPortStatus(uint8_t ap) const
    {
        if (ap >= 8 || !(runtime.openAccessPorts & (1u << ap)))
            return kStlinkSimStatusBadParam;
        if (ap != 0)
            return kStlinkSimStatusFault;
        if (!state.port)
            return kStlinkSimStatusWait;
        return std::nullopt;
    }

    uint16_t Read32(uint32_t address, uint32_t& value)
    {
        return state.port ? StatusOf(state.port->Read32(address, value)) : kStlinkSimStatusWait;
    }
    uint16_t Write32(uint32_t address, uint32_t value)
    {
        if (!state.port)
            return kStlinkSimStatusWait;
        uint16_t status = StatusOf(state.port->Write32(address, value));
        if (address == kDhcsr && IsStepRequest(value))
            SettleStep();
        return status;
    }

    // A DHCSR value that steps the core (key, C_STEP, C_HALT clear).
    static bool IsStepRequest(uint32_t value)
    {
        constexpr uint32_t kStepRequest = 0xA05F0004;
        return (value & 0xFFFF0006u) == kStepRequest;
    }
    // A single step takes the hardware far less than one USB round trip; the board runs it on
    // its own thread, so the probe lets it finish before it answers. A core that ignores the
    // step's halt runs on past it, and the probe answers then.
    void SettleStep()
    {
        if (state.board)
            state.board->WaitForRequestsServed(kStepTimeout);
    }

    // A core register through DCRSR/DCRDR; the core must be halted for the transfer to happen.
    uint16_t ReadRegister(uint32_t regsel, uint32_t& value)
    {
        if (!state.board || !state.board->IsHalted())
            return kStlinkSimStatusFault;
        uint16_t status = Write32(kDcrsr, regsel & 0x7F);
        return status == kStlinkSimStatusOk ? Read32(kDcrdr, value) : status;
    }
    uint16_t WriteRegister(uint32_t regsel, uint32_t value)
    {
        if (!state.board || !state.board->IsHalted())
            return kStlinkSimStatusFault;
        uint16_t status = Write32(kDcrdr, value);
        return status == kStlinkSimStatusOk ? Write32(kDcrsr, (regsel & 0x7F) | 0x10000) : status;
    }
};

using Handler = void (*)(Context&);

// Memory transfers: the reply carries data only; their outcome is read with F2 3B / F2 3E. A
// block reaches the board as one transaction, so a running core waits once for all of it.
void Transfer(Context& c, unsigned width, bool write)
{
    uint32_t address = c.Word(2);
    uint32_t length = c.Half(6);
    uint8_t ap = c.Byte(8);
    auto finish = [&](uint16_t status, uint32_t faultAddress)
    {
        c.runtime.lastAccessStatus = status;
        c.runtime.faultAddress = faultAddress;
    };
    if (auto status = c.AccessPortStatus(ap))
        return finish(*status, address);
    bool misaligned = width > 1 && (address % width != 0 || length % width != 0);
    uint32_t limit = width == 1 ? kMaxByteTransfer : kMaxTransfer;
    if (misaligned || length > limit || length > c.Capacity())
        return finish(kStlinkSimStatusBadParam, address);
    if (write)
        c.block.dataOut.assign(c.Data(), c.Data() + length);
    // A step request written to DHCSR ends the first piece of the block: the core takes its step
    // before the rest goes on.
    uint32_t firstPiece = length;
    bool steps = false;
    if (write && width == 4 && address <= kDhcsr && kDhcsr - address < length)
    {
        uint32_t value = 0;
        std::memcpy(&value, c.Data() + (kDhcsr - address), 4);
        steps = Context::IsStepRequest(value);
        if (steps)
            firstPiece = kDhcsr - address + 4;
    }
    for (uint32_t offset = 0, piece = firstPiece; offset < length; offset += piece, piece = length - offset)
    {
        size_t moved = 0;
        SimAccessResult result =
            write ? c.state.port->WriteBlock(address + offset, c.Data() + offset, piece, width, moved)
                  : c.state.port->ReadBlock(address + offset, c.Data() + offset, piece, width, moved);
        uint16_t status = c.StatusOf(result);
        if (status != kStlinkSimStatusOk)
            return finish(status, address + offset + static_cast<uint32_t>(moved));
        if (steps && offset == 0)
            c.SettleStep();
    }
    finish(kStlinkSimStatusOk, 0);
}

void ReadMem32(Context& c)
{
    Transfer(c, 4, false);
}
void WriteMem32(Context& c)
{
    Transfer(c, 4, true);
}
void ReadMem16(Context& c)
{
    Transfer(c, 2, false);
}
void WriteMem16(Context& c)
{
    Transfer(c, 2, true);
}
void ReadMem8(Context& c)
{
    Transfer(c, 1, false);
}
void WriteMem8(Context& c)
{
    Transfer(c, 1, true);
}

void LastAccessStatus(Context& c)
{
    c.Status(c.runtime.lastAccessStatus);
}

void LastAccessStatusExtended(Context& c)
{
    c.Status(c.runtime.lastAccessStatus);
    c.PutHalf(2, 0);
    c.PutWord(4, c.runtime.faultAddress);
    c.PutWord(8, 0);
}

void ReadVersion(Context& c)
{
    const auto& p = c.probe;
    uint8_t reply[6] = {static_cast<uint8_t>((p.v << 4) | ((p.j >> 2) & 0x0F)),
                        static_cast<uint8_t>(((p.j & 3) << 6) | (p.s & 0x3F)),
                        static_cast<uint8_t>(p.vid & 0xFF),
                        static_cast<uint8_t>(p.vid >> 8),
                        static_cast<uint8_t>(p.pid & 0xFF),
                        static_cast<uint8_t>(p.pid >> 8)};
    c.Put(0, reply, sizeof reply);
}

void ReadMode(Context& c)
{
    uint8_t reply[2] = {c.runtime.mode, c.probe.modeExtra};
    c.Put(0, reply, sizeof reply);
}

void LeaveToMassStorage(Context& c)
{
    c.runtime.mode = 1;
}

void EnterDebug(Context& c)
{
    uint8_t interface = c.Byte(2);
    if (interface != 0xA3 && interface != 0xA4)
        return c.Status(kStlinkSimStatusBadParam);
    c.runtime.mode = 2;
    c.runtime.openAccessPorts = 1;
    // The probe's reset line idles released: a board that waits in reset for the probe comes out
    // of it as the probe attaches (unless the probe itself holds it, to connect under reset).
    if (c.state.port && !c.runtime.drivesReset)
        c.state.port->ReleaseResetCaught();
    c.Status(kStlinkSimStatusOk);
}

void ExitDebug(Context& c)
{
    c.runtime.mode = 1;
}

void ReadCoreRegister(Context& c)
{
    if (auto status = c.AccessPortStatus(c.Byte(3)))
        return c.Status(*status);
    uint32_t value = 0;
    uint16_t status = c.ReadRegister(c.Byte(2), value);
    c.Status(status);
    c.PutHalf(2, 0);
    c.PutWord(4, status == kStlinkSimStatusOk ? value : 0);
}

void WriteCoreRegister(Context& c)
{
    if (auto status = c.AccessPortStatus(c.Byte(7)))
        return c.Status(*status);
    c.Status(c.WriteRegister(c.Byte(2), c.Word(3)));
}

void WriteDebug32(Context& c)
{
    uint32_t address = c.Word(2);
    if (auto status = c.AccessPortStatus(c.Byte(10)))
        return c.Status(*status);
    c.Status(address % 4 ? kStlinkSimStatusBadParam : c.Write32(address, c.Word(6)));
}

void ReadDebug32(Context& c)
{
    uint32_t address = c.Word(2);
    if (auto status = c.AccessPortStatus(c.Byte(6)))
        return c.Status(*status);
    uint32_t value = 0;
    uint16_t status = address % 4 ? kStlinkSimStatusBadParam : c.Read32(address, value);
    c.Status(status);
    c.PutHalf(2, 0);
    c.PutWord(4, status == kStlinkSimStatusOk ? value : 0);
}

void ReadAllRegisters(Context& c)
{
    if (auto status = c.AccessPortStatus(c.Byte(2)))
        return c.Status(*status);
    // Reply offsets of R0..R14, PC, xPSR, MSP, PSP, then the special-register word.
    struct Slot
    {
        uint32_t regsel;
        unsigned offset;
    };
    static constexpr Slot kSlots[] = {{0, 4},   {1, 8},   {2, 12},  {3, 16},  {4, 20},  {5, 24},  {6, 28},
                                      {7, 32},  {8, 36},  {9, 40},  {10, 44}, {11, 48}, {12, 52}, {13, 56},
                                      {14, 60}, {15, 64}, {16, 68}, {17, 72}, {18, 76}, {20, 84}};
    uint16_t status = kStlinkSimStatusOk;
    uint8_t reply[88] = {};
    for (const auto& slot : kSlots)
    {
        uint32_t value = 0;
        status = c.ReadRegister(slot.regsel, value);
        if (status != kStlinkSimStatusOk)
            break;
        std::memcpy(reply + slot.offset, &value, 4);
    }
    c.Put(4, reply + 4, sizeof reply - 4);
    c.Status(status);
}

void ReadFpuRegisters(Context& c)
{
    if (auto status = c.AccessPortStatus(c.Byte(2)))
        return c.Status(*status);
    uint8_t reply[136] = {};
    uint16_t status = kStlinkSimStatusOk;
    for (unsigned n = 0; n <= 32 && status == kStlinkSimStatusOk; ++n)
    {
        uint32_t value = 0;
        status = c.ReadRegister(n < 32 ? 0x40 + n : 0x21, value);
        std::memcpy(reply + 4 + 4 * size_t{n}, &value, 4);
    }
    c.Put(4, reply + 4, sizeof reply - 4);
    c.Status(status);
}

void HardReset(Context& c)
{
    if (!c.state.port)
        return c.Status(kStlinkSimStatusWait);
    c.runtime.drivesReset = c.Byte(2) == 0;
    switch (c.Byte(2))
    {
    case 0:
        return c.Status(c.StatusOf(c.state.port->AssertReset()));
    case 1:
        return c.Status(c.StatusOf(c.state.port->ReleaseReset()));
    case 2:
        return c.Status(c.StatusOf(c.state.port->PulseReset()));
    default:
        return c.Status(kStlinkSimStatusBadParam);
    }
}

void StartSwo(Context& c)
{
    uint16_t bufferSize = c.Half(2);
    uint32_t baud = c.Word(4);
    if (bufferSize == 0 || baud == 0)
        return c.Status(kStlinkSimStatusBadParam);
    if (c.state.board)
        c.state.board->SetSwoBaud(baud);
    // The probe hears the line from now on: what it carried while no capture ran is gone.
    if (c.state.port)
    {
        std::vector<uint8_t> gone(4096);
        size_t got = 0;
        while (c.state.port->ReadSwo(gone.data(), gone.size(), got) == SimAccessResult::Ok && got > 0)
        {
        }
    }
    c.runtime.swoRunning = true;
    c.runtime.swoBufferSize = bufferSize;
    c.runtime.swoHeld.clear();
    c.Status(kStlinkSimStatusOk);
}

void StopSwo(Context& c)
{
    c.runtime.swoRunning = false;
    c.runtime.swoHeld.clear();
    c.Status(kStlinkSimStatusOk);
}

// The probe moves what the line delivered into its own buffer, as far as that has room.
void GatherSwo(Context& c)
{
    auto& held = c.runtime.swoHeld;
    if (!c.runtime.swoRunning || !c.state.port || held.size() >= c.runtime.swoBufferSize)
        return;
    size_t room = c.runtime.swoBufferSize - held.size();
    std::vector<uint8_t> bytes(room);
    size_t got = 0;
    c.StatusOf(c.state.port->ReadSwo(bytes.data(), room, got));
    held.insert(held.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
}

void SwoByteCount(Context& c)
{
    GatherSwo(c);
    uint16_t count = c.state.forcedSwoCount.value_or(static_cast<uint16_t>(c.runtime.swoHeld.size()));
    c.PutHalf(0, count);
}

void SwoData(Context& c)
{
    auto& held = c.runtime.swoHeld;
    size_t count = std::min<size_t>(held.size(), c.Capacity());
    c.Put(0, held.data(), count);
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count));
}

void SetSwdClock(Context& c)
{
    c.runtime.swdDivider = c.Half(2);
    c.Status(kStlinkSimStatusOk);
}

void SetJtagClock(Context& c)
{
    c.runtime.jtagDivider = c.Half(2);
    c.Status(kStlinkSimStatusOk);
}

void AccessPortControl(Context& c)
{
    uint8_t ap = c.Byte(2);
    if (ap >= 8 || c.Byte(3) > 1)
        return c.Status(kStlinkSimStatusBadParam);
    if (ap != 0)
    {
        if (c.Byte(3))
            c.runtime.openAccessPorts = static_cast<uint8_t>(c.runtime.openAccessPorts | (1u << ap));
        else
            c.runtime.openAccessPorts = static_cast<uint8_t>(c.runtime.openAccessPorts & ~(1u << ap));
    }
    c.Status(kStlinkSimStatusOk);
}

void ReadVoltage(Context& c)
{
    // The probe reports its reference and the target's level as two converter readings; the
    // volts are 2 * 1.2 * level / reference.
    constexpr uint32_t kReference = 1200;
    double volts = std::max(0.0, c.probe.targetVolts);
    c.PutWord(0, kReference);
    c.PutWord(4, static_cast<uint32_t>(std::lround(volts * kReference / 2.4)));
}

enum Need : uint8_t
{
    None = 0,
    Family2 = 1,  // a probe of the second family (PID not that of the first)
    Version2 = 2, // hardware version number 2 or above
};

struct CommandRow
{
    uint8_t command;
    uint8_t sub; // the argument byte that selects the row; ignored when anySub
    bool anySub;
    uint8_t direction;
    Handler handler;
    uint8_t need;
    uint8_t minJ;
    bool debugMode; // only while the probe is in debug mode
};

constexpr CommandRow kCommands[] = {
    {0xF1, 0x80, false, STLINK_DIR_IN, ReadVersion, None, 0, false},
    {0xF5, 0, true, STLINK_DIR_IN, ReadMode, None, 0, false},
    {0xF3, 0x07, false, STLINK_DIR_IN, LeaveToMassStorage, None, 0, false},
    {0xF4, 0x01, false, STLINK_DIR_IN, LeaveToMassStorage, None, 0, false},
    {0xF7, 0, true, STLINK_DIR_IN, ReadVoltage, Family2, 13, false},
    {0xF2, 0x30, false, STLINK_DIR_IN, EnterDebug, None, 0, false},
    {0xF2, 0x21, false, STLINK_DIR_IN, ExitDebug, None, 0, false},
    {0xF2, 0x07, false, STLINK_DIR_IN, ReadMem32, None, 0, true},
    {0xF2, 0x08, false, STLINK_DIR_OUT, WriteMem32, None, 0, true},
    {0xF2, 0x0C, false, STLINK_DIR_IN, ReadMem8, None, 0, true},
    {0xF2, 0x0D, false, STLINK_DIR_OUT, WriteMem8, None, 0, true},
    {0xF2, 0x47, false, STLINK_DIR_IN, ReadMem16, Family2, 26, true},
    {0xF2, 0x48, false, STLINK_DIR_OUT, WriteMem16, Family2, 26, true},
    {0xF2, 0x3B, false, STLINK_DIR_IN, LastAccessStatus, None, 0, true},
    {0xF2, 0x3E, false, STLINK_DIR_IN, LastAccessStatusExtended, Version2, 15, true},
    {0xF2, 0x33, false, STLINK_DIR_IN, ReadCoreRegister, None, 0, true},
    {0xF2, 0x34, false, STLINK_DIR_IN, WriteCoreRegister, None, 0, true},
    {0xF2, 0x35, false, STLINK_DIR_IN, WriteDebug32, None, 0, true},
    {0xF2, 0x36, false, STLINK_DIR_IN, ReadDebug32, None, 0, true},
    {0xF2, 0x3A, false, STLINK_DIR_IN, ReadAllRegisters, None, 0, true},
    {0xF2, 0x3C, false, STLINK_DIR_IN, HardReset, Family2, 13, false},
    {0xF2, 0x3D, false, STLINK_DIR_IN, ReadFpuRegisters, Version2, 15, true},
    {0xF2, 0x40, false, STLINK_DIR_IN, StartSwo, Family2, 13, false},
    {0xF2, 0x41, false, STLINK_DIR_IN, StopSwo, Family2, 13, false},
    {0xF2, 0x42, false, STLINK_DIR_IN, SwoByteCount, Family2, 13, false},
    {0xF2, 0x43, false, STLINK_DIR_IN, SetSwdClock, Family2, 22, false},
    {0xF2, 0x44, false, STLINK_DIR_IN, SetJtagClock, Family2, 24, false},
    {0xF2, 0x4B, false, STLINK_DIR_IN, AccessPortControl, Family2, 28, true},
};

const CommandRow* FindRow(uint8_t command, uint8_t sub)
{
    for (const auto& row : kCommands)
        if (row.command == command && (row.anySub || row.sub == sub))
            return &row;
    return nullptr;
}

bool FirmwareHas(const CommandRow& row, const StlinkSimProbe& probe)
{
    if ((row.need & Family2) && probe.pid == kV1Pid)
        return false;
    if ((row.need & Version2) && probe.v < 2)
        return false;
    return probe.j >= row.minJ;
}
} // namespace

uint32_t StlinkSimExecute(StlinkSimState& state, uint32_t probe, STLinkDeviceRequest* request)
{
    StlinkSimBlock& block = state.blocks.Append();
    block.cdbLength = request->CDBLength;
    std::memcpy(block.cdb.data(), request->CDBByte, block.cdb.size());
    block.direction = request->InputRequest;
    block.dataLength = request->BufferLength;
    block.probe = probe;

    Context c{state, probe, state.probes[probe], state.runtime[probe], *request, block};
    if (request->CDBLength == 0 && request->InputRequest == STLINK_DIR_SWO)
    {
        if (c.probe.pid != kV1Pid && c.probe.j >= 13)
            SwoData(c);
    }
    else if (request->CDBLength != STLINK_CDB_LENGTH)
        c.Status(kStlinkSimStatusBadParam);
    else
    {
        const CommandRow* row = FindRow(c.Byte(0), c.Byte(1));
        if (!row || !FirmwareHas(*row, c.probe) || row->direction != request->InputRequest ||
            (row->debugMode && c.runtime.mode != 2))
            c.Status(kStlinkSimStatusBadParam);
        else
            row->handler(c);
    }
    return c.transportFailed ? 0 : STLINK_OK;
}

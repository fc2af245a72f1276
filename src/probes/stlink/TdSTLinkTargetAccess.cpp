// What the ST-LINK probe driver does to the running target: memory by access width, the register
// cache's layout and its read and write paths, run control and code breakpoints. While the core
// runs every code breakpoint is armed (BKPT halfwords in RAM, FPB comparators); while it is
// halted none is, so memory reads show the program's own code.
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdResults.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "stlink/DbgSplit.h"
#include "stlink/FILELog.h"
#include "stlink/TdSTLinkDriver.h"
#include "stlink/TdSTLinkTexts.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{
using TdResult::kOk;
constexpr uint32_t kMaxBytePiece = 64;
constexpr uint32_t kMaxWordPiece = 1024;
// 32- and 16-bit pieces never cross a multiple of this: the access port increments its transfer
// address only within such a window, so a piece crossing one would wrap to the window's start.
constexpr uint32_t kWordWindow = 1024;

// Register indexes of the device layer.
constexpr uint32_t kIndexLr = 14;
constexpr uint32_t kIndexPc = 15;
constexpr uint32_t kIndexXpsr = 16;
constexpr uint32_t kIndexMsp = 17;
constexpr uint32_t kIndexPsp = 18;
constexpr uint32_t kIndexSpecial = 20;
constexpr uint32_t kIndexFpscr = 21;
constexpr uint32_t kIndexS0 = 22;
constexpr uint32_t kIndexS31 = 53;
constexpr uint32_t kRegselFpscr = 0x21;
constexpr uint32_t kRegselS0 = 0x40;
constexpr uint32_t kRegselWrite = 0x10000;

// Where a register of an M-profile core lies: its register-zone address, its bytes in the cache,
// its group; in the order registers are written back.
struct RegisterRow
{
    uint32_t index;
    uint32_t address;
    uint32_t offset;
    uint32_t group;
};

constexpr uint32_t kFpuGroup = 7;

constexpr RegisterRow kMProfileRegisters[] = {
    {0, 0, 0, 1},
    {1, 4, 4, 2},
    {2, 8, 8, 0},
    {3, 12, 12, 0},
    {4, 16, 16, 3},
    {5, 20, 20, 0},
    {6, 24, 24, 0},
    {7, 28, 28, 0},
    {8, 32, 32, 0},
    {9, 36, 36, 0},
    {10, 40, 40, 0},
    {11, 44, 44, 0},
    {12, 48, 48, 0},
    {kIndexMsp, 72, 176, 6},
    {kIndexPsp, 76, 180, 6},
    {kIndexLr, 56, 56, 4},
    {kIndexPc, 492, 60, 5},
    {kIndexXpsr, 108, 204, 0},
    {kIndexSpecial, 116, 208, 6},
    {kIndexFpscr, 1156, 216, kFpuGroup},
};
// S0..S31 follow FPSCR: index 22 + n at address 512 + 4n, offset 224 + 4n, group 7.
constexpr uint32_t kS0Address = 512;
constexpr uint32_t kS0Offset = 224;

bool HasFpu(const TdEmuTargetInfo& info)
{
    // FPU code 1 is "soft" or "none".
    return info.fpuCode > 1;
}

// Every register of the layout, S0..S31 included when the core has an FPU.
template <typename Visit> void ForEachMRegister(bool fpu, Visit&& visit)
{
    for (const RegisterRow& row : kMProfileRegisters)
        if (row.group != kFpuGroup || fpu)
            visit(row);
    if (!fpu)
        return;
    for (uint32_t n = 0; n < 32; ++n)
        visit(RegisterRow{kIndexS0 + n, kS0Address + 4 * n, kS0Offset + 4 * n, kFpuGroup});
}

void ToBytes(uint32_t value, uint8_t (&bytes)[4])
{
    for (unsigned i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t FromBytes(const uint8_t* bytes, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < count && i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

std::string Hex(uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

void LogWrite(const char* operation, uint64_t address, const uint8_t* data, uint32_t count, uint32_t unit)
{
    if (!CommLogActive())
        return;
    uint64_t first = 0;
    for (uint32_t i = 0; data && i < unit && i < count; ++i)
        first |= static_cast<uint64_t>(data[i]) << (8 * i);
    CommLogLine(std::string(operation) + " Address=0x" + Hex(address, 8) + " Data=0x" +
                Hex(first, static_cast<int>(2 * unit)));
}

// A range the device layer can reach: 32-bit addresses that do not wrap.
bool InAddressSpace(const DkLocation* location, uint32_t count)
{
    return location->address <= UINT32_MAX && location->address + count <= uint64_t{UINT32_MAX} + 1;
}

DkLocation Advanced(const DkLocation* location, uint32_t offset)
{
    DkLocation next = *location;
    next.address += offset;
    return next;
}
} // namespace

// ---- memory ----

bool TdSTLinkDriver::IsMemoryZone(uint32_t zone) const
{
    return zone == 0 || (zone >= 5 && zone <= 8);
}

int16_t TdSTLinkDriver::ReadBytes(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    return ReadChunks(location, count, buffer);
}

int16_t TdSTLinkDriver::WriteBytes(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    return WriteChunks(location, count, data);
}

template <typename Piece>
int16_t TdSTLinkDriver::MoveInPieces(const DkLocation* location, uint32_t count, uint32_t maxPiece,
                                     uint32_t window, Piece&& piece,
                                     const std::function<int16_t(uint32_t done)>& restByteByByte)
{
    if (!IsMemoryZone(location->zone) || !InAddressSpace(location, count))
        return kFailed;
    uint32_t done = 0;
    const int result = DbgSplitPieces(static_cast<uint32_t>(location->address), count, maxPiece, window,
                                      [&](uint32_t at, uint32_t offset, uint32_t length)
                                      {
                                          done = offset;
                                          return piece(at, offset, length);
                                      });
    // A probe without transfers of this width hands the rest to the byte-by-byte road.
    if (result == DbgResult::NotSupported && restByteByByte)
        return restByteByByte(done);
    RaiseOnTransport(result);
    // An access the target never answered fails like one to a vanished probe: said, not silent.
    if (result == DbgResult::ProbeWait)
        ThrowErrorRes(TdStText::TargetNoAnswer);
    return result ? kFailed : kOk;
}

int16_t TdSTLinkDriver::Read8(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    CommLogLine("ReadTarget8");
    return MoveInPieces(location, count, kMaxBytePiece, 0,
                        [&](uint32_t at, uint32_t offset, uint32_t length)
                        { return device_.ReadMem8(at, buffer + offset, length, nullptr, accessPort_); });
}

int16_t TdSTLinkDriver::Read16(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    CommLogLine("ReadTarget16");
    return MoveInPieces(
        location, count, kMaxWordPiece, kWordWindow,
        [&](uint32_t at, uint32_t offset, uint32_t length)
        { return device_.ReadMem16(at, buffer + offset, length, nullptr, accessPort_); },
        [&](uint32_t done)
        {
            const DkLocation rest = Advanced(location, done);
            return Read8(&rest, count - done, buffer + done);
        });
}

int16_t TdSTLinkDriver::Read32(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    CommLogLine("ReadTarget32");
    return MoveInPieces(location, count, kMaxWordPiece, kWordWindow,
                        [&](uint32_t at, uint32_t offset, uint32_t length)
                        { return device_.ReadMem32(at, buffer + offset, length, nullptr, accessPort_); });
}

int16_t TdSTLinkDriver::Read64(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    CommLogLine("ReadTarget64");
    if (!IsMemoryZone(location->zone))
        return kFailed;
    return Read32(location, count, buffer);
}

int16_t TdSTLinkDriver::Write8(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    LogWrite("WriteTarget8", location->address, data, count, 1);
    return MoveInPieces(location, count, kMaxBytePiece, 0,
                        [&](uint32_t at, uint32_t offset, uint32_t length)
                        { return device_.WriteMem8(at, data + offset, length, nullptr, accessPort_); });
}

int16_t TdSTLinkDriver::Write16(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    LogWrite("WriteTarget16", location->address, data, count, 2);
    return MoveInPieces(
        location, count, kMaxWordPiece, kWordWindow,
        [&](uint32_t at, uint32_t offset, uint32_t length)
        { return device_.WriteMem16(at, data + offset, length, nullptr, accessPort_); },
        [&](uint32_t done)
        {
            const DkLocation rest = Advanced(location, done);
            return Write8(&rest, count - done, data + done);
        });
}

int16_t TdSTLinkDriver::Write32(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    LogWrite("WriteTarget32", location->address, data, count, 4);
    return MoveInPieces(location, count, kMaxWordPiece, kWordWindow,
                        [&](uint32_t at, uint32_t offset, uint32_t length)
                        { return device_.WriteMem32(at, data + offset, length, nullptr, accessPort_); });
}

int16_t TdSTLinkDriver::Write64(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    LogWrite("WriteTarget64", location->address, data, count, 8);
    return Write32(location, count, data);
}

// ---- registers ----

void TdSTLinkDriver::InvalidateBlocks()
{
    coreValid_ = false;
    fpuValid_ = false;
}

void TdSTLinkDriver::BuildRegisterLayout()
{
    const TdEmuTargetInfo* info = TargetInfo();
    const bool fpu = info && HasFpu(*info);
    if (info && info->IsMProfile())
    {
        ForEachMRegister(fpu, [this](const RegisterRow& row)
                         { AddRegister(row.address, 4, row.offset, row.group); });
        return;
    }
    // The classic ARM layout; its groups are never fetched through this probe.
    AddRegister(0, 4, 0, 1);
    AddRegister(4, 4, 4, 2);
    AddRegister(8, 4, 8, 0);
    AddRegister(12, 4, 12, 0);
    AddRegister(16, 4, 16, 3);
    for (uint32_t n = 0; n < 3; ++n)
        AddRegister(20 + 4 * n, 4, 20 + 4 * n, 0);
    for (uint32_t n = 0; n < 5; ++n)
        AddRegister(120 + 4 * n, 4, 32 + 4 * n, 0);
    AddRegister(140, 4, 52, 4);
    AddRegister(144, 4, 56, 5);
    AddRegister(492, 4, 60, 6);
    for (uint32_t n = 0; n < 8; ++n)
        AddRegister(60 + 4 * n, 4, 64 + 4 * n, 7 + n);
    for (uint32_t n = 0; n < 5; ++n)
        AddRegister(92 + 4 * n, 4, 96 + 4 * n, 0);
    AddRegister(112, 4, 116, 15);
    AddRegister(116, 4, 120, 16);
    AddRegister(164, 4, 140, 17);
    for (uint32_t n = 0; n < 5; ++n)
        AddRegister(168 + 4 * n, 4, 144 + 4 * n, 0);
    if (!fpu)
        return;
    for (uint32_t n = 0; n < 32; ++n)
        AddRegister(512 + 4 * n, 4, 224 + 4 * n, 18);
    AddRegister(1152, 4, 212, 18);
    AddRegister(1156, 4, 216, 18);
    AddRegister(1160, 4, 220, 18);
}

bool TdSTLinkDriver::ReadFpuBlock()
{
    const DbgVersion& version = device_.Version();
    if (version.v >= 2 && version.j >= 15)
        return device_.ReadFpuRegisters(accessPort_) == DbgResult::Ok;
    // Older firmware has no block read: each register through DCRSR and DCRDR.
    DbgFpuRegisters& fpu = device_.FpuRegisters();
    auto readOne = [this](uint32_t regsel, uint32_t& value)
    {
        uint8_t select[4];
        ToBytes(regsel, select);
        uint8_t bytes[4] = {};
        if (device_.WriteMem32(DbgDev::kDcrsr, select, 4, nullptr, accessPort_) != DbgResult::Ok ||
            device_.ReadMemAny(DbgDev::kDcrdr, bytes, 4, nullptr, accessPort_) != DbgResult::Ok)
            return false;
        value = FromBytes(bytes, 4);
        return true;
    };
    if (!readOne(kRegselFpscr, fpu.fpscr))
        return false;
    for (uint32_t n = 0; n < fpu.s.size(); ++n)
        if (!readOne(kRegselS0 + n, fpu.s[n]))
            return false;
    return true;
}

uint32_t TdSTLinkDriver::ReadRegister(uint32_t index, bool& error)
{
    CommLogLine("STLinkReadReg");
    error = false;
    // 1. One block read serves every register of a halt.
    if (!coreValid_)
    {
        if (device_.ReadAllRegisters(accessPort_) != DbgResult::Ok)
        {
            error = true;
            return 0;
        }
        coreValid_ = true;
    }
    // 2. The floating-point block, only when one of its registers is asked for.
    const TdEmuTargetInfo* info = TargetInfo();
    if (index >= kIndexFpscr && index <= kIndexS31 && info && (info->IsCortexM4() || info->IsCortexM7()) &&
        !fpuValid_)
    {
        if (!ReadFpuBlock())
        {
            error = true;
            return 0;
        }
        fpuValid_ = true;
    }
    // 3.
    const DbgCoreRegisters& core = device_.CoreRegisters();
    const DbgFpuRegisters& fpu = device_.FpuRegisters();
    if (index <= 12 || index == kIndexLr)
        return core.r[index];
    switch (index)
    {
    case kIndexPc:
        return core.pc;
    case kIndexXpsr:
        return core.xpsr;
    case kIndexMsp:
        return core.msp;
    case kIndexPsp:
        return core.psp;
    case kIndexSpecial:
    {
        uint32_t value = 0;
        if (device_.ReadCoreRegister(kIndexSpecial, &value, accessPort_) != DbgResult::Ok)
        {
            error = true;
            return 0;
        }
        return value;
    }
    case kIndexFpscr:
        return fpu.fpscr;
    default:
        break;
    }
    if (index >= kIndexS0 && index <= kIndexS31)
        return fpu.s[index - kIndexS0];
    error = true;
    return 0;
}

int TdSTLinkDriver::WriteRegister(uint32_t index, uint32_t value)
{
    CommLogLine("STLinkWriteReg");
    InvalidateBlocks();
    if (index <= 12 || (index >= kIndexLr && index <= kIndexPsp) || index == kIndexSpecial)
        return device_.WriteCoreRegister(index, value, accessPort_);
    if (index < kIndexFpscr || index > kIndexS31)
        return DbgResult::BadArgument;
    const uint32_t regsel = index == kIndexFpscr ? kRegselFpscr : kRegselS0 + (index - kIndexS0);
    uint8_t bytes[4];
    ToBytes(value, bytes);
    if (const int result = device_.WriteMem32(DbgDev::kDcrdr, bytes, 4, nullptr, accessPort_))
        return result;
    ToBytes(kRegselWrite | regsel, bytes);
    return device_.WriteMem32(DbgDev::kDcrsr, bytes, 4, nullptr, accessPort_);
}

void TdSTLinkDriver::FetchGroup(uint32_t group)
{
    const TdEmuTargetInfo* info = TargetInfo();
    if (!info || !info->IsMProfile())
        return;
    const bool fpu = HasFpu(*info);
    auto store = [this](const RegisterRow& row, uint32_t value)
    {
        uint8_t bytes[4];
        ToBytes(value, bytes);
        StoreFetched(row.offset, bytes, 4);
    };
    if (group == kFpuGroup)
    {
        if (!fpu)
            return;
        // Floating-point registers that cannot be read show as 0.
        bool unreadable = false;
        ReadRegister(kIndexS0, unreadable);
        ForEachMRegister(true,
                         [&](const RegisterRow& row)
                         {
                             if (row.group != kFpuGroup)
                                 return;
                             bool error = false;
                             store(row, unreadable ? 0 : ReadRegister(row.index, error));
                         });
        return;
    }
    ForEachMRegister(false,
                     [&](const RegisterRow& row)
                     {
                         if (group != 0 && row.group != group)
                             return;
                         bool error = false;
                         store(row, ReadRegister(row.index, error));
                     });
}

void TdSTLinkDriver::WriteBackDirty()
{
    const TdEmuTargetInfo* info = TargetInfo();
    if (!info || !info->IsMProfile())
        return;
    ForEachMRegister(HasFpu(*info),
                     [this](const RegisterRow& row)
                     {
                         uint8_t bytes[4] = {};
                         if (LoadForWrite(row.offset, bytes, 4))
                             WriteRegister(row.index, FromBytes(bytes, 4));
                     });
}

// ---- run control ----

bool TdSTLinkDriver::IsHalted()
{
    if (halted_)
        return true;
    CommLogLine("STLinkIsCpuHalted");
    CoreState state = CoreState::Running;
    const int result = device_.ReadCoreStatus(&state, accessPort_);
    RaiseOnTransport(result);
    if (result != DbgResult::Ok || state != CoreState::Halted)
        return false;
    // Halted: the program's own code back in memory; the breakpoints wait for the next run.
    device_.RemoveBreakpoints(accessPort_);
    for (uint32_t address : codeBreaks_)
        if (device_.SetBreakpoint(address, false, accessPort_) != DbgResult::Ok)
            break;
    halted_ = true;
    return true;
}

int16_t TdSTLinkDriver::Go(bool interruptsDisabled)
{
    CommLogLine("Go >");
    halted_ = false;
    InvalidateBlocks();
    device_.ForgetWrittenOver();
    // A core started with a breakpoint not armed, or with the vector catch not as asked, would
    // run past where the user meant it to stop: each step must succeed before the next.
    int result = device_.ApplyBreakpoints(accessPort_);
    uint8_t demcr[4] = {};
    if (result == DbgResult::Ok)
        result = device_.ReadMemAny(DbgDev::kDemcr, demcr, 4, nullptr, accessPort_);
    if (result == DbgResult::Ok)
    {
        demcr[0] = static_cast<uint8_t>(vectorCatch_ & 0xF1);
        demcr[1] = static_cast<uint8_t>((vectorCatch_ >> 8) & 0x0F);
        result = device_.WriteMemAny(DbgDev::kDemcr, demcr, 4, nullptr, accessPort_);
    }
    if (result == DbgResult::Ok)
        result = device_.RunCore(interruptsDisabled, accessPort_);
    CommLogLine("Go <");
    RaiseOnTransport(result);
    return result == DbgResult::Ok ? kOk : kFailed;
}

int16_t TdSTLinkDriver::Step()
{
    CommLogLine("Step");
    halted_ = false;
    InvalidateBlocks();
    device_.ForgetWrittenOver();
    device_.ApplyBreakpoints(accessPort_);
    return static_cast<int16_t>(device_.StepCore(true, accessPort_));
}

int16_t TdSTLinkDriver::Stop()
{
    CommLogLine("Stop");
    halted_ = false;
    return static_cast<int16_t>(device_.HaltCore(true, accessPort_));
}

// ---- code breakpoints ----

namespace
{

// The core only logs a refused breakpoint; the user is told here, where the reason is known.
void WarnOfRefusedBreakpoint(uint32_t address, int result, uint32_t comparators)
{
    const std::string at = "0x" + Hex(address, 8);
    if (result == DbgResult::NoComparator)
        ReportWarning((ResFormat(TdStText::BreakNoComparator) % at % comparators).Str());
    else if (DbgDev::TakesSoftwareBreakpoint(address))
        ReportWarning((ResFormat(TdStText::BreakMemoryUnreadable) % at).Str());
    else
        ReportWarning((ResFormat(TdStText::BreakRefused) % at % result).Str());
}

} // namespace

int16_t TdSTLinkDriver::SetCodeBreak(uint32_t, uint32_t address, bool, uint32_t*)
{
    CommLogLine("SetCodeBreak");
    // No code runs where the core keeps its registers and devices: a breakpoint instruction
    // there would only rewrite a register.
    if (const TdEmuTargetInfo* info = TargetInfo(); info && !info->MayHoldCodeAt(address))
    {
        ReportWarning((ResFormat(TdStText::BreakMemoryUnreadable) % ("0x" + Hex(address, 8))).Str());
        return kFailed;
    }
    if (const int result = device_.SetBreakpoint(address, false, accessPort_); result != DbgResult::Ok)
    {
        WarnOfRefusedBreakpoint(address, result, device_.ComparatorCount());
        return kFailed;
    }
    codeBreaks_.insert(address);
    if (!IsHalted())
        device_.ApplyBreakpoints(accessPort_);
    return kOk;
}

// The BKPTs come out at every halt: the device layer saw then which of them the program had
// replaced by its own code.
TdPlantedCodeBreak TdSTLinkDriver::CheckPlantedCodeBreak(uint32_t address, uint32_t)
{
    if (!DbgDev::TakesSoftwareBreakpoint(address))
        return TdPlantedCodeBreak::NotInMemory;
    return device_.WasWrittenOver(address) ? TdPlantedCodeBreak::WrittenOver : TdPlantedCodeBreak::InPlace;
}

int16_t TdSTLinkDriver::ClearCodeBreak(uint32_t, uint32_t address, uint32_t)
{
    CommLogLine("ClearCodeBreak");
    // The device layer forgets the breakpoint whatever happens; the set follows it.
    int result = device_.ClearBreakpoint(address, false, accessPort_);
    codeBreaks_.erase(address);
    if (!IsHalted())
    {
        const int applied = device_.ApplyBreakpoints(accessPort_);
        if (result == DbgResult::Ok)
            result = applied;
    }
    RaiseOnTransport(result);
    return result == DbgResult::Ok ? kOk : kFailed;
}

#include "trace/swo/TdTraceSWODataProvider.h"

#include "disasm/TdCodeModeCache.h"
#include "kernelapi/DkSymbolLookup.h"

namespace
{

// Addresses of the vector table's reset, NMI, HardFault, MemManage, UsageFault and SVCall
// slots: a sample there is an exception entry.
constexpr uint32_t kExceptionEntryAddresses[] = {4, 8, 12, 16, 24, 28};

// Label prefix of the linker's Thumb interworking veneers: a BX through one is a call.
constexpr char kVeneerPrefix[] = "??rT_";

bool IsThumb32First(uint16_t halfword)
{
    return (halfword & 0xE000) == 0xE000 && (halfword & 0x1800) != 0;
}

// BX Rm in Thumb: 0100 0111 0 Rm 000.
bool IsThumbBx(uint32_t i)
{
    return (i & 0xFF87) == 0x4700;
}

} // namespace

TdTraceSWODataProvider::TdTraceSWODataProvider(DkZoneId zone, int32_t core)
    : DbuTraceDataProvider2(zone, core)
{
}

void TdTraceSWODataProvider::Clear()
{
    DbuTraceDataProvider2::Clear();
    disassembler_.InvalidateMemoryCache();
    disassembler_.CodeModeCache().Invalidate();
}

uint32_t TdTraceSWODataProvider::ReadWord(uint32_t address, bool* ok)
{
    int16_t status = 0;
    const uint32_t word = disassembler_.ReadWord(address, &status);
    if (ok)
        *ok = status == 0;
    return word;
}

uint16_t TdTraceSWODataProvider::ReadHalfword(uint32_t address, bool* ok)
{
    int16_t status = 0;
    const uint16_t halfword = disassembler_.ReadHalfword(address, &status);
    if (ok)
        *ok = status == 0;
    return halfword;
}

bool TdTraceSWODataProvider::ReadInstructionAt(int32_t index, Instruction& out)
{
    DkLocation location{};
    bool notCode = true;
    if (!GetEntry(index, &location, nullptr, &notCode, nullptr) || notCode)
        return false;
    const int mode = disassembler_.GetCodeMode(location);
    if (mode != TdCodeMode::Thumb && mode != TdCodeMode::Arm)
        return false;
    out.address = static_cast<uint32_t>(location.address);
    bool ok = false;
    if (mode == TdCodeMode::Arm)
    {
        out.word = ReadWord(out.address, &ok);
        out.kind = Instruction::kArm;
        out.size = 4;
        return ok;
    }
    const uint16_t first = ReadHalfword(out.address, &ok);
    if (!ok)
        return false;
    if (!IsThumb32First(first))
    {
        out.word = first;
        out.kind = Instruction::kThumb16;
        out.size = 2;
        return true;
    }
    const uint16_t second = ReadHalfword(out.address + 2, &ok);
    out.word = first | uint32_t{second} << 16;
    out.kind = Instruction::kThumb32;
    out.size = 4;
    return ok;
}

std::string TdTraceSWODataProvider::NextLabelAt(uint32_t address, bool restart)
{
    if (restart)
    {
        labels_.clear();
        nextLabel_ = 0;
        for (const DkSymbol& symbol : GetSymbolsAtLocation(DkLocation{0, 0, address}))
        {
            std::string name = symbol.GetName();
            if (name != "??rT" && name != "??rA")
                labels_.push_back(std::move(name));
        }
    }
    return nextLabel_ < labels_.size() ? labels_[nextLabel_++] : std::string();
}

bool TdTraceSWODataProvider::HasVeneerLabel(uint32_t address)
{
    for (std::string label = NextLabelAt(address, true); !label.empty(); label = NextLabelAt(address, false))
        if (label.rfind(kVeneerPrefix, 0) == 0)
            return true;
    return false;
}

bool TdTraceSWODataProvider::IsReturnInstruction(const Instruction& instruction)
{
    const uint32_t i = instruction.word;
    if (instruction.kind == Instruction::kArm)
        return (i & 0x0FF000FF) == 0x0120001E     // BX LR
               || (i & 0x0DE0FFFF) == 0x01A0F00E  // MOV PC, LR
               || (i & 0x0E1F8000) == 0x081D8000  // LDM SP! with PC
               || (i & 0x0C5FF000) == 0x041DF000; // LDR PC from SP
    if (instruction.kind != Instruction::kThumb16)
        return false;
    if ((i & 0xFFF8) == 0x4770 || i == 0x46F7 || (i & 0xFF00) == 0xBD00) // BX LR, MOV PC LR, POP {PC}
        return true;
    if (!IsThumbBx(i))
        return false;
    // BX Rm with a low register that the code just popped: the return of a function that
    // saved LR in a low register. A stack adjustment may sit between the two.
    const uint32_t m = (i >> 3) & 0xF;
    if (m > 7)
        return false;
    Instruction previous;
    if (!ReadInstructionAt(classified_ - 1, previous))
        return false;
    if ((previous.word & 0xFF80) == 0xB000 && !ReadInstructionAt(classified_ - 2, previous))
        return false;
    const uint32_t mask = 0xFC00 | 1u << m;
    return (previous.word & mask) == (0xBC00 | 1u << m);
}

bool TdTraceSWODataProvider::IsCallInstruction(const Instruction& instruction)
{
    const uint32_t i = instruction.word;
    Instruction previous;
    if (instruction.kind == Instruction::kArm)
    {
        const uint32_t group = (i >> 24) & 0xF;
        if (group == 0xB || group == 0xF || (i & 0xFE000000) == 0xFA000000 || (i & 0x0FF000F0) == 0x01200030)
            return true; // BL, SWI, BLX immediate, BLX register
        // BX Rm other than BX LR after MOV LR, Rm: a call by hand.
        return (i & 0x0FF000F0) == 0x01200010 && (i & 0xF) != 14 &&
               ReadInstructionAt(classified_ - 1, previous) && (previous.word & 0x0DE0FFF0) == 0x01A0E000;
    }
    if (instruction.kind == Instruction::kThumb16)
    {
        if ((i & 0xFF00) == 0xDF00 || (i & 0xFF80) == 0x4780) // SVC, BLX Rm
            return true;
        if (!IsThumbBx(i) || ((i >> 3) & 0xF) == 14)
            return false;
        return HasVeneerLabel(instruction.address | 1) ||
               (ReadInstructionAt(classified_ - 1, previous) && (previous.word & 0xFF87) == 0x4686);
    }
    // BL and BLX: the second halfword starts 11111 or 11101. A BL into a veneer right after
    // it is the veneer's own branch, not a call.
    const uint32_t top = (i >> 16) >> 11;
    if (top != 0x1F && top != 0x1D)
        return false;
    Instruction next;
    if (!ReadInstructionAt(classified_ + 1, next))
        return true;
    return !HasVeneerLabel(next.address | 1);
}

int32_t TdTraceSWODataProvider::GetItemCallKind(int32_t index)
{
    classified_ = index;
    Instruction instruction;
    if (!ReadInstructionAt(index, instruction))
        return kTraceNotCode;
    if (IsReturnInstruction(instruction))
        return kTraceReturn;
    if (IsCallInstruction(instruction))
        return kTraceCall;
    for (uint32_t address : kExceptionEntryAddresses)
        if (instruction.address == address)
            return kTraceExceptionEntry;
    if (instruction.kind == Instruction::kArm)
    {
        const uint32_t i = instruction.word;
        // Returns from an exception: MOVS PC, LR and SUBS PC, LR, #4 or #8.
        if ((i & 0x0FF0FFFF) == 0x01B0F00E || (i & 0x0FFFFFFF) == 0x025EF004 ||
            (i & 0x0FFFFFFF) == 0x025EF008)
            return kTraceReturn;
    }
    return kTraceOther;
}

DkSymbol TdTraceSWODataProvider::FindFunctionSymbol(const DkLocation& location)
{
    if (location.address <= 31)
        return DbuTraceDataProvider2::FindFunctionSymbol(location);
    return DbuTraceDataProvider2::FindFunctionSymbol(DkLocation{location.zone, 0, location.address | 1});
}

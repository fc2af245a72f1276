// What the kernel's disassembler tells of the image's instructions: the code class of an
// address and, for Thumb code, each instruction's kind, length and branch target. Kinds are the
// kernel's: 0 other, 1 branch, 2 conditional branch, 3 call, 4 call changing state, 5 call
// through a register, 6 jump through a register, 7 return.
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"

#include <optional>

namespace
{

// These are the values written to the info record's kind field.
enum KernelKind : uint32_t
{
    kOther = 0,
    kBranch = 1,
    kConditional = 2,
    kCall = 3,
    kCallExchange = 4,
    kCallRegister = 5,
    kJumpRegister = 6,
    kReturn = 7,
};

struct Decoded
{
    // The defaults, a two-byte instruction of kind other with target 0, are what any unmatched
    // halfword decodes to. Register branches and returns also keep target 0.
    uint32_t length = 2;
    uint32_t kind = kOther;
    uint64_t target = 0;
};

int64_t SignExtend(uint32_t value, unsigned bits)
{
    // XOR then subtract moves the top bit to the sign. For example, 0xFF over 8 bits gives sign
    // 0x80, and (0x7F - 0x80) gives -1.
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int64_t>(static_cast<int32_t>((value ^ sign) - sign));
}

Decoded Narrow(uint64_t address, uint16_t h)
{
    Decoded d;
    // In Thumb state the PC reads as the instruction's address plus 4.
    const uint64_t pc = address + 4;
    // Condition fields 0b1110 and 0b1111 are excluded because they are not conditional branches in
    // this encoding. For example, 0xD0FE at 0x100 gives imm8 0xFE, or -2 halfwords, so the target
    // is 0x104 - 4 = 0x100.
    if ((h & 0xF000) == 0xD000 && (h & 0x0E00) != 0x0E00) // B<cond> T1
        d = {2, kConditional, pc + static_cast<uint64_t>(SignExtend(h & 0xFF, 8) * 2)};
    else if ((h & 0xF800) == 0xE000) // B T2
        d = {2, kBranch, pc + static_cast<uint64_t>(SignExtend(h & 0x7FF, 11) * 2)};
    else if ((h & 0xF500) == 0xB100) // CBZ, CBNZ
        d = {2, kConditional, pc + ((((h >> 9) & 1u) << 6) | (((h >> 3) & 0x1Fu) << 1))};
    else if ((h & 0xFF87) == 0x4780) // BLX Rm
        d.kind = kCallRegister;
    else if ((h & 0xFF87) == 0x4700) // BX Rm
        d.kind = ((h >> 3) & 0xF) == 14 ? kReturn : kJumpRegister;
    else if ((h & 0xFF00) == 0xBD00) // POP {..., PC}
        d.kind = kReturn;
    else if ((h & 0xFF87) == 0x4687) // MOV PC, Rm
        d.kind = ((h >> 3) & 0xF) == 14 ? kReturn : kJumpRegister;
    return d;
}

Decoded Wide(uint64_t address, uint16_t h1, uint16_t h2)
{
    Decoded d;
    d.length = 4;
    const uint64_t pc = address + 4;
    // The first halfword starts 11110 and the second has bit 15 set: the branch and
    // miscellaneous-control group.
    if ((h1 & 0xF800) == 0xF000 && (h2 & 0x8000) == 0x8000)
    {
        const uint32_t s = (h1 >> 10) & 1;
        const uint32_t j1 = (h2 >> 13) & 1;
        const uint32_t j2 = (h2 >> 11) & 1;
        // I1 and I2 are NOT(J xor S), as the 25-bit branch offset needs.
        const uint32_t i1 = ~(j1 ^ s) & 1;
        const uint32_t i2 = ~(j2 ^ s) & 1;
        const uint32_t op = h2 & 0x5000;
        // Bits 14 and 12 of the second halfword pick BL (both), BLX (14 only) or B.W (12 only).
        if (op == 0x5000 || op == 0x4000 || op == 0x1000) // BL, BLX, B.W T4
        {
            const uint32_t imm =
                (s << 24) | (i1 << 23) | (i2 << 22) | ((h1 & 0x3FFu) << 12) | ((h2 & 0x7FFu) << 1);
            const uint64_t target = pc + static_cast<uint64_t>(SignExtend(imm, 25));
            if (op == 0x5000)
                d = {4, kCall, target};
            else if (op == 0x4000)
                d = {4, kCallExchange, target & ~uint64_t{3}};
            else
                d = {4, kBranch, target};
        }
        else if (op == 0 && ((h1 >> 6) & 0xE) != 0xE) // B<cond>.W T3
        {
            // The T3 offset is S:J2:J1:imm6:imm11:0, 21 bits. Unlike T4, J1 and J2 are used as
            // they stand.
            const uint32_t imm =
                (s << 20) | (j2 << 19) | (j1 << 18) | ((h1 & 0x3Fu) << 12) | ((h2 & 0x7FFu) << 1);
            d = {4, kConditional, pc + static_cast<uint64_t>(SignExtend(imm, 21))};
        }
    }
    else if ((h1 & 0xFFD0) == 0xE890 && (h2 & 0x8000)) // LDMIA/POP.W with PC
        d.kind = kReturn;
    else if (h1 == 0xF85D && (h2 & 0xF000) == 0xF000) // LDR PC, [SP], #imm
        d.kind = kReturn;
    return d;
}

std::optional<Decoded> DecodeThumb(const ImImage& image, uint64_t address)
{
    uint8_t bytes[4] = {};
    // Bytes come from the image's initial contents, not from target memory. An unreadable address
    // gives no decode.
    if (!image.ReadInitialBytes(address, bytes, 2))
        return std::nullopt;
    // Halfwords are little-endian.
    const auto h1 = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    // Top five bits 0b11101, 0b11110 or 0b11111 mark a 32-bit instruction. For example, 0xF000 >>
    // 11 is 0x1E, which is wide.
    const bool wide = (h1 >> 11) >= 0x1D;
    if (!wide)
        return Narrow(address, h1);
    if (!image.ReadInitialBytes(address + 2, bytes + 2, 2))
        return std::nullopt;
    return Wide(address, h1, static_cast<uint16_t>(bytes[2] | bytes[3] << 8));
}

const ImSection* SectionAt(const ImImage& image, uint64_t address)
{
    // The first allocated section that contains the address wins; non-allocated sections are
    // skipped.
    for (const ImSection& section : image.Sections())
        if (section.alloc && address >= section.address && address < section.address + section.size)
            return &section;
    return nullptr;
}

// Code of the image is Thumb (class 2), other allocated bytes data (9); 0 elsewhere.
int32_t InstructionClass(const DkLocation* location)
{
    return KsHandle<int32_t>(DkKop_Disasm_GetInstructionClass, {KsArg::Ptr(location)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImImage* image = sim.Target().Image();
                                 // Only zone 0 is looked up; any other zone, or a missing image or
                                 // location, answers 0.
                                 const ImSection* section = image && location && location->zone == 0
                                                                ? SectionAt(*image, location->address)
                                                                : nullptr;
                                 if (!section)
                                     return 0;
                                 return section->exec ? 2 : 9;
                             });
}

// The image has one frame, so the context does not change the answer.
int32_t InstructionInfo(DkHandle context, const DkLocation* location, DkInstructionInfoRecord* info)
{
    return KsHandle<int32_t>(
        DkKop_Disasm_GetInstructionInfo, {KsArg::Int(context), KsArg::Ptr(location), KsArg::Ptr(info)}, -1,
        [&](KernelSim& sim)
        {
            const ImImage* image = sim.Target().Image();
            // An odd address is rejected because Thumb instructions are halfword-aligned.
            if (!image || !location || !info || location->zone != 0 || (location->address & 1))
                return -1;
            const ImSection* section = SectionAt(*image, location->address);
            if (!section || !section->exec)
                return -1;
            const std::optional<Decoded> decoded = DecodeThumb(*image, location->address);
            if (!decoded)
                return -1;
            info->kind = decoded->kind;
            // `next` is the following instruction in zone 0. `target` is 0 for kinds that have no
            // decoded destination.
            info->next = {0, 0, location->address + decoded->length};
            info->target = {0, 0, decoded->target};
            return 0;
        });
}

} // namespace

void KsRegisterDisasmOps(KsOpRegistry& registry)
{
    KS_OP(registry, Disasm_GetInstructionClass, InstructionClass);
    KS_OP(registry, Disasm_GetInstructionInfo, InstructionInfo);
}

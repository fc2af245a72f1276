#pragma once
// The Thumb IT block as the core tracks it: ITSTATE holds the condition of the next instruction
// in bits 7-4 and, in bits 3-0, how much of the block is left (0 outside a block). An IT
// instruction loads it from its own low byte; each instruction of the block shifts it on, and the
// block's last one clears it. xPSR shows it split, bits 1-0 in 26-25 and bits 7-2 in 15-10.
#include <array>
#include <cstdint>

namespace SimItState
{
constexpr uint32_t kXpsrMask = 0x0600FC00;

constexpr uint8_t FromXpsr(uint32_t xpsr)
{
    return static_cast<uint8_t>(((xpsr >> 25) & 0x03) | ((xpsr >> 8) & 0xFC));
}

constexpr uint32_t ToXpsr(uint8_t state)
{
    return (uint32_t{state & 0x03u} << 25) | (uint32_t{state & 0xFCu} << 8);
}

constexpr bool InBlock(uint8_t state)
{
    return (state & 0x0F) != 0;
}

// The state for the instruction after this one.
constexpr uint8_t Advance(uint8_t state)
{
    if ((state & 0x07) == 0)
        return 0;
    return static_cast<uint8_t>((state & 0xE0) | ((state << 1) & 0x1F));
}

// The condition of the instruction the state applies to.
constexpr unsigned Condition(uint8_t state)
{
    return state >> 4;
}

// An IT instruction (not one of the hints that share its encoding space, whose mask is 0).
constexpr bool IsIt(uint16_t firstHalfword)
{
    return (firstHalfword & 0xFF00) == 0xBF00 && (firstHalfword & 0x000F) != 0;
}

// BKPT runs whatever the block's condition says.
constexpr bool IsBkpt(uint16_t firstHalfword)
{
    return (firstHalfword & 0xFF00) == 0xBE00;
}

// B<c>, B, CBZ, CBNZ, BX and BLX.
constexpr bool IsNarrowBranch(uint16_t halfword)
{
    return ((halfword & 0xF000) == 0xD000 && (halfword & 0x0E00) != 0x0E00) ||
           (halfword & 0xF800) == 0xE000 || (halfword & 0xF500) == 0xB100 || (halfword & 0xFF00) == 0x4700;
}

// B<c>.W, B.W, BL and BLX of an immediate (not the other control instructions of their space).
constexpr bool IsWideBranch(uint16_t first, uint16_t second)
{
    if ((first & 0xF800) != 0xF000 || (second & 0x8000) == 0)
        return false;
    return (second & 0x5000) != 0 || ((first >> 7) & 0x7) != 0x7;
}

constexpr uint32_t InstructionSize(uint16_t firstHalfword)
{
    return (firstHalfword & 0xE000) == 0xE000 && (firstHalfword & 0x1800) != 0 ? 4 : 2;
}

// The 16-bit data-processing instructions set the flags outside an IT block and leave them alone
// inside one (ADDS outside is ADD<c> inside); compares and tests set them everywhere.
constexpr bool SetsFlagsOnlyOutsideBlock(uint16_t firstHalfword)
{
    if (InstructionSize(firstHalfword) != 2)
        return false;
    // Shifts by an immediate, ADD and SUB of registers and 3-bit immediates.
    if ((firstHalfword & 0xE000) == 0x0000)
        return true;
    // MOV, ADD and SUB of an 8-bit immediate (CMP is the fourth).
    if ((firstHalfword & 0xE000) == 0x2000)
        return (firstHalfword & 0x1800) != 0x0800;
    // The register data-processing group, but TST, CMP and CMN.
    if ((firstHalfword & 0xFC00) == 0x4000)
    {
        const unsigned operation = (firstHalfword >> 6) & 0xF;
        return operation != 0x8 && operation != 0xA && operation != 0xB;
    }
    return false;
}

namespace detail
{
constexpr bool Passes(unsigned condition, unsigned nzcv)
{
    const bool n = (nzcv & 8) != 0;
    const bool z = (nzcv & 4) != 0;
    const bool c = (nzcv & 2) != 0;
    const bool v = (nzcv & 1) != 0;
    bool result = true;
    switch (condition >> 1)
    {
    case 0:
        result = z;
        break;
    case 1:
        result = c;
        break;
    case 2:
        result = n;
        break;
    case 3:
        result = v;
        break;
    case 4:
        result = c && !z;
        break;
    case 5:
        result = n == v;
        break;
    case 6:
        result = n == v && !z;
        break;
    default:
        return true; // AL, and 0b1111 which an IT block runs as AL
    }
    return (condition & 1) != 0 ? !result : result;
}

// For each condition, bit NZCV is set when the condition passes with those flags.
constexpr std::array<uint16_t, 16> PassTable()
{
    std::array<uint16_t, 16> table{};
    for (unsigned condition = 0; condition < 16; ++condition)
        for (unsigned nzcv = 0; nzcv < 16; ++nzcv)
            if (Passes(condition, nzcv))
                table[condition] = static_cast<uint16_t>(table[condition] | (1u << nzcv));
    return table;
}
inline constexpr std::array<uint16_t, 16> kPassTable = PassTable();
} // namespace detail

// Whether an instruction of condition `condition` runs with the flags of `apsr`.
constexpr bool ConditionPassed(unsigned condition, uint32_t apsr)
{
    return ((detail::kPassTable[condition & 0xF] >> (apsr >> 28)) & 1u) != 0;
}
} // namespace SimItState

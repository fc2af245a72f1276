#pragma once
// The Thumb hint instructions the board acts on: their 16-bit encodings, and the 32-bit form
// (ARMv7-M), whose first halfword is kWide and whose second is kWideBase with the hint's number.
#include <cstdint>

namespace SimHints
{
constexpr uint16_t kYield = 0xBF10;
constexpr uint16_t kWfe = 0xBF20;
constexpr uint16_t kWfi = 0xBF30;
constexpr uint16_t kSev = 0xBF40;
constexpr uint16_t kWide = 0xF3AF;
constexpr uint16_t kWideBase = 0x8000;

// The 16-bit opcode of the hint `halfwords` hold (the wide form's too), or 0.
constexpr uint16_t Opcode(const uint16_t (&halfwords)[2], uint32_t size)
{
    if (size == 2)
        return (halfwords[0] & 0xFF0Fu) == 0xBF00u ? halfwords[0] : 0;
    if (halfwords[0] == kWide && (halfwords[1] & 0xFF00u) == kWideBase)
        return static_cast<uint16_t>(0xBF00u | ((halfwords[1] & 0x000Fu) << 4));
    return 0;
}

// Whether an instruction whose first halfword is this may be a SEV.
constexpr bool MayBeSev(uint16_t first)
{
    return first == kSev || first == kWide;
}
} // namespace SimHints

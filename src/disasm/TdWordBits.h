#pragma once
// Fields of an instruction word, by the bit numbers of the architecture's encoding diagrams.
#include <cstdint>

namespace TdWordBits
{

// Bits `high` down to `low` of `word`, moved to the bottom.
constexpr uint32_t Bits(uint32_t word, unsigned high, unsigned low)
{
    return (word >> low) & ((1u << (high - low + 1)) - 1);
}

constexpr bool Bit(uint32_t word, unsigned bit)
{
    return ((word >> bit) & 1) != 0;
}

} // namespace TdWordBits

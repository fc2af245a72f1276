#pragma once
// The naturally aligned address blocks that one address comparator can watch: the comparator
// ignores the k low address bits.
#include <cstdint>

// k, 0 to 32: with `cover`, the smallest block that starts at or below the 32-bit word holding
// the first address and reaches the last; otherwise the largest block that starts exactly at
// the first address and ends at or before the last.
uint32_t CoveringBlockBits(uint32_t address, uint32_t size, bool cover);
// The address mask of a block of k ignored bits (0 for the whole address space).
uint32_t CoveringBlockMask(uint32_t bits);

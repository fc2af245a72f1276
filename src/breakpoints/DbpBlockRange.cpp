#include "breakpoints/DbpBlockRange.h"

uint32_t CoveringBlockBits(uint32_t address, uint32_t size, bool cover)
{
    const uint32_t end = address + size - 1;
    const uint32_t wordStart = address & ~3u;
    uint32_t inside = 0;
    uint32_t i = 0;
    for (; i < 32; ++i)
    {
        const uint32_t lowBits = (uint32_t{1} << i) - 1;
        const uint32_t block = address & ~lowBits;
        const uint32_t top = block + lowBits;
        if (block == address && end >= top)
            inside = i;
        if (block <= wordStart && end <= top)
            break;
    }
    return cover ? i : inside;
}

uint32_t CoveringBlockMask(uint32_t bits)
{
    // A shift by the full width is undefined: 32 ignored bits leave nothing to compare.
    return bits >= 32 ? 0 : 0xFFFFFFFFu << bits;
}

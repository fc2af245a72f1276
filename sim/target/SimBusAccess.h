#pragma once
// How a block of any length and alignment moves over the board's bus: the one place that splits
// a byte range into single accesses.
#include <cstddef>
#include <cstdint>

// The width of the next access: `width` when one is asked for (1, 2 or 4), else the widest
// aligned access that fits in what is left.
inline unsigned NextBusAccessWidth(uint32_t address, size_t left, unsigned width)
{
    if (width != 0)
        return width;
    if (address % 4 == 0 && left >= 4)
        return 4;
    if (address % 2 == 0 && left >= 2)
        return 2;
    return 1;
}

// Splits [address, address + size) into bus accesses and makes each with
// `access(at, offsetInBlock, width)`; the first access that answers false ends the block, as
// does a tail narrower than a fixed width. Answers how many bytes moved.
template <typename Access>
size_t SplitIntoBusAccesses(uint32_t address, size_t size, unsigned width, Access access)
{
    size_t done = 0;
    while (done < size)
    {
        uint32_t at = address + static_cast<uint32_t>(done);
        unsigned step = NextBusAccessWidth(at, size - done, width);
        if (step > size - done || !access(at, done, step))
            break;
        done += step;
    }
    return done;
}

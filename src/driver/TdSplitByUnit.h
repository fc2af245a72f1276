#pragma once
// The one place where the driver cuts a memory range by access-unit width and alignment.
#include <algorithm>
#include <cstdint>
#include <limits>

// One part of a cut range: where it starts, where its bytes lie in the caller's buffer, how many
// there are, and whether they are whole units (a head or tail is part of one unit).
struct TdUnitPart
{
    uint64_t address;
    uint32_t offset;
    uint32_t length;
    bool whole;
    bool operator==(const TdUnitPart&) const = default;
};

// Cuts [address, address + count) at the multiples of `width` (a power of two): the partial unit
// before the first multiple, the whole units after it in pieces of at most `piece` bytes, and
// the partial unit left at the end. Each part that is present goes to `visit` in address order;
// a non-zero result from `visit` ends the walk and is returned. The walk counts bytes, not end
// addresses, so a range over the top of the address space wraps as its addresses do.
template <typename Visit>
int16_t TdSplitByUnit(uint64_t address, uint32_t count, uint32_t width, uint32_t piece, Visit&& visit)
{
    const uint32_t intoUnit = static_cast<uint32_t>(address & (width - 1));
    const uint32_t head = std::min(count, intoUnit ? width - intoUnit : 0u);
    const uint32_t bodyEnd = head + ((count - head) & ~(width - 1));
    const uint32_t bodyPiece = std::max(width, piece & ~(width - 1));
    if (head)
    {
        if (const int16_t result = visit(TdUnitPart{address, 0, head, false}))
            return result;
    }
    uint32_t offset = head;
    while (offset < bodyEnd)
    {
        const uint32_t length = std::min(bodyPiece, bodyEnd - offset);
        if (const int16_t result = visit(TdUnitPart{address + offset, offset, length, true}))
            return result;
        offset += length;
    }
    if (offset < count)
        return visit(TdUnitPart{address + offset, offset, count - offset, false});
    return 0;
}

// The whole units in one part.
inline constexpr uint32_t kTdWholeBody = std::numeric_limits<uint32_t>::max();

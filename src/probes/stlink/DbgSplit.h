#pragma once
// The one place where the ST-LINK layer cuts a memory range into the pieces the probe
// transfers.
#include <algorithm>
#include <cstdint>

// Cuts [address, address + length) into pieces of at most `maxPiece` bytes that, when `window`
// is not 0, never cross a multiple of `window`, and hands each to
// `visit(pieceAddress, offsetIntoRange, pieceLength)` in address order. The first non-zero
// result ends the walk and is returned.
template <typename Visit>
int DbgSplitPieces(uint32_t address, uint32_t length, uint32_t maxPiece, uint32_t window, Visit&& visit)
{
    uint32_t offset = 0;
    while (offset < length)
    {
        const uint32_t at = address + offset;
        uint32_t piece = std::min(maxPiece, length - offset);
        if (window)
            piece = std::min(piece, window - at % window);
        if (const int result = visit(at, offset, piece))
            return result;
        offset += piece;
    }
    return 0;
}

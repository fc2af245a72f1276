/*
 * Splits each memory request into the probe's width-specific reads and writes. ReadMemory and
 * WriteMemory go through ReadSpan and WriteSpan. For a unit of two or more bytes, these cut the
 * range at unit boundaries, read a partial head or tail unit whole and copy its bytes out, and
 * write a partial unit by read-modify-write. Every unit range then goes through ReadUnits or
 * WriteUnits, which dispatch on the unit to the 8- to 64-bit hooks or to the chunked rule. A
 * failed read that has a status array is retried piece by piece, so only the bytes that failed are
 * marked 1.
 */
#include "driver/TdHwTargetMemory.h"

#include "driver/TdResults.h"
#include "driver/TdSplitByUnit.h"

#include <algorithm>
#include <cstring>

namespace
{

using TdResult::kOk;

// Copies every field of the request's location, zone included, and changes only the address, so
// each piece goes to the same zone as the whole request.
DkLocation At(const DkLocation* base, uint64_t address)
{
    DkLocation location = *base;
    location.address = address;
    return location;
}

// The chunked rule: each chunk is the widest naturally aligned access that fits there (a byte, a
// halfword, or words in pieces of at most `wordPiece` bytes), so a range needs at most a byte, a
// halfword, the words, a halfword and a byte.
template <typename Visit>
int16_t SplitIntoChunks(uint64_t address, uint32_t count, uint32_t wordPiece, Visit&& visit)
{
    // Whole aligned words are handed on as they are; what lies outside them is split again at
    // 2-byte boundaries. Example: address 0x1001, count 8 gives a byte at 0x1001, a halfword at
    // 0x1002, a word at 0x1004 and a byte at 0x1008.
    return TdSplitByUnit(address, count, 4, wordPiece,
                         [&](const TdUnitPart& part) -> int16_t
                         {
                             if (part.whole)
                                 return visit(part);
                             // What is left of a word on either side: a halfword and a byte at most.
                             return TdSplitByUnit(part.address, part.length, 2, 2,
                                                  [&](TdUnitPart within)
                                                  {
                                                      // The inner split counts offsets from the start of
                                                      // the leftover part; adding the part's own offset
                                                      // makes them count from the start of the whole
                                                      // request, as the visitors' buffer indexing expects.
                                                      within.offset += part.offset;
                                                      return visit(within);
                                                  });
                         });
}

} // namespace

// ByAlignment and any unknown unit fall to the default and give 0, which ReadSpan and WriteSpan
// treat as having no fixed width.
uint32_t TdHwTargetMemory::UnitWidth(int unit)
{
    switch (unit)
    {
    case Unit8:
        return 1;
    case Unit16:
        return 2;
    case Unit32:
        return 4;
    case Unit64:
        return 8;
    default:
        return 0;
    }
}

int16_t TdHwTargetMemory::ReadMemory(const DkLocation* location, uint32_t count, uint8_t* buffer,
                                     uint8_t* status)
{
    // Host reads use the alignment rule, and the status array is passed on so failing bytes can be
    // reported one by one.
    return ReadSpan(ByAlignment, location, count, buffer, status);
}

int16_t TdHwTargetMemory::WriteMemory(const DkLocation* location, uint32_t count, const uint8_t* data,
                                      uint8_t*)
{
    // The status array is not filled for writes; a write reports failure only through its result.
    return WriteSpan(ByAlignment, location, count, data);
}

// Each width hook defaults to the driver's general byte operation; a probe driver can override the
// widths it does with a real access of that size.
int16_t TdHwTargetMemory::Read8(const DkLocation* l, uint32_t c, uint8_t* b)
{
    return ReadBytes(l, c, b);
}
int16_t TdHwTargetMemory::Read16(const DkLocation* l, uint32_t c, uint8_t* b)
{
    return ReadBytes(l, c, b);
}
int16_t TdHwTargetMemory::Read32(const DkLocation* l, uint32_t c, uint8_t* b)
{
    return ReadBytes(l, c, b);
}
int16_t TdHwTargetMemory::Read64(const DkLocation* l, uint32_t c, uint8_t* b)
{
    return ReadBytes(l, c, b);
}
int16_t TdHwTargetMemory::Write8(const DkLocation* l, uint32_t c, const uint8_t* d)
{
    return WriteBytes(l, c, d);
}
int16_t TdHwTargetMemory::Write16(const DkLocation* l, uint32_t c, const uint8_t* d)
{
    return WriteBytes(l, c, d);
}
int16_t TdHwTargetMemory::Write32(const DkLocation* l, uint32_t c, const uint8_t* d)
{
    return WriteBytes(l, c, d);
}
int16_t TdHwTargetMemory::Write64(const DkLocation* l, uint32_t c, const uint8_t* d)
{
    return WriteBytes(l, c, d);
}
// Both hooks accept everything by default. The callers here ignore AfterRead's result, while a
// non-zero BeforeWrite result stops the write.
int16_t TdHwTargetMemory::AfterRead(const DkLocation*, uint32_t, uint8_t*)
{
    return kOk;
}
int16_t TdHwTargetMemory::BeforeWrite(const DkLocation*, uint32_t, const uint8_t*)
{
    return kOk;
}

int16_t TdHwTargetMemory::ReadChunks(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    return SplitIntoChunks(location->address, count, kTdWholeBody,
                           [&](const TdUnitPart& chunk)
                           {
                               const DkLocation here = At(location, chunk.address);
                               uint8_t* bytes = buffer + chunk.offset;
                               // A length of 1 or 2 can only be a leftover byte or halfword;
                               // anything longer is the aligned word body.
                               return chunk.length == 1   ? Read8(&here, 1, bytes)
                                      : chunk.length == 2 ? Read16(&here, 2, bytes)
                                                          : Read32(&here, chunk.length, bytes);
                           });
}

int16_t TdHwTargetMemory::WriteChunks(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    return SplitIntoChunks(location->address, count, kTdWholeBody,
                           [&](const TdUnitPart& chunk)
                           {
                               const DkLocation here = At(location, chunk.address);
                               const uint8_t* bytes = data + chunk.offset;
                               return chunk.length == 1   ? Write8(&here, 1, bytes)
                                      : chunk.length == 2 ? Write16(&here, 2, bytes)
                                                          : Write32(&here, chunk.length, bytes);
                           });
}

// Dispatches one access over the whole range without cutting it, so a fixed unit's hook receives
// the full count; an unknown unit falls back to the general byte operation.
int16_t TdHwTargetMemory::ReadOnce(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    switch (unit)
    {
    case ByAlignment:
        return ReadChunks(location, count, buffer);
    case Unit8:
        return Read8(location, count, buffer);
    case Unit16:
        return Read16(location, count, buffer);
    case Unit32:
        return Read32(location, count, buffer);
    case Unit64:
        return Read64(location, count, buffer);
    default:
        return ReadBytes(location, count, buffer);
    }
}

int16_t TdHwTargetMemory::WriteOnce(int unit, const DkLocation* location, uint32_t count, const uint8_t* data)
{
    switch (unit)
    {
    case ByAlignment:
        return WriteChunks(location, count, data);
    case Unit8:
        return Write8(location, count, data);
    case Unit16:
        return Write16(location, count, data);
    case Unit32:
        return Write32(location, count, data);
    case Unit64:
        return Write64(location, count, data);
    default:
        return WriteBytes(location, count, data);
    }
}

// Retry path after a whole read failed. Each piece is read on its own, and a failing piece marks
// its status bytes 1 while the walk goes on, so one bad word does not hide the readable ones. Any
// non-kOk result counts as failure here, not only kFailed.
int16_t TdHwTargetMemory::ReadUnitByUnit(int unit, const DkLocation* location, uint32_t count,
                                         uint8_t* buffer, uint8_t* status)
{
    bool anyRead = false;
    auto readOne = [&](const TdUnitPart& part) -> int16_t
    {
        const DkLocation here = At(location, part.address);
        if (ReadOnce(unit, &here, part.length, buffer + part.offset) == kOk)
            anyRead = true;
        else
            std::memset(status + part.offset, 1, part.length);
        // Always kOk, so the split visits every piece.
        return kOk;
    };
    // By alignment in chunks of at most a word; a fixed unit in steps of its width from the
    // start; the general operation byte by byte.
    if (unit == ByAlignment)
        SplitIntoChunks(location->address, count, 4, readOne);
    else
        TdSplitByUnit(location->address, count, 1, std::max(1u, UnitWidth(unit)), readOne);
    // kFailed only when no piece could be read. The failed pieces' status bytes are already 1, and
    // the others stay 0 as ReadUnits cleared them.
    if (!anyRead)
        return kFailed;
    // AfterRead runs once over the full range; the buffer bytes of failed pieces are left as they
    // were.
    AfterRead(location, count, buffer);
    return kOk;
}

int16_t TdHwTargetMemory::ReadUnits(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer,
                                    uint8_t* status)
{
    // Status is cleared first so every byte starts as read; only the retry path sets failed bytes
    // to 1.
    if (status && count)
        std::memset(status, 0, count);
    const int16_t result = ReadOnce(unit, location, count, buffer);
    if (result == kOk)
    {
        AfterRead(location, count, buffer);
        return kOk;
    }
    // Other error codes, or kFailed when the caller gave no status array, go back unchanged; only
    // kFailed with status gets the piece-by-piece retry.
    if (result != kFailed || !status)
        return result;
    return ReadUnitByUnit(unit, location, count, buffer, status);
}

int16_t TdHwTargetMemory::WriteUnits(int unit, const DkLocation* location, uint32_t count,
                                     const uint8_t* data)
{
    const int16_t refused = BeforeWrite(location, count, data);
    if (refused != kOk)
        return refused;
    const int16_t result = WriteOnce(unit, location, count, data);
    return static_cast<uint16_t>(result) == 0xFFFF ? kFailed : result;
}

int16_t TdHwTargetMemory::ReadSpan(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer,
                                   uint8_t* status)
{
    // A width below 2 means byte access, alignment access or an unknown unit; no partial units
    // exist then, so the range goes straight to ReadUnits.
    const uint32_t width = UnitWidth(unit);
    if (width < 2)
        return ReadUnits(unit, location, count, buffer, status);

    bool anyPresent = false;
    bool anySucceeded = false;
    bool anyFailed = false;
    // Eight bytes hold one unit of the widest width, Unit64.
    uint8_t scratch[8] = {};
    uint8_t scratchStatus[8] = {};

    // A partial unit is read whole and the wanted bytes are copied out of it.
    auto readPartial = [&](const TdUnitPart& part) -> int16_t
    {
        // Rounds down to the unit boundary, using the width as a power of two (2, 4 or 8).
        // Example: width 4 and a part at 0x1006 of length 2 give unitStart 0x1004 and intoUnit 2,
        // so bytes 2 and 3 of the four read are copied.
        const uint64_t unitStart = part.address & ~uint64_t(width - 1);
        const uint32_t intoUnit = static_cast<uint32_t>(part.address - unitStart);
        const DkLocation unitAt = At(location, unitStart);
        const int16_t result = ReadUnits(unit, &unitAt, width, scratch, status ? scratchStatus : nullptr);
        // kFailed is still copied and counted so the walk goes on; any other error is handed back
        // at once.
        if (result != kOk && result != kFailed)
            return result;
        std::memcpy(buffer + part.offset, scratch + intoUnit, part.length);
        if (status)
        {
            // On success the unit's own status slice is copied, since a piece-by-piece retry may
            // have marked some of its bytes; on kFailed every wanted byte is marked 1.
            if (result == kOk)
                std::memcpy(status + part.offset, scratchStatus + intoUnit, part.length);
            else
                std::memset(status + part.offset, 1, part.length);
        }
        return result;
    };
    auto readWhole = [&](const TdUnitPart& part) -> int16_t
    {
        const DkLocation at = At(location, part.address);
        // Whole units read straight into the caller's buffer and status at the part's offset.
        return ReadUnits(unit, &at, part.length, buffer + part.offset,
                         status ? status + part.offset : nullptr);
    };

    const int16_t stopped = TdSplitByUnit(location->address, count, width, kTdWholeBody,
                                          [&](const TdUnitPart& part) -> int16_t
                                          {
                                              const int16_t result =
                                                  part.whole ? readWhole(part) : readPartial(part);
                                              // Only kOk and kFailed are tallied; any other code
                                              // is passed back to the split as the visitor's
                                              // result.
                                              if (result != kOk && result != kFailed)
                                                  return result;
                                              anyPresent = true;
                                              anySucceeded |= result == kOk;
                                              anyFailed |= result == kFailed;
                                              return kOk;
                                          });
    if (stopped != kOk)
        return stopped;
    // With a status array the read succeeds when at least one part succeeded, with the failed
    // bytes flagged, and it is kFailed when no part was visited. Without status, any failed part
    // fails the whole read.
    if (status)
        return anyPresent && anySucceeded ? kOk : kFailed;
    return anyFailed ? kFailed : kOk;
}

int16_t TdHwTargetMemory::WriteSpan(int unit, const DkLocation* location, uint32_t count, const uint8_t* data)
{
    const uint32_t width = UnitWidth(unit);
    if (width < 2)
        return WriteUnits(unit, location, count, data);

    bool anyFailed = false;
    uint8_t scratch[8] = {};

    // Read-modify-write of a partial unit; a unit that cannot be read is not written.
    auto writePartial = [&](const TdUnitPart& part) -> int16_t
    {
        // Example: width 2 and one byte at 0x1001 read the halfword at 0x1000, replace its byte 1
        // and write both bytes back, so the other byte keeps the target's value.
        const uint64_t unitStart = part.address & ~uint64_t(width - 1);
        const DkLocation unitAt = At(location, unitStart);
        const int16_t readResult = ReadUnits(unit, &unitAt, width, scratch, nullptr);
        // A kFailed read is tallied as a failed part and the walk goes on; other read errors stop
        // the span.
        if (readResult != kOk)
            return readResult;
        std::memcpy(scratch + (part.address - unitStart), data + part.offset, part.length);
        // The whole unit goes through WriteUnits, so BeforeWrite sees the full unit and not only
        // the bytes the caller gave.
        return WriteUnits(unit, &unitAt, width, scratch);
    };
    auto writeWhole = [&](const TdUnitPart& part) -> int16_t
    {
        const DkLocation at = At(location, part.address);
        return WriteUnits(unit, &at, part.length, data + part.offset);
    };

    const int16_t stopped = TdSplitByUnit(location->address, count, width, kTdWholeBody,
                                          [&](const TdUnitPart& part) -> int16_t
                                          {
                                              const int16_t result =
                                                  part.whole ? writeWhole(part) : writePartial(part);
                                              if (result != kOk && result != kFailed)
                                                  return result;
                                              anyFailed |= result == kFailed;
                                              return kOk;
                                          });
    if (stopped != kOk)
        return stopped;
    // There is no per-byte status: one failed part makes the whole write report kFailed, though
    // the other parts were still written.
    return anyFailed ? kFailed : kOk;
}

#include "driver/TdHwTargetMemory.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int16_t kOk = 0;

DkLocation At(const DkLocation* base, uint64_t address)
{
    DkLocation location = *base;
    location.address = address;
    return location;
}

// One chunk of the chunked rule: its width at this address with this many bytes left.
uint32_t ChunkWidth(uint64_t address, uint32_t left, uint32_t bodyLimit)
{
    if ((address & 1) || left < 2)
        return 1;
    if ((address & 2) || left < 4)
        return 2;
    return std::min(left, bodyLimit) & ~3u;
}

} // namespace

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
    return ReadSpan(ByAlignment, location, count, buffer, status);
}

int16_t TdHwTargetMemory::WriteMemory(const DkLocation* location, uint32_t count, const uint8_t* data,
                                      uint8_t*)
{
    return WriteSpan(ByAlignment, location, count, data);
}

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
    uint64_t address = location->address;
    while (count > 0)
    {
        const uint32_t width = ChunkWidth(address, count, count);
        const DkLocation here = At(location, address);
        const int16_t result = width == 1   ? Read8(&here, 1, buffer)
                               : width == 2 ? Read16(&here, 2, buffer)
                                            : Read32(&here, width, buffer);
        if (result != kOk)
            return result;
        address += width;
        buffer += width;
        count -= width;
    }
    return kOk;
}

int16_t TdHwTargetMemory::WriteChunks(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    uint64_t address = location->address;
    while (count > 0)
    {
        const uint32_t width = ChunkWidth(address, count, count);
        const DkLocation here = At(location, address);
        const int16_t result = width == 1   ? Write8(&here, 1, data)
                               : width == 2 ? Write16(&here, 2, data)
                                            : Write32(&here, width, data);
        if (result != kOk)
            return result;
        address += width;
        data += width;
        count -= width;
    }
    return kOk;
}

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

int16_t TdHwTargetMemory::ReadUnitByUnit(int unit, const DkLocation* location, uint32_t count,
                                         uint8_t* buffer, uint8_t* status)
{
    const uint32_t fixedWidth = UnitWidth(unit);
    uint64_t address = location->address;
    uint32_t offset = 0;
    bool anyRead = false;
    while (offset < count)
    {
        const uint32_t left = count - offset;
        uint32_t width = 1;
        if (unit == ByAlignment)
            width = ChunkWidth(address, left, 4);
        else if (fixedWidth)
            width = std::min(fixedWidth, left);
        const DkLocation here = At(location, address);
        const int16_t result =
            ReadOnce(unit == ByAlignment ? ByAlignment : unit, &here, width, buffer + offset);
        if (result == kOk)
            anyRead = true;
        else
            std::memset(status + offset, 1, width);
        address += width;
        offset += width;
    }
    if (!anyRead)
        return kFailed;
    AfterRead(location, count, buffer);
    return kOk;
}

int16_t TdHwTargetMemory::ReadUnits(int unit, const DkLocation* location, uint32_t count, uint8_t* buffer,
                                    uint8_t* status)
{
    if (status && count)
        std::memset(status, 0, count);
    const int16_t result = ReadOnce(unit, location, count, buffer);
    if (result == kOk)
    {
        AfterRead(location, count, buffer);
        return kOk;
    }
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
    const uint32_t width = UnitWidth(unit);
    if (width < 2)
        return ReadUnits(unit, location, count, buffer, status);

    const uint64_t start = location->address;
    const uint64_t end = start + count;
    const uint64_t bodyStart = std::min(end, (start + width - 1) & ~uint64_t(width - 1));
    const uint64_t bodyEnd = std::max(bodyStart, end & ~uint64_t(width - 1));
    bool anyPresent = false;
    bool anySucceeded = false;
    bool anyFailed = false;
    auto note = [&](int16_t result)
    {
        anyPresent = true;
        anySucceeded |= result == kOk;
        anyFailed |= result == kFailed;
    };
    uint8_t scratch[8];
    uint8_t scratchStatus[8];

    // A partial unit is read whole and the wanted bytes are copied out of it.
    auto readPartial = [&](uint64_t from, uint64_t to) -> int16_t
    {
        const uint64_t unitStart = from & ~uint64_t(width - 1);
        const DkLocation unitAt = At(location, unitStart);
        const int16_t result = ReadUnits(unit, &unitAt, width, scratch, status ? scratchStatus : nullptr);
        if (result != kOk && result != kFailed)
            return result;
        note(result);
        const uint32_t offsetInUnit = static_cast<uint32_t>(from - unitStart);
        const uint32_t length = static_cast<uint32_t>(to - from);
        std::memcpy(buffer + (from - start), scratch + offsetInUnit, length);
        if (status)
        {
            if (result == kOk)
                std::memcpy(status + (from - start), scratchStatus + offsetInUnit, length);
            else
                std::memset(status + (from - start), 1, length);
        }
        return kOk;
    };

    if (bodyStart > start)
    {
        const int16_t busy = readPartial(start, bodyStart);
        if (busy != kOk)
            return busy;
    }
    if (bodyEnd > bodyStart)
    {
        const DkLocation bodyAt = At(location, bodyStart);
        const int16_t result =
            ReadUnits(unit, &bodyAt, static_cast<uint32_t>(bodyEnd - bodyStart), buffer + (bodyStart - start),
                      status ? status + (bodyStart - start) : nullptr);
        if (result != kOk && result != kFailed)
            return result;
        note(result);
    }
    if (end > bodyEnd)
    {
        const int16_t busy = readPartial(bodyEnd, end);
        if (busy != kOk)
            return busy;
    }
    if (status)
        return anyPresent && anySucceeded ? kOk : kFailed;
    return anyFailed ? kFailed : kOk;
}

int16_t TdHwTargetMemory::WriteSpan(int unit, const DkLocation* location, uint32_t count, const uint8_t* data)
{
    const uint32_t width = UnitWidth(unit);
    if (width < 2)
        return WriteUnits(unit, location, count, data);

    const uint64_t start = location->address;
    const uint64_t end = start + count;
    const uint64_t bodyStart = std::min(end, (start + width - 1) & ~uint64_t(width - 1));
    const uint64_t bodyEnd = std::max(bodyStart, end & ~uint64_t(width - 1));
    bool anyFailed = false;
    uint8_t scratch[8];

    // Read-modify-write of a partial unit; a unit that cannot be read is not written.
    auto writePartial = [&](uint64_t from, uint64_t to) -> int16_t
    {
        const uint64_t unitStart = from & ~uint64_t(width - 1);
        const DkLocation unitAt = At(location, unitStart);
        const int16_t readResult = ReadUnits(unit, &unitAt, width, scratch, nullptr);
        if (readResult != kOk && readResult != kFailed)
            return readResult;
        if (readResult == kFailed)
        {
            anyFailed = true;
            return kOk;
        }
        std::memcpy(scratch + (from - unitStart), data + (from - start), static_cast<size_t>(to - from));
        const int16_t writeResult = WriteUnits(unit, &unitAt, width, scratch);
        if (writeResult != kOk && writeResult != kFailed)
            return writeResult;
        anyFailed |= writeResult == kFailed;
        return kOk;
    };

    if (bodyStart > start)
    {
        const int16_t busy = writePartial(start, bodyStart);
        if (busy != kOk)
            return busy;
    }
    if (bodyEnd > bodyStart)
    {
        const DkLocation bodyAt = At(location, bodyStart);
        const int16_t result =
            WriteUnits(unit, &bodyAt, static_cast<uint32_t>(bodyEnd - bodyStart), data + (bodyStart - start));
        if (result != kOk && result != kFailed)
            return result;
        anyFailed |= result == kFailed;
    }
    if (end > bodyEnd)
    {
        const int16_t busy = writePartial(bodyEnd, end);
        if (busy != kOk)
            return busy;
    }
    return anyFailed ? kFailed : kOk;
}

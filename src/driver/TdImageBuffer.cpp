/*
 * Holds a sparse copy of the 32-bit address space as optional pages of cells, each cell a byte
 * with a valid flag. WriteThrough sends each write to the target page by page, unless target
 * writes are suppressed, and records its bytes in the image according to the record mode. NextRun
 * walks the image and hands back runs of consecutive valid bytes. The free functions reach one
 * process-wide buffer made on first use.
 */
#include "driver/TdImageBuffer.h"

#include "driver/DbuMemoryFilter.h"
#include "driver/TdDriverTexts.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace
{

int16_t RawTargetWrite(uint32_t address, const uint8_t* data, uint32_t count)
{
    // Zone 0 with the bare address; the per-byte status the filter fills is discarded, and only
    // its result is passed on.
    DkLocation location{};
    location.zone = 0;
    location.address = address;
    std::vector<uint8_t> status(count);
    return RawMemoryFilter().Write(&location, count, data, status.data());
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

// make_unique of an array value-initialises every page pointer, so all pages start absent.
TdImageBuffer::TdImageBuffer() : pages_(std::make_unique<Page[]>(kPageCount)) {}

TdImageBuffer::~TdImageBuffer() = default;

void TdImageBuffer::SetMode(bool readThrough, bool record, bool suppressTargetWrites)
{
    readThrough_ = readThrough;
    record_ = record;
    suppress_ = suppressTargetWrites;
}

int16_t TdImageBuffer::WriteThrough(uint32_t address, const uint8_t* data, uint32_t count)
{
    int16_t result = 0;
    uint64_t at = address;
    // The buffer covers the 32-bit address space; bytes past its top are refused.
    const uint64_t end = std::min<uint64_t>(uint64_t(address) + count, 0x100000000ull);
    // Bytes past 0xFFFFFFFF are cut off and the call reports -1, but the part that fits is still
    // written and recorded. Example: address 0xFFFFFFF0 with count 0x20 gives end 0x100000000, so
    // 0x10 bytes are processed.
    if (end - address < count)
        result = -1;
    while (at < end)
    {
        // Pieces never cross a page: at | (kPageSize - 1) is the last address of at's page, so
        // pageEnd is the next page start or end, whichever comes first.
        const uint64_t pageEnd = std::min<uint64_t>(end, (at | (kPageSize - 1)) + 1);
        const uint32_t pieceLength = static_cast<uint32_t>(pageEnd - at);
        const uint8_t* piece = data + (at - address);
        if (!suppress_)
        {
            const int16_t written = RawTargetWrite(static_cast<uint32_t>(at), piece, pieceLength);
            // The first target error is kept, and later pieces are still written and recorded.
            if (written != 0 && result == 0)
                result = written;
        }
        Page& page = pages_[at >> kPageBits];
        if (!page && record_)
        {
            // Pages are allocated only in record mode, with every cell zeroed and so invalid; a
            // failed allocation is reported through ThrowError with the piece's address.
            page.reset(new (std::nothrow) Cell[kPageSize]());
            if (!page)
                ThrowError((ResFormat(TdText::ImagePageNoMemory) % Hex(static_cast<uint32_t>(at))).Str());
        }
        if (page)
        {
            Cell* cells = page.get() + (at & (kPageSize - 1));
            for (uint32_t i = 0; i < pieceLength; ++i)
                if (cells[i].valid || record_)
                    cells[i] = {piece[i], 1};
        }
        at = pageEnd;
    }
    return result;
}

uint32_t TdImageBuffer::NextRun(uint64_t& cursor, uint8_t* destination, uint64_t limit,
                                uint32_t maxBytes) const
{
    // The scan stops at 0xFFFFFFFF whatever the limit, since the pages cover no more.
    const uint64_t top = std::min<uint64_t>(limit, 0xFFFFFFFFull);
    uint64_t at = cursor;
    // Step 1: the first valid byte not beyond the limit.
    bool found = false;
    while (at <= top)
    {
        const Page& page = pages_[at >> kPageBits];
        if (!page)
        {
            // An absent page is skipped whole by jumping to the next page start.
            at = (at | (kPageSize - 1)) + 1;
            continue;
        }
        if (page[at & (kPageSize - 1)].valid)
        {
            found = true;
            break;
        }
        ++at;
    }
    if (!found)
    {
        // With nothing valid up to the limit, cursor is set past the limit and 0 is returned,
        // which ends a caller's walk.
        cursor = limit + 1;
        return 0;
    }
    // cursor points at the run's first byte and is not moved past it, so the caller adds the
    // returned count. Example: valid cells at 0x10 to 0x13, cursor 0, limit 0xFF and maxBytes 2
    // give cursor 0x10 and a result of 2.
    cursor = at;
    // Step 3: consecutive valid bytes, across pages.
    uint32_t copied = 0;
    while (copied < maxBytes && at <= top)
    {
        const Page& page = pages_[at >> kPageBits];
        if (!page || !page[at & (kPageSize - 1)].valid)
            break;
        destination[copied++] = page[at & (kPageSize - 1)].data;
        ++at;
    }
    return copied;
}

void TdImageBuffer::Free()
{
    for (uint32_t i = 0; i < kPageCount; ++i)
        pages_[i].reset();
}

uint32_t TdImageBuffer::PageCountInUse() const
{
    uint32_t used = 0;
    for (uint32_t i = 0; i < kPageCount; ++i)
        used += pages_[i] ? 1 : 0;
    return used;
}

TdImageBuffer& ImageBuffer()
{
    // A function-local static, made on first use.
    static TdImageBuffer buffer;
    return buffer;
}

void SetImageBufferMode(bool readThrough, bool record, bool suppressTargetWrites)
{
    ImageBuffer().SetMode(readThrough, record, suppressTargetWrites);
}

int16_t WriteThroughImageBuffer(uint32_t address, const uint8_t* data, uint32_t count)
{
    return ImageBuffer().WriteThrough(address, data, count);
}

uint32_t NextImageRun(uint64_t& cursor, uint8_t* destination, uint64_t limit, uint32_t maxBytes)
{
    return ImageBuffer().NextRun(cursor, destination, limit, maxBytes);
}

void FreeImageBuffer()
{
    ImageBuffer().Free();
}

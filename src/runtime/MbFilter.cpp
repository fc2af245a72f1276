/*
 * Turns UTF-16 units from the underlying buffer into UTF-8 text on reading, and buffered UTF-8
 * back into units on writing. ReadUnit feeds underflow, which tags each output byte with its
 * character's file offset and its index within that character; seekoff and seekpos map those to
 * and from stream positions. One buffer holds either the get area or the put area.
 */
#include "runtime/MbFilter.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint16_t kCarriageReturn = 0x0D;
constexpr uint16_t kEndUnit = 0xFFFF;

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// Starts counting file offsets from the underlying buffer's current read position, or from 0 when
// it cannot tell one.
MbFilter::MbFilter(std::streambuf* underlying, GeUnicode::Encoding encoding)
    : underlying_(underlying), encoding_(encoding), buffer_{}, charOffset_{}, byteIndex_{}, fileOffset_(0)
{
    const pos_type start = underlying_->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    fileOffset_ = start == pos_type(off_type(-1)) ? 0 : static_cast<int64_t>(off_type(start));
}

MbFilter::~MbFilter() = default;

// Returns the pending unit first; otherwise reads two bytes, little-endian for every encoding but
// Utf16BE, so bytes 0x41 0x00 give unit 0x0041.
bool MbFilter::ReadUnit(uint16_t& unit, int64_t& offset)
{
    if (pendingValid_)
    {
        pendingValid_ = false;
        unit = pendingUnit_;
        offset = pendingOffset_;
        return true;
    }
    const int_type first = underlying_->sbumpc();
    if (traits_type::eq_int_type(first, traits_type::eof()))
        return false;
    const int_type second = underlying_->sbumpc();
    offset = fileOffset_;
    if (traits_type::eq_int_type(second, traits_type::eof()))
    {
        // A lone last byte is no unit.
        fileOffset_ += 1;
        return false;
    }
    fileOffset_ += 2;
    const auto a = static_cast<uint16_t>(traits_type::to_char_type(first) & 0xFF);
    const auto b = static_cast<uint16_t>(traits_type::to_char_type(second) & 0xFF);
    unit = encoding_ == GeUnicode::Utf16BE ? static_cast<uint16_t>((a << 8) | b)
                                           : static_cast<uint16_t>((b << 8) | a);
    return true;
}

MbFilter::int_type MbFilter::underflow()
{
    if (gptr() != nullptr && gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (ended_)
        return traits_type::eof();
    char* const bufferEnd = buffer_ + kBufferSize;
    // Keep what was read so far (for putting back) while room for a whole character remains.
    const bool restart = eback() == nullptr || bufferEnd - gptr() < 4;
    char* const start = restart ? buffer_ : gptr();
    char* fill = start;
    // Four bytes of room suffice because UTF-16 yields nothing above U+10FFFF, so no UTF-8 form is
    // longer.
    while (bufferEnd - fill >= 4)
    {
        uint16_t unit = 0;
        int64_t offset = 0;
        if (!ReadUnit(unit, offset))
        {
            ended_ = true;
            break;
        }
        if (unit == kCarriageReturn)
            continue;
        // Unit 0xFFFF ends the text for good: nothing after it is read until seekpos clears
        // ended_.
        if (unit == kEndUnit)
        {
            ended_ = true;
            break;
        }
        uint32_t codePoint = unit;
        // A low surrogate next joins it: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600. Any other next unit becomes pending, and the high surrogate is encoded alone.
        if (IsHighSurrogate(unit))
        {
            uint16_t next = 0;
            int64_t nextOffset = 0;
            if (ReadUnit(next, nextOffset))
            {
                if (IsLowSurrogate(next))
                {
                    codePoint = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (next - 0xDC00u);
                }
                else
                {
                    pendingValid_ = true;
                    pendingUnit_ = next;
                    pendingOffset_ = nextOffset;
                }
            }
        }
        // Every byte of the character records the offset of its first unit and its own index,
        // which seekoff turns into a position.
        char* const characterEnd = GeUnicode::EncodeUtf8(fill, codePoint);
        for (char* byte = fill; byte < characterEnd; ++byte)
        {
            charOffset_[byte - buffer_] = offset;
            byteIndex_[byte - buffer_] = static_cast<uint8_t>(byte - fill);
        }
        fill = characterEnd;
        // Never wait for the file when some text can be handed out already.
        if (!pendingValid_ && underlying_->in_avail() <= 0)
            break;
    }
    // Nothing was added, as when only carriage returns came before the end.
    if (fill == start)
        return traits_type::eof();
    setg(restart ? buffer_ : eback(), start, fill);
    return traits_type::to_int_type(*start);
}

MbFilter::int_type MbFilter::pbackfail(int_type ch)
{
    if (eback() == nullptr || gptr() <= eback())
        return traits_type::eof();
    gbump(-1);
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        *gptr() = traits_type::to_char_type(ch);
    return traits_type::not_eof(ch);
}

std::streamsize MbFilter::showmanyc()
{
    return underlying_->in_avail();
}

// Tells the position only. A buffered byte at file offset 10, index 2 in its character, gives 10 *
// 8 + 2 = 82; with nothing buffered, the next unit's offset gives index 0.
MbFilter::pos_type MbFilter::seekoff(off_type offset, std::ios_base::seekdir direction,
                                     std::ios_base::openmode which)
{
    if (offset != 0 || direction != std::ios_base::cur || (which & std::ios_base::in) == 0 ||
        (which & std::ios_base::out) != 0)
        return pos_type(off_type(-1));
    if (gptr() != nullptr && gptr() < egptr())
    {
        const auto index = gptr() - buffer_;
        return pos_type(off_type(charOffset_[index] * kPositionScale + byteIndex_[index]));
    }
    const int64_t next = pendingValid_ ? pendingOffset_ : fileOffset_;
    return pos_type(off_type(next * kPositionScale));
}

// Seeks the file to position / 8, drops buffered and pending state, refills and skips position % 8
// bytes, so 82 seeks to offset 10 and skips 2; the skip is capped at the bytes filled.
MbFilter::pos_type MbFilter::seekpos(pos_type position, std::ios_base::openmode which)
{
    const auto value = static_cast<int64_t>(off_type(position));
    if ((which & std::ios_base::in) == 0 || (which & std::ios_base::out) != 0 || value < 0)
        return pos_type(off_type(-1));
    const int64_t offset = value / kPositionScale;
    const auto skip = static_cast<int>(value % kPositionScale);
    if (underlying_->pubseekpos(off_type(offset), std::ios_base::in) == pos_type(off_type(-1)))
        return pos_type(off_type(-1));
    fileOffset_ = offset;
    pendingValid_ = false;
    ended_ = false;
    setg(nullptr, nullptr, nullptr);
    if (!traits_type::eq_int_type(underflow(), traits_type::eof()))
        gbump(static_cast<int>(std::min<std::ptrdiff_t>(skip, egptr() - gptr())));
    return position;
}

bool MbFilter::WriteUnit(uint16_t unit)
{
    char bytes[2];
    if (encoding_ == GeUnicode::Utf16BE)
    {
        bytes[0] = static_cast<char>(unit >> 8);
        bytes[1] = static_cast<char>(unit & 0xFF);
    }
    else
    {
        bytes[0] = static_cast<char>(unit & 0xFF);
        bytes[1] = static_cast<char>(unit >> 8);
    }
    return underlying_->sputn(bytes, 2) == 2;
}

// Code points from U+10000 go out as a surrogate pair; decoded surrogate values go out as one unit
// each.
bool MbFilter::WriteCodePoint(uint32_t codePoint)
{
    std::u16string units;
    if (!GeUnicode::AppendUtf16(units, codePoint))
        return true; // values past U+10FFFF have no UTF-16 form and are dropped
    for (const char16_t unit : units)
    {
        if (!WriteUnit(static_cast<uint16_t>(unit)))
            return false;
    }
    return true;
}

// Sets the put area over the whole buffer on first use, writes every complete UTF-8 sequence from
// its start, and stops at an incomplete or invalid one, whose bytes move to the front.
MbFilter::int_type MbFilter::overflow(int_type ch)
{
    const bool endMarker = traits_type::eq_int_type(ch, traits_type::eof());
    if (pbase() == nullptr)
        setp(buffer_, buffer_ + kBufferSize);
    const char* cursor = pbase();
    const char* const end = pptr();
    uint32_t codePoint = 0;
    while (cursor < end)
    {
        const char* const before = cursor;
        if (!GeUnicode::DecodeUtf8(cursor, end, &codePoint))
            break;
        if (!WriteCodePoint(codePoint))
        {
            cursor = before;
            // What was decoded before stays written; the stream turns bad.
            const auto rest = end - cursor;
            std::memmove(buffer_, cursor, static_cast<size_t>(rest));
            setp(buffer_, buffer_ + kBufferSize);
            pbump(static_cast<int>(rest));
            return traits_type::eof();
        }
    }
    // Not one character decodes: a full buffer holds invalid text and the stream turns bad;
    // on a flush the bytes wait for the rest of their character.
    if (end > pbase() && cursor == pbase())
        return endMarker ? 0 : traits_type::eof();
    // At least one character was decoded here, so rest is below the buffer size and ch fits after
    // it.
    const auto rest = end - cursor;
    std::memmove(buffer_, cursor, static_cast<size_t>(rest));
    setp(buffer_, buffer_ + kBufferSize);
    pbump(static_cast<int>(rest));
    if (endMarker)
        return 0;
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

int MbFilter::sync()
{
    // Only a writing filter has a put area to flush; unfinished bytes stay for HasUndecodedOutput,
    // and 0 is returned either way.
    if (pbase() != nullptr)
        overflow(traits_type::eof());
    underlying_->pubsync();
    return 0;
}

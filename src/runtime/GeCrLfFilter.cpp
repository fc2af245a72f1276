/*
 * Pulls bytes one at a time from the underlying buffer into a 256-byte get area. A carriage return
 * is dropped when the next byte is a line feed. Beside each kept byte it records that byte's file
 * offset. seekoff reports the offset of the next byte to be handed out. seekpos moves the
 * underlying buffer and empties the get area. Only one byte can be put back across a refill.
 */
#include "runtime/GeCrLfFilter.h"

GeCrLfFilter::GeCrLfFilter(std::streambuf* underlying)
    : underlying_(underlying), buffer_{}, offsets_{}, fileOffset_(0)
{
    const pos_type start = underlying_->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    // When the underlying buffer cannot tell its position, offsets start at 0.
    fileOffset_ = start == pos_type(off_type(-1)) ? 0 : static_cast<int64_t>(off_type(start));
}

GeCrLfFilter::~GeCrLfFilter() = default;

GeCrLfFilter::int_type GeCrLfFilter::underflow()
{
    if (gptr() != nullptr && gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // One byte before the new text is kept for putting back.
    const bool keepLast = gptr() != nullptr && gptr() > eback();
    if (keepLast)
    {
        buffer_[0] = gptr()[-1];
        offsets_[0] = offsets_[gptr() - 1 - buffer_];
    }
    char* const start = buffer_ + (keepLast ? 1 : 0);
    char* fill = start;
    while (fill < buffer_ + kBufferSize)
    {
        const int_type byte = underlying_->sbumpc();
        if (traits_type::eq_int_type(byte, traits_type::eof()))
            break;
        const int64_t offset = fileOffset_++;
        const char ch = traits_type::to_char_type(byte);
        // sgetc peeks without consuming, so the line feed is read on the next pass. fileOffset_
        // still counts the dropped byte, so "a\r\nb" gives a at 0, \n at 2 and b at 3. A lone
        // carriage return is kept, as is one at end of file.
        if (ch == '\r' && traits_type::eq_int_type(underlying_->sgetc(), traits_type::to_int_type('\n')))
            continue;
        *fill = ch;
        offsets_[fill - buffer_] = offset;
        ++fill;
        // Never wait for the file when some text can be handed out already.
        if (underlying_->in_avail() <= 0)
            break;
    }
    // Nothing new was read: this is end of file, and the carried byte is not offered again.
    if (fill == start)
        return traits_type::eof();
    setg(buffer_, start, fill);
    return traits_type::to_int_type(*start);
}

GeCrLfFilter::int_type GeCrLfFilter::pbackfail(int_type ch)
{
    // Backing up works only within the get area, which after a refill holds at most one earlier
    // byte.
    if (eback() == nullptr || gptr() <= eback())
        return traits_type::eof();
    gbump(-1);
    // A different character written back changes only the buffered copy, never the file.
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        *gptr() = traits_type::to_char_type(ch);
    return traits_type::not_eof(ch);
}

std::streamsize GeCrLfFilter::showmanyc()
{
    return underlying_->in_avail();
}

GeCrLfFilter::pos_type GeCrLfFilter::seekoff(off_type offset, std::ios_base::seekdir direction,
                                             std::ios_base::openmode which)
{
    // Only telling the current read position is supported; any real relative seek fails.
    if (offset != 0 || direction != std::ios_base::cur || (which & std::ios_base::in) == 0)
        return pos_type(off_type(-1));
    // While bytes remain unread, the answer is their recorded offset; fileOffset_ already lies
    // past everything buffered.
    if (gptr() != nullptr && gptr() < egptr())
        return pos_type(off_type(offsets_[gptr() - buffer_]));
    return pos_type(off_type(fileOffset_));
}

GeCrLfFilter::pos_type GeCrLfFilter::seekpos(pos_type position, std::ios_base::openmode which)
{
    if ((which & std::ios_base::in) == 0 ||
        underlying_->pubseekpos(position, std::ios_base::in) == pos_type(off_type(-1)))
        return pos_type(off_type(-1));
    // The given position is taken as the file offset of the next byte, matching what seekoff
    // reports.
    fileOffset_ = static_cast<int64_t>(off_type(position));
    // An empty get area makes the next read call underflow, which refills from the new place and
    // carries no byte for putting back.
    setg(nullptr, nullptr, nullptr);
    return position;
}

/*
 * Opens the file in binary mode, reads up to three bytes to find a byte-order mark, then points
 * the stream at the buffer that suits the encoding: an MbFilter for UTF-16, a GeCrLfFilter
 * otherwise. file_ owns the open file and each filter reads from it, so the filters must go before
 * file_ closes.
 */
#include "runtime/GeInFileStream.h"

#include <sys/stat.h>

namespace GeUnicode
{

InFileStream::InFileStream() : std::istream(nullptr), encoding_(Utf8)
{
    rdbuf(&file_);
}

InFileStream::InFileStream(const GePath& path, Encoding encoding) : std::istream(nullptr), encoding_(encoding)
{
    rdbuf(&file_);
    // A failed open is reported only through failbit.
    if (!Open(path.Native().string(), encoding))
        setstate(std::ios_base::failbit);
}

InFileStream::~InFileStream()
{
    close();
}

bool InFileStream::Open(const std::string& name, Encoding encoding)
{
    struct stat entry;
    if (stat(name.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode))
        return false;
    if (file_.open(name, std::ios_base::in | std::ios_base::binary) == nullptr)
        return false;
    using Traits = std::filebuf::traits_type;
    // The next byte, or -1 at the end of the file.
    auto next = [this]()
    {
        const Traits::int_type byte = file_.sbumpc();
        return Traits::eq_int_type(byte, Traits::eof()) ? -1 : static_cast<int>(byte);
    };
    bool utf8Mark = false;
    const int first = next();
    if (first == 0xEF)
    {
        const int second = next();
        const int third = next();
        // After a lone 0xEF that is not a full mark, the seek below rewinds to byte 0 and the
        // caller's encoding stays.
        utf8Mark = second == 0xBB && third == 0xBF;
        if (utf8Mark)
            encoding = Utf8;
    }
    else if (first == 0xFF || first == 0xFE)
    {
        const int second = next();
        const bool littleEndianMark = first == 0xFF && second == 0xFE;
        const bool bigEndianMark = first == 0xFE && second == 0xFF;
        if (littleEndianMark || bigEndianMark)
        {
            // The text starts right after the mark.
            encoding = littleEndianMark ? Utf16LE : Utf16BE;
            encoding_ = encoding;
            filter_ = std::make_unique<MbFilter>(&file_, encoding);
            rdbuf(filter_.get());
            return true;
        }
    }
    encoding_ = encoding;
    // Without a mark the text starts at the file's first byte; after a UTF-8 mark behind it.
    const std::streamoff textStart = utf8Mark ? 3 : 0;
    // Rewinds over the bytes sniffed above; a failed seek fails the open.
    if (file_.pubseekpos(textStart, std::ios_base::in) == std::streampos(std::streamoff(-1)))
        return false;
    // An unmarked file the caller names UTF-16 is also decoded through MbFilter.
    if (IsUtf16(encoding))
    {
        filter_ = std::make_unique<MbFilter>(&file_, encoding);
        rdbuf(filter_.get());
    }
    else
    {
        textFilter_ = std::make_unique<GeCrLfFilter>(&file_);
        rdbuf(textFilter_.get());
    }
    return true;
}

void InFileStream::close()
{
    // rdbuf is pointed back at file_ first, so the stream never holds a freed filter.
    rdbuf(&file_);
    filter_.reset();
    textFilter_.reset();
    if (file_.is_open())
        file_.close();
}

} // namespace GeUnicode

#include "runtime/GeOutFileStream.h"

namespace GeUnicode
{

OutFileStream::OutFileStream(const GePath& path, Encoding encoding, bool writeMark)
    : std::ostream(nullptr), replacer_(path.Native().string())
{
    rdbuf(&file_);
    if (!replacer_.Create() || file_.open(replacer_.TempName(), std::ios_base::out | std::ios_base::trunc |
                                                                    std::ios_base::binary) == nullptr)
    {
        replacer_.Discard();
        setstate(std::ios_base::failbit);
        return;
    }
    if (IsUtf16(encoding))
    {
        filter_ = std::make_unique<MbFilter>(&file_, encoding);
        rdbuf(filter_.get());
    }
    if (writeMark && !IsSingleByte(encoding))
    {
        // Through the filter the UTF-8 mark becomes the UTF-16 mark of the file's byte order.
        static const char kMark[] = "\xEF\xBB\xBF";
        if (rdbuf()->sputn(kMark, 3) != 3)
            setstate(std::ios_base::badbit);
    }
}

OutFileStream::~OutFileStream()
{
    close();
}

void OutFileStream::close()
{
    if (!file_.is_open())
        return;
    bool written = !bad() && !fail();
    if (filter_)
    {
        filter_->pubsync();
        // Bytes that never formed a character would be lost: the file is not complete.
        if (filter_->HasUndecodedOutput())
            written = false;
    }
    rdbuf(&file_);
    filter_.reset();
    if (file_.close() == nullptr)
        written = false;
    if (written && replacer_.Commit())
        return;
    replacer_.Discard();
    setstate(std::ios_base::failbit);
}

} // namespace GeUnicode

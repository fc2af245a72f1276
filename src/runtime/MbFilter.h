#pragma once
// A narrow stream buffer that shows UTF-16 file contents as UTF-8 text. It reads or writes
// 16-bit units in the encoding's byte order on an underlying byte buffer that it does not
// own; one filter serves one direction. Carriage returns are dropped on reading; lines are
// written with "\n" alone.
//
// Stream positions on the reading side are 8 x (file offset of the character's first unit)
// + (index of the byte within the character's UTF-8 form), so that seekpos returns to the
// same byte of the text for characters of every length.
#include "runtime/GeUnicode.h"

#include <cstdint>
#include <streambuf>

class MbFilter : public std::streambuf
{
public:
    MbFilter(std::streambuf* underlying, GeUnicode::Encoding encoding);
    ~MbFilter() override;

    // True when written bytes remain that do not form a complete UTF-8 sequence.
    bool HasUndecodedOutput() const { return pbase() != nullptr && pptr() > pbase(); }

protected:
    int_type overflow(int_type ch) override;
    int_type pbackfail(int_type ch) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    int sync() override;

private:
    static constexpr int kBufferSize = 100;
    static constexpr int kPositionScale = 8;

    bool ReadUnit(uint16_t& unit, int64_t& offset);
    bool WriteUnit(uint16_t unit);
    bool WriteCodePoint(uint32_t codePoint);

    std::streambuf* underlying_;
    GeUnicode::Encoding encoding_;
    char buffer_[kBufferSize];
    int64_t charOffset_[kBufferSize];
    uint8_t byteIndex_[kBufferSize];
    int64_t fileOffset_;
    bool pendingValid_ = false;
    uint16_t pendingUnit_ = 0;
    int64_t pendingOffset_ = 0;
    bool ended_ = false;
};

#pragma once
// A narrow input stream buffer that reads text files written with carriage return and line
// feed line ends: each carriage return that comes right before a line feed is dropped, every
// other byte passes unchanged. Stream positions are file offsets, so that a position told
// returns the reader to the same byte.
#include <cstdint>
#include <streambuf>

class GeCrLfFilter : public std::streambuf
{
public:
    explicit GeCrLfFilter(std::streambuf* underlying);
    ~GeCrLfFilter() override;

protected:
    int_type underflow() override;
    int_type pbackfail(int_type ch) override;
    std::streamsize showmanyc() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    static constexpr int kBufferSize = 256;

    std::streambuf* underlying_;
    char buffer_[kBufferSize];
    int64_t offsets_[kBufferSize];
    int64_t fileOffset_;
};

#include "trace/mtb/TdMtbPacketWalk.h"

#include <vector>

namespace
{

uint32_t LittleEndianWord(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

class RangeFiller
{
public:
    RangeFiller(TdMtbCodeView& code, TdMtbWalkSink& sink) : code_(code), sink_(sink) {}

    // False once the buffer has run out of code to walk: nothing more is listed.
    bool Open() const { return !exhausted_; }

    // An inclusive range ends with the first address at or beyond `to` (the branch source); an
    // exclusive one lists only addresses below it.
    void Fill(uint32_t from, uint32_t to, bool exclusive)
    {
        if (exhausted_ || (exclusive && from >= to))
            return;
        const uint32_t length = to > from ? to - from : 0;
        if (length > kMtbMaxRangeBytes)
        {
            sink_.BadRange(from, to);
            return;
        }
        if (length > kMtbMaxWalkBytes - walked_)
        {
            exhausted_ = true;
            sink_.BadRange(from, to);
            return;
        }
        walked_ += length;
        addresses_.clear();
        uint64_t at = from;
        while (true)
        {
            if (exclusive && at >= to)
                break;
            addresses_.push_back(static_cast<uint32_t>(at));
            if (!exclusive && at >= to)
                break;
            at += SizeAt(static_cast<uint32_t>(at));
            // The range is bounded above, so only a wrap past the top of memory can end here.
            if (at > 0xFFFFFFFFu)
                break;
        }
        if (!addresses_.empty())
            sink_.Instructions(addresses_);
    }

private:
    uint32_t SizeAt(uint32_t address)
    {
        uint16_t halfword = 0;
        return code_.ReadHalfword(address, halfword) ? TdThumbInstructionSize(halfword) : 2;
    }

    TdMtbCodeView& code_;
    TdMtbWalkSink& sink_;
    std::vector<uint32_t> addresses_;
    // Bytes of code the ranges so far spanned.
    uint32_t walked_ = 0;
    bool exhausted_ = false;
};

} // namespace

void TdMtbWalk(std::span<const uint8_t> bytes, std::optional<uint32_t> stopPc, TdMtbCodeView& code,
               TdMtbWalkSink& sink)
{
    constexpr size_t kPacketBytes = 8;
    if (bytes.empty() || bytes.size() % kPacketBytes != 0)
        return;
    RangeFiller filler(code, sink);
    uint32_t previous = LittleEndianWord(bytes.data()) & ~1u;
    for (size_t offset = 0; offset < bytes.size() && filler.Open(); offset += kPacketBytes)
    {
        const uint32_t sourceWord = LittleEndianWord(bytes.data() + offset);
        const uint32_t destinationWord = LittleEndianWord(bytes.data() + offset + 4);
        const bool exception = (sourceWord & 1u) != 0;
        uint32_t source = sourceWord & ~1u;
        const uint32_t destination = destinationWord & ~1u;
        if (exception && source != destination && !TdMtbIsExcReturn(source))
        {
            // The core left the code at `source` for an exception: the handler it went to is
            // one this trace knows from now on.
            if (const uint32_t number = code.VectorNumberOf(destination))
                sink.ExceptionEntry(destination, number);
            else
                source = destination;
        }
        if (TdMtbIsExcReturn(destination))
            sink.ExceptionReturn(source);
        filler.Fill(previous, source, exception);
        previous = destination;
    }
    if (stopPc)
        filler.Fill(previous, *stopPc, true);
}

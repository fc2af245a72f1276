#pragma once
// A packed time stamp: bits 0-57 a tick count, bits 58-62 the index of the clock whose ticks it
// counts (31: no clock, an invalid stamp), bit 63 a flag stored inverted. Passed by value and
// stored in large arrays, so same-clock work stays on the packed word.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Dbu::Trace
{

class Timepiece;

class Timestamp
{
public:
    static constexpr uint64_t countMask = (uint64_t{1} << 58) - 1;
    static constexpr uint64_t sourceMask = 0x7C00000000000000ULL;
    static constexpr uint64_t topBit = uint64_t{1} << 63;
    static constexpr int noClock = 31;

    Timestamp() : word(uint64_t{noClock} << 58) {}
    // Uses the low 5 bits of the index and the low 26 bits of the high count bits.
    Timestamp(int clockIndex, uint32_t countLow, uint32_t countHigh)
        : word((uint64_t(clockIndex & 31) << 58) | (uint64_t(countHigh & 0x3FFFFFF) << 32) | countLow)
    {
    }
    // A stamp of clock 0.
    Timestamp(uint32_t countLow, uint32_t countHigh) : Timestamp(0, countLow, countHigh) {}
    static Timestamp FromWord(uint64_t word);
    static Timestamp OfCount(int clockIndex, uint64_t count);

    uint64_t Word() const { return word; }
    uint64_t Count() const { return word & countMask; }
    int Source() const { return int((word >> 58) & 31); }
    uint64_t SourceBits() const { return word & sourceMask; }
    bool IsValid() const { return Source() != noClock; }
    // Valid and of a registered clock: only such stamps convert, compare across clocks and
    // describe themselves.
    bool IsConvertible() const;

    void SetInvalid() { word = uint64_t{noClock} << 58; }
    void ResetCount() { word &= sourceMask; }
    void SetMaxCount() { word = (word & sourceMask) | countMask; }
    bool TopBitClear() const { return (word & topBit) == 0; }
    void SetTopBit(bool value) { word = value ? (word & ~topBit) : (word | topBit); }

    Timestamp operator++(int);
    Timestamp operator+(Timestamp other) const { return WithCount(Count() + other.Count()); }
    Timestamp operator-(Timestamp other) const { return WithCount(Count() - other.Count()); }
    Timestamp& operator+=(Timestamp other) { return *this = *this + other; }

    Timestamp Normalized() const { return IsValid() ? *this : Timestamp(); }
    // Writes the count and answers the clock index.
    int Split(uint64_t& count) const;

    bool operator<(Timestamp other) const;
    bool operator==(Timestamp other) const;
    bool operator<=(Timestamp other) const;

    // Conversions need a convertible stamp; they throw std::invalid_argument otherwise.
    uint64_t ToPicoseconds() const;
    uint64_t ToNanoseconds() const;
    double ToSeconds() const;
    // An invalid stamp when the index names no registered clock.
    static Timestamp FromNanoseconds(int clockIndex, uint64_t nanoseconds);
    // Re-expresses the stamp in another clock; it becomes invalid when either clock is not
    // registered.
    void ConvertTo(int clockIndex);
    // Null when the stamp's clock is not registered.
    Timepiece* GetTimepiece() const;

    // The stamp's text by display mode (0 ticks, 1 and 2 elapsed time, 3 seconds,
    // 4 milliseconds, 5 microseconds); "-" for an invalid stamp.
    std::string ToString(int mode, int precision) const;
    // The frequency of the stamp's clock in force at the stamp, e.g. "72 MHz".
    std::string FrequencyText() const;
    // The clock's name followed by its frequency in parentheses.
    std::string ClockDescription() const;

private:
    struct RawWord
    {
    };
    Timestamp(uint64_t word, RawWord) : word(word) {}
    Timestamp WithCount(uint64_t count) const
    {
        return Timestamp((word & ~countMask) | (count & countMask), RawWord{});
    }
    bool SameClock(Timestamp other) const { return SourceBits() == other.SourceBits(); }

    uint64_t word;
};

std::ostream& operator<<(std::ostream& stream, Timestamp stamp);
std::wostream& operator<<(std::wostream& stream, Timestamp stamp);

} // namespace Dbu::Trace

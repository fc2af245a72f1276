#pragma once
// The hexadecimal text of a 64-bit number with width, sign and case options.
#include <cstdint>
#include <iosfwd>

class GeNumFormat
{
public:
    enum Option : unsigned
    {
        Signed = 1,     // read as signed: a negative value is a minus sign and its magnitude
        ZeroFilled = 2, // digits padded with zeros to the stream's field width
        UpperCase = 4,
    };

    explicit GeNumFormat(uint64_t value = 0, unsigned options = 0, int byteCount = 0)
        : value(value), options(options & 7), byteCount(byteCount)
    {
    }

    // Leaves the stream's flags, precision and fill as they were.
    static void Print(std::ostream& stream, const GeNumFormat& number);

    uint64_t value;
    unsigned options : 3;
    int byteCount : 30; // 0: no fixed width; else the field holds 2 digits per byte and "0x"
};

std::ostream& operator<<(std::ostream& stream, const GeNumFormat& number);

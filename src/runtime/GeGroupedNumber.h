#pragma once
// The decimal text of a 64-bit number with its digits grouped by three: "1 234 567".
#include <cstdint>
#include <iosfwd>
#include <string>

class GeGroupedNumber
{
public:
    explicit GeGroupedNumber(uint64_t value, bool isSigned = false) : value(value), isSigned(isSigned) {}

    static void Print(std::ostream& stream, const GeGroupedNumber& number);
    std::string Text() const;

    uint64_t value;
    bool isSigned;
};

std::ostream& operator<<(std::ostream& stream, const GeGroupedNumber& number);

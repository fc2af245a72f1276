/*
 * Small helpers that turn numbers into text. Grouped forms go through GeGroupedNumber, hex through
 * GeNumFormat and decimal through a string stream; there is also a signed writer and a byte
 * reverser.
 */
#include "runtime/GeNumberText.h"

#include "runtime/GeGroupedNumber.h"
#include "runtime/GeNumFormat.h"

#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>

std::string UInt64ToGroupedText(uint64_t value)
{
    return GeGroupedNumber(value, false).Text();
}

std::string Int64ToGroupedText(int64_t value)
{
    // The cast keeps the bit pattern; only the second argument differs from UInt64ToGroupedText.
    return GeGroupedNumber(static_cast<uint64_t>(value), true).Text();
}

std::string UInt64ToHexText(uint64_t value)
{
    std::ostringstream stream;
    stream << GeNumFormat(value);
    return stream.str();
}

std::string IntToString(int value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

std::string ULongToString(unsigned long value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

void WriteSigned64(std::ostream& stream, int64_t value)
{
    if (value >= 0)
        stream << '+';
    stream << value;
}

void ReverseBytes(const void* source, void* destination, int length)
{
    constexpr int bufferSize = 16;
    if (length <= 0)
        return;
    if (length > bufferSize)
        throw std::invalid_argument("ReverseBytes reverses at most 16 bytes");
    unsigned char buffer[bufferSize];
    // Copying into a buffer first lets source and destination overlap. Reversing the 3 bytes AB CD
    // EF gives EF CD AB, even in place.
    std::memcpy(buffer, source, size_t(length));
    auto* target = static_cast<unsigned char*>(destination);
    for (int index = 0; index < length; ++index)
        target[index] = buffer[length - 1 - index];
}

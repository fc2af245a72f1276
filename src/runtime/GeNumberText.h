#pragma once
// Small number texts shared across the driver.
#include <cstdint>
#include <iosfwd>
#include <string>

std::string UInt64ToGroupedText(uint64_t value);
std::string Int64ToGroupedText(int64_t value);
// "0x" and lower-case hexadecimal digits.
std::string UInt64ToHexText(uint64_t value);
std::string IntToString(int value);
std::string ULongToString(unsigned long value);
// "+" before a value that is not negative, then the value in the stream's format.
void WriteSigned64(std::ostream& stream, int64_t value);
// Copies `length` bytes (at most 16) in reverse order; source and destination may be the same.
// A length of 0 or less copies nothing; a length above 16 throws std::invalid_argument.
void ReverseBytes(const void* source, void* destination, int length);

#pragma once
// A value as the driver's messages show an address: "0x" and at least eight hexadecimal digits.
#include <cstdint>
#include <cstdio>
#include <string>

namespace TdHexText
{

inline std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace TdHexText

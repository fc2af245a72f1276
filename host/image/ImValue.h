#pragma once
// A value of the model: a type and either a place in the target (zone and address: the bytes
// are read when needed) or bytes of its own (an immediate, little-endian as on the target).
#include "abi/DkLocation.h"
#include "image/ImTypeTable.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct ImValue
{
    ImTypeId type = 0;
    bool hasLocation = false;
    DkLocation location{};
    std::vector<uint8_t> bytes; // the contents of an immediate
    // A string the kernel holds as such (a macro function's text argument or result): it has
    // no type, no place and no bytes, and prints as its text in double quotes.
    bool isText = false;
    std::string text;
    // The compiler kept the value nowhere at this point of the program: it has a type but no
    // place and no bytes, and prints as "<optimized out>".
    bool optimizedOut = false;
    // An immediate put together from pieces of which the compiler kept only some: one flag per
    // byte, 1 where the byte is missing. Empty when every byte is there.
    std::vector<uint8_t> missing;

    static ImValue OptimizedOut(ImTypeId type)
    {
        ImValue value;
        value.type = type;
        value.optimizedOut = true;
        return value;
    }

    // Whether any part of the value is missing.
    bool IsPartlyOptimizedOut() const
    {
        if (optimizedOut)
            return true;
        for (uint8_t gone : missing)
        {
            if (gone != 0)
                return true;
        }
        return false;
    }

    static ImValue Text(std::string value)
    {
        ImValue made;
        made.isText = true;
        made.text = std::move(value);
        return made;
    }

    static ImValue AtLocation(ImTypeId type, DkZoneId zone, uint64_t address)
    {
        ImValue value;
        value.type = type;
        value.hasLocation = true;
        value.location.zone = zone;
        value.location.address = address;
        return value;
    }

    static ImValue Immediate(ImTypeId type, const void* data, size_t size)
    {
        ImValue value;
        value.type = type;
        const auto* begin = static_cast<const uint8_t*>(data);
        value.bytes.assign(begin, begin + size);
        return value;
    }

    // The low `size` bytes of an integer, as the target lays them out.
    static ImValue FromInteger(ImTypeId type, uint64_t bits, size_t size)
    {
        ImValue value;
        value.type = type;
        value.bytes.resize(size);
        for (size_t i = 0; i < size && i < 8; ++i)
            value.bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        return value;
    }
};

// The value of a bit-field from the bytes of the structure that holds it; false when the
// bytes do not reach the field.
inline bool ImExtractBitField(const uint8_t* bytes, size_t size, uint32_t bitOffset, uint32_t bitSize,
                              bool isSigned, uint64_t& out)
{
    if (bitSize == 0 || bitSize > 64 || (size_t{bitOffset} + bitSize + 7) / 8 > size)
        return false;
    uint64_t value = 0;
    for (uint32_t bit = 0; bit < bitSize; ++bit)
    {
        uint32_t at = bitOffset + bit;
        if (((bytes[at / 8] >> (at % 8)) & 1) != 0)
            value |= uint64_t{1} << bit;
    }
    if (isSigned && bitSize < 64 && ((value >> (bitSize - 1)) & 1) != 0)
        value |= ~((uint64_t{1} << bitSize) - 1);
    out = value;
    return true;
}

// How a value reads as text. Natural is the type's own form; the others show an integer (or a
// floating value's bits) in one radix.
enum class ImFormat
{
    Natural = 0,
    Hex = 1,
    Decimal = 2,
    Octal = 3,
    Binary = 4,
    Char = 5,
    Unsigned = 6,
};

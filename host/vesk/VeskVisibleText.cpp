/*
 * Walks the text one UTF-8 sequence at a time. A sequence whose code point lies outside every
 * unseen range is copied byte for byte, and one inside a range becomes a short escape. A byte that
 * starts no valid sequence becomes \xNN, and the walk moves on by that one byte. VeskVisibleLines
 * runs the same walk on each line and puts the line feeds back between the lines.
 */
#include "vesk/VeskVisibleText.h"

#include <cstdint>
#include <cstdio>

namespace
{

// Code points that print nothing a reader can tell apart from a blank or from nothing at all.
struct UnseenRange
{
    uint32_t first;
    uint32_t last;
};

// Inclusive ranges, searched in turn by Unseen; a code point is escaped when any range holds it.
constexpr UnseenRange kUnseen[] = {
    {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},
    {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180E, 0x180E},   {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool Unseen(uint32_t code)
{
    for (const UnseenRange& range : kUnseen)
        if (code >= range.first && code <= range.last)
            return true;
    return false;
}

// The length of the UTF-8 sequence at `at` and its code point; 0 when the bytes there are none
// (a stray continuation byte, a sequence cut short, an overlong form, a surrogate, past U+10FFFF).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& code)
{
    const auto byte = [&text](size_t index) { return static_cast<uint8_t>(text[index]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    uint32_t least = 0;
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    // Example: the bytes C3 A9 give length 2 and code 0x03 from the lead, then 0x03 << 6 | 0x29 =
    // 0xE9, which is at least 0x80 and so is kept.
    if ((lead & 0xE0) == 0xC0)
        length = 2, code = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, code = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, code = lead & 0x07, least = 0x10000;
    else
        return 0;
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // The least value for each length rejects overlong forms: C0 80 decodes to 0, which is below
    // 0x80, so each of its two bytes is escaped on its own.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string Escape(const char* form, uint32_t value)
{
    char text[16];
    // The longest form, \U and eight digits, needs 11 bytes with its terminator, which fits in the
    // 16 of the buffer.
    std::snprintf(text, sizeof text, form, static_cast<unsigned>(value));
    return text;
}

} // namespace

std::string VeskVisibleText(const std::string& text)
{
    std::string visible;
    visible.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        uint32_t code = 0;
        const size_t length = DecodeUtf8(text, at, code);
        if (length == 0)
        {
            visible += Escape("\\x%02X", static_cast<uint8_t>(text[at]));
            ++at;
            continue;
        }
        if (!Unseen(code))
            visible.append(text, at, length);
        else if (code == '\t')
            visible += "\\t";
        else if (code == '\n')
            visible += "\\n";
        else if (code == '\r')
            visible += "\\r";
        else if (code < 0x80)
            visible += Escape("\\x%02X", code);
        else
            visible += Escape(code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
        at += length;
    }
    return visible;
}

std::string VeskVisibleLines(const std::string& text)
{
    std::string visible;
    for (size_t at = 0;;)
    {
        // With no further line feed, end is npos and substr takes the rest, so text that ends in a
        // line feed gives an empty last line: "a\n" comes back as "a\n".
        const size_t end = text.find('\n', at);
        visible += VeskVisibleText(text.substr(at, end - at));
        if (end == std::string::npos)
            return visible;
        visible += '\n';
        at = end + 1;
    }
}

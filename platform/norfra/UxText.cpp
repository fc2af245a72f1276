/*
 * Converts between UTF-8 narrow strings and wide strings that hold one value per wchar_t, with
 * both directions written out by hand. The decoder checks the lead byte, each continuation byte
 * and the decoded value. On any failure it emits U+FFFD and resumes one byte later. The encoder
 * writes 1 to 4 bytes per value and writes '?' for surrogates and out-of-range values. Null
 * pointers give empty strings.
 */
#include "norfra/UxText.h"

#include <cstdint>

namespace
{

constexpr wchar_t kReplacement = 0xFFFD;

// Length of the sequence a lead byte opens, or 0 for a byte that cannot lead one.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are excluded because they can only start over-long two-byte forms, and 0xF5
    // and above would exceed U+10FFFF; continuation bytes 0x80..0xBF also fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::wstring UxM2U(const std::string& narrow)
{
    std::wstring wide;
    wide.reserve(narrow.size());
    size_t pos = 0;
    while (pos < narrow.size())
    {
        const auto lead = static_cast<unsigned char>(narrow[pos]);
        const int length = SequenceLength(lead);
        if (length == 1)
        {
            wide.push_back(static_cast<wchar_t>(lead));
            ++pos;
            continue;
        }
        // A sequence cut off at the end yields one U+FFFD for its lead and one for each
        // continuation byte that follows, because each of those bytes is then read as a lead.
        if (length == 0 || pos + length > narrow.size())
        {
            wide.push_back(kReplacement);
            ++pos;
            continue;
        }
        // 0x7F >> length keeps exactly the lead's payload bits: length 2 keeps 0x1F of 110xxxxx,
        // and length 3 keeps 0x0F of 1110xxxx.
        uint32_t codePoint = lead & (0x7F >> length);
        bool valid = true;
        for (int i = 1; i < length; ++i)
        {
            const auto next = static_cast<unsigned char>(narrow[pos + i]);
            if ((next & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Over-long forms, surrogates and values past U+10FFFF are not valid UTF-8.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // For example, E0 80 80 decodes to 0, below 0x800, and is rejected as over-long. ED A0 80
        // decodes to 0xD800, a surrogate, and F4 90 80 80 decodes to 0x110000.
        if (valid && (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
                      (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
            valid = false;
        if (!valid)
        {
            wide.push_back(kReplacement);
            // Only the lead byte is consumed, so the bytes after a bad sequence are decoded again
            // on their own.
            ++pos;
            continue;
        }
        wide.push_back(static_cast<wchar_t>(codePoint));
        pos += length;
    }
    return wide;
}

std::wstring UxM2U(const char* narrow)
{
    return narrow ? UxM2U(std::string(narrow)) : std::wstring();
}

std::string UxU2M(const std::wstring& wide)
{
    std::string narrow;
    narrow.reserve(wide.size());
    for (const wchar_t ch : wide)
    {
        const auto codePoint = static_cast<uint32_t>(ch);
        if (codePoint < 0x80)
        {
            narrow.push_back(static_cast<char>(codePoint));
        }
        else if (codePoint < 0x800)
        {
            // For example, U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
            narrow.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
        else if (codePoint < 0x10000)
        {
            // A lone surrogate value has no UTF-8 form.
            if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            {
                narrow.push_back('?');
                continue;
            }
            narrow.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
        else if (codePoint <= 0x10FFFF)
        {
            narrow.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
        else
        {
            narrow.push_back('?');
        }
    }
    return narrow;
}

std::string UxU2M(const wchar_t* wide)
{
    return wide ? UxU2M(std::wstring(wide)) : std::string();
}

/*
 * Converts between UTF-8 and wide text that holds one code point per wchar_t. Decoding checks the
 * lead byte, the continuation bytes, the shortest form and the scalar range, while encoding writes
 * one to four bytes per value through AppendScalar. The strict functions build into a local string
 * and swap it into the caller's only on success.
 */
#include "win/WinCodePage.h"

#include <cstdint>

namespace
{

bool IsScalarValue(uint32_t codePoint)
{
    // Scalar values leave out the surrogates U+D800 to U+DFFF and everything above U+10FFFF.
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

// Callers pass only scalar values, so the four-byte branch never sees more than 21 bits.
void AppendScalar(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out.push_back(static_cast<char>(codePoint));
    }
    else if (codePoint < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else if (codePoint < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

bool WinAnsiToWide(const char* text, size_t length, std::wstring& wide)
{
    // Indexed by sequence length, this is the smallest value each length may encode; E0 80 80
    // decodes to 0, which is below 0x800, so it is rejected as over-long.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::wstring result;
    result.reserve(length);
    size_t pos = 0;
    while (pos < length)
    {
        const auto lead = static_cast<unsigned char>(text[pos]);
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF leave sequence at 0: these are continuation
        // bytes, the over-long two-byte leads and leads past U+10FFFF.
        int sequence = 0;
        if (lead < 0x80)
            sequence = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            sequence = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            sequence = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            sequence = 4;
        if (sequence == 0 || pos + sequence > length)
            return false;
        // Keeps the lead's payload bits with mask 0x1F, 0x0F or 0x07 for two, three or four bytes;
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        uint32_t codePoint = sequence == 1 ? lead : (lead & (0x7F >> sequence));
        for (int i = 1; i < sequence; ++i)
        {
            const auto next = static_cast<unsigned char>(text[pos + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < kSmallest[sequence] || !IsScalarValue(codePoint))
            return false;
        result.push_back(static_cast<wchar_t>(codePoint));
        pos += sequence;
    }
    wide.swap(result);
    return true;
}

std::string WinWideToAnsi(const wchar_t* text, size_t length)
{
    std::string narrow;
    narrow.reserve(length);
    for (size_t i = 0; i < length; ++i)
    {
        // A negative value becomes one above U+10FFFF after this cast and is replaced with U+FFFD.
        const auto codePoint = static_cast<uint32_t>(text[i]); // NOLINT(bugprone-signed-char-misuse): wchar_t
        AppendScalar(narrow, IsScalarValue(codePoint) ? codePoint : 0xFFFD);
    }
    return narrow;
}

bool WinWideToAnsiStrict(const wchar_t* text, size_t length, std::string& narrow)
{
    std::string result;
    result.reserve(length);
    for (size_t i = 0; i < length; ++i)
    {
        const auto codePoint = static_cast<uint32_t>(text[i]); // NOLINT(bugprone-signed-char-misuse): wchar_t
        if (!IsScalarValue(codePoint))
            return false;
        AppendScalar(result, codePoint);
    }
    narrow.swap(result);
    return true;
}

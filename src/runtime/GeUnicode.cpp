/*
 * Converts text between UTF-8, UTF-16, wide strings, Latin-1 and the narrow encoding of a
 * process-wide conversion locale. UTF-8 is read one code point at a time by DecodeUtf8 and written
 * by EncodeUtf8 through AppendUtf8, and the UTF-8, UTF-16 and wide conversions all pass through
 * these helpers. A byte that cannot start a valid sequence becomes '@', and the next byte is tried
 * as a new start. Locale conversions use the wchar_t codecvt facet of a locale that is built on
 * first use from a stored name and rebuilt when the name is set. ANSI conversions hand the work to
 * the Win code-page helpers.
 */
#include "runtime/GeUnicode.h"

#include "win/WinCodePage.h"
#include "win/WinLocale.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <stdexcept>

namespace GeUnicode
{

namespace
{

// The largest Unicode code point: AppendUtf16 and AppendWide reject anything above it, and
// EncodeUtf8 writes no bytes for it.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// Pushed by Utf8ToWide and Utf8ToUtf16 in place of each byte that DecodeUtf8 rejects.
constexpr char kUndecodable = '@';
// Written by WideToNarrow and NarrowToWide in place of each character that the facet cannot
// convert.
constexpr char kUnconvertible = '?';

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

uint32_t CombineSurrogates(uint32_t high, uint32_t low)
{
    // Example: high 0xD83D and low 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Walks 16-bit units or code points and appends UTF-8: a high surrogate followed by a low
// one is one code point; every other unit, an unpaired surrogate too, stands for itself.
template <typename Units> std::string UnitsToUtf8(const Units& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Units are never char here: wchar_t or char16_t only.
        auto codePoint = static_cast<uint32_t>(text[i]); // NOLINT(bugprone-signed-char-misuse)
        // The i + 1 bound keeps a trailing high surrogate from reading past the end, so that unit
        // is encoded on its own.
        if (IsHighSurrogate(codePoint) && i + 1 < text.size() &&
            IsLowSurrogate(static_cast<uint32_t>(text[i + 1])))
        {
            codePoint = CombineSurrogates(codePoint, static_cast<uint32_t>(text[i + 1]));
            ++i;
        }
        // A zero unit appends nothing, because AppendUtf8 drops NUL. A wchar_t above 0x10FFFF also
        // appends nothing, because EncodeUtf8 writes no bytes for it.
        AppendUtf8(out, codePoint);
    }
    return out;
}

// The conversion locale: built from the stored name on first use, replaced when the name
// changes, freed when the library unloads.
struct ConversionLocale
{
    std::unique_ptr<std::locale> locale;
    std::string name;
};

ConversionLocale& TheConversionLocale()
{
    // A function-local static, created on the first call and kept until the program exits.
    static ConversionLocale record;
    return record;
}

void BuildConversionLocale(ConversionLocale& record)
{
    // The default name is stored, so StoredSystemLocaleName returns it afterwards.
    if (record.name.empty())
        record.name = DefaultLocaleName();
    // The locale is built before it is assigned, so if the constructor throws for an unknown name,
    // the previous locale object stays in place.
    auto built = std::make_unique<std::locale>(record.name.c_str());
    record.locale = std::move(built);
}

using WideCodecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

} // namespace

bool IsSingleByte(Encoding encoding)
{
    return encoding == SystemCodePage || encoding == Latin1;
}

bool IsUtf16(Encoding encoding)
{
    return encoding == Utf16LE || encoding == Utf16BE;
}

bool IsCodePageEncoding(Encoding encoding)
{
    // Reads the stored name, which is empty until the locale has been built or set, so
    // SystemCodePage counts as a code page before first use.
    return encoding == Latin1 || (encoding == SystemCodePage && TheConversionLocale().name != "C");
}

char* EncodeUtf8(char* out, uint32_t codePoint)
{
    // Example: 0xE9 is below 0x800, so it takes two bytes: 0xC0 + 3 = 0xC3, then 0x80 + 0x29 =
    // 0xA9. Values in the surrogate range are encoded with three bytes like any other value.
    if (codePoint < 0x80)
    {
        *out++ = static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        *out++ = static_cast<char>(0xC0 + (codePoint >> 6));
        *out++ = static_cast<char>(0x80 + (codePoint & 0x3F));
    }
    else if (codePoint <= 0xFFFF)
    {
        *out++ = static_cast<char>(0xE0 + (codePoint >> 12));
        *out++ = static_cast<char>(0x80 + ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 + (codePoint & 0x3F));
    }
    else if (codePoint <= kMaxCodePoint)
    {
        *out++ = static_cast<char>(0xF0 + (codePoint >> 18));
        *out++ = static_cast<char>(0x80 + ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 + ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 + (codePoint & 0x3F));
    }
    // Points one past the last byte written. It equals the starting pointer when codePoint is
    // above kMaxCodePoint.
    return out;
}

bool AppendUtf8(std::string& text, uint32_t codePoint)
{
    // Four bytes is the longest form that EncodeUtf8 writes.
    char bytes[4];
    const char* end = EncodeUtf8(bytes, codePoint);
    // The bytes are appended as a zero-terminated piece: a NUL code point appends nothing.
    if (end == bytes || bytes[0] == '\0')
        return false;
    text.append(bytes, static_cast<size_t>(end - bytes));
    return true;
}

bool DecodeUtf8(const char*& cursor, const char* end, uint32_t* codePoint)
{
    if (cursor >= end)
        return false;
    const char* next = cursor;
    const auto lead = static_cast<unsigned char>(*next++);
    if (lead < 0x80)
    {
        if (codePoint != nullptr)
            *codePoint = lead;
        cursor = next;
        return true;
    }
    // A continuation byte (0x80 to 0xBF) cannot start a sequence. The cursor stays where it was,
    // and the caller decides how to skip it.
    if (lead < 0xC0)
        return false;
    // Each set bit below the lead's top bit announces one more continuation byte; the mask
    // follows that bit as the value grows by six bits per byte. 64 bits hold the seven-byte
    // worst case without losing its high bits.
    uint64_t value = lead & 0x7F;
    uint64_t mask = 0x40;
    // Example: lead 0xC3 gives value 0x43. Its 0x40 bit is set, so the bit is cleared, leaving 3.
    // Continuation byte 0xA9 then makes (3 << 6) + 0x29 = 0xE9. The mask moves to 0x800, which is
    // clear in 0xE9, so the loop stops. Only byte shapes are checked: overlong forms decode to
    // their value.
    for (int step = 0; step < 6; ++step)
    {
        if ((value & mask) == 0)
            break;
        value &= ~mask;
        if (next >= end)
            return false;
        const auto byte = static_cast<unsigned char>(*next++);
        if ((byte & 0xC0) != 0x80)
            return false;
        value = (value << 6) + (byte & 0x3F);
        mask <<= 5;
    }
    if (codePoint != nullptr)
        *codePoint = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    // The cursor moves only on success, and then past every byte of the sequence.
    cursor = next;
    return true;
}

bool AppendUtf16(std::u16string& text, uint32_t codePoint)
{
    if (codePoint > kMaxCodePoint)
        return false;
    if (codePoint < 0x10000)
    {
        text.push_back(static_cast<char16_t>(codePoint));
        return true;
    }
    // Example: 0x1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
    text.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    return true;
}

bool AppendWide(std::wstring& text, uint32_t codePoint)
{
    if (codePoint > kMaxCodePoint)
        return false;
    // Values in the surrogate range are stored unchanged.
    text.push_back(static_cast<wchar_t>(codePoint));
    return true;
}

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    while (cursor < end)
    {
        uint32_t codePoint = 0;
        if (DecodeUtf8(cursor, end, &codePoint))
        {
            // DecodeUtf8 has already moved past the bytes of a code point above kMaxCodePoint, so
            // AppendWide drops that code point silently.
            AppendWide(out, codePoint);
        }
        else
        {
            out.push_back(static_cast<wchar_t>(kUndecodable));
            ++cursor;
        }
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text)
{
    return UnitsToUtf8(text);
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    while (cursor < end)
    {
        uint32_t codePoint = 0;
        if (DecodeUtf8(cursor, end, &codePoint))
        {
            AppendUtf16(out, codePoint);
        }
        else
        {
            out.push_back(static_cast<char16_t>(kUndecodable));
            ++cursor;
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    return UnitsToUtf8(text);
}

std::u16string WideToUtf16(const std::wstring& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const wchar_t ch : text)
        AppendUtf16(out, static_cast<uint32_t>(ch));
    return out;
}

std::wstring Utf16ToWide(const std::u16string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        uint32_t codePoint = text[i];
        if (IsHighSurrogate(codePoint) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        {
            codePoint = CombineSurrogates(codePoint, text[i + 1]);
            ++i;
        }
        // Unpaired surrogates are copied as they are.
        out.push_back(static_cast<wchar_t>(codePoint));
    }
    return out;
}

std::string Utf8ToLatin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    while (cursor < end)
    {
        uint32_t codePoint = 0;
        // Keeps only the low eight bits, so 0x20AC becomes 0xAC. Undecodable bytes are dropped
        // without any marker.
        if (DecodeUtf8(cursor, end, &codePoint))
            out.push_back(static_cast<char>(codePoint & 0xFF));
        else
            ++cursor;
    }
    return out;
}

std::string Latin1ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char byte : text)
        AppendUtf8(out, static_cast<unsigned char>(byte));
    return out;
}

bool IsValidUtf8(const std::string& text)
{
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    while (cursor < end)
    {
        // A null output pointer makes DecodeUtf8 check only that the bytes are well formed.
        if (!DecodeUtf8(cursor, end, nullptr))
            return false;
    }
    return true;
}

std::string DefaultLocaleName()
{
    char language[256];
    char country[256];
    char codePage[256];
    // The result has the form language_country.encoding. The encoding falls back to UTF-8 when
    // there is no ANSI code page, and the whole name falls back to "C." plus the encoding when
    // either the language or the country is missing.
    const bool hasCodePage =
        WinGetSystemDefaultLocaleInfo(WinLocaleInfo::AnsiCodePage, codePage, sizeof codePage) > 0;
    const std::string encoding = hasCodePage ? codePage : "UTF-8";
    if (WinGetSystemDefaultLocaleInfo(WinLocaleInfo::EnglishLanguageName, language, sizeof language) == 0 ||
        WinGetSystemDefaultLocaleInfo(WinLocaleInfo::AbbreviatedCountryName, country, sizeof country) == 0)
        return "C." + encoding;
    return std::string(language) + "_" + country + "." + encoding;
}

const std::locale& SystemLocale()
{
    ConversionLocale& record = TheConversionLocale();
    if (!record.locale)
        BuildConversionLocale(record);
    return *record.locale;
}

void SetSystemLocaleName(const std::string& name)
{
    ConversionLocale& record = TheConversionLocale();
    record.name = name;
    BuildConversionLocale(record);
}

std::string StoredSystemLocaleName()
{
    return TheConversionLocale().name;
}

std::string SystemLocaleName()
{
    // Returns the name that std::locale reports, which may differ from the stored name.
    return SystemLocale().name();
}

std::string WideToNarrow(const std::wstring& text, const std::locale& locale)
{
    if (text.empty())
        return std::string();
    const auto& facet = std::use_facet<WideCodecvt>(locale);
    // Sizes the output at max_length bytes per wide character, with at least one byte each. For
    // example, 3 characters with max_length 4 reserve 12 bytes, and the unused tail is trimmed at
    // the end.
    const int maxBytes = std::max(facet.max_length(), 1);
    std::string out(text.size() * static_cast<size_t>(maxBytes), '\0');
    const wchar_t* from = text.data();
    const wchar_t* fromEnd = from + text.size();
    char* to = out.data();
    char* toEnd = to + out.size();
    while (from < fromEnd)
    {
        // Each pass starts with a fresh state, so conversion resumes cleanly after a skipped
        // character.
        std::mbstate_t state{};
        const wchar_t* fromNext = from;
        char* toNext = to;
        facet.out(state, from, fromEnd, fromNext, to, toEnd, toNext);
        from = fromNext;
        to = toNext;
        // Stops when all input is consumed or the output is full. Otherwise the facet stopped at a
        // character it cannot convert, which becomes '?' and is skipped.
        if (from >= fromEnd || to >= toEnd)
            break;
        *to++ = kUnconvertible;
        ++from;
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

std::wstring NarrowToWide(const std::string& text, const std::locale& locale)
{
    if (text.empty())
        return std::wstring();
    const auto& facet = std::use_facet<WideCodecvt>(locale);
    // The output is sized at one wide character per input byte.
    std::wstring out(text.size(), L'\0');
    const char* from = text.data();
    const char* fromEnd = from + text.size();
    wchar_t* to = out.data();
    wchar_t* toEnd = to + out.size();
    while (from < fromEnd)
    {
        std::mbstate_t state{};
        const char* fromNext = from;
        wchar_t* toNext = to;
        facet.in(state, from, fromEnd, fromNext, to, toEnd, toNext);
        if (fromNext == fromEnd && std::mbsinit(&state) == 0)
        {
            // The facet swallowed an incomplete last character into its state: only the
            // bytes of the characters it produced count as converted.
            std::mbstate_t fresh{};
            // length() counts the bytes that make up the characters actually produced, so the
            // bytes of an incomplete tail stay unconsumed and are handled by the replacement
            // below.
            fromNext = from + facet.length(fresh, from, fromEnd, static_cast<size_t>(toNext - to));
        }
        from = fromNext;
        to = toNext;
        // Some facets answer ok while stopping before an incomplete last character.
        if (from >= fromEnd || to >= toEnd)
            break;
        *to++ = static_cast<wchar_t>(kUnconvertible);
        ++from;
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

std::string WideToSystem(const std::wstring& text)
{
    return WideToNarrow(text, SystemLocale());
}

std::wstring SystemToWide(const std::string& text)
{
    return NarrowToWide(text, SystemLocale());
}

std::string Utf8ToSystem(const std::string& text)
{
    // Goes through wide text: bad UTF-8 bytes become '@', and characters the locale cannot
    // represent become '?'.
    return WideToSystem(Utf8ToWide(text));
}

std::string SystemToUtf8(const std::string& text)
{
    return WideToUtf8(SystemToWide(text));
}

std::wstring AnsiToWide(const std::string& text)
{
    std::wstring out;
    AnsiToWide(text, out);
    return out;
}

void AnsiToWide(const std::string& text, std::wstring& out)
{
    out.clear();
    if (text.empty())
        return;
    std::wstring converted;
    // When the Win conversion fails, out stays empty.
    if (WinAnsiToWide(text.data(), text.size(), converted))
        out.swap(converted);
}

std::wstring AnsiToWide(const char* text, size_t length)
{
    // Copies exactly length bytes, including any embedded NULs.
    return text == nullptr ? std::wstring() : AnsiToWide(std::string(text, length));
}

std::string WideToAnsi(const std::wstring& text)
{
    std::string out;
    WideToAnsi(text, out);
    return out;
}

void WideToAnsi(const std::wstring& text, std::string& out)
{
    out.clear();
    if (text.empty())
        return;
    out = WinWideToAnsi(text.data(), text.size());
    // Removes one trailing NUL, which the conversion may include in its result.
    if (!out.empty() && out.back() == '\0')
        out.pop_back();
}

std::string WideToAnsi(const wchar_t* text, size_t length)
{
    return text == nullptr ? std::string() : WideToAnsi(std::wstring(text, length));
}

void DumpWString(std::wstring text)
{
    std::printf("--- wstring --- \n");
    for (size_t i = 0; i < text.size(); ++i)
        std::printf("char[%d] = %04X\n", static_cast<int>(i), static_cast<unsigned>(text[i]));
    std::printf("\n");
}

void DumpString(std::string text)
{
    std::printf("--- string ---\n");
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The byte goes out as a signed value, so bytes from 0x80 print sign-extended.
        const int byte = static_cast<signed char>(text[i]); // NOLINT(bugprone-signed-char-misuse)
        std::printf("char[%d] = %c (%04X)\n", static_cast<int>(i), byte, static_cast<unsigned>(byte));
    }
    std::printf("\n");
}

} // namespace GeUnicode

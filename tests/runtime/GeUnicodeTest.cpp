/*
 * Checks GeUnicode's conversions between UTF-8, wide strings, UTF-16, Latin-1 and the system
 * locale's encoding, and also its single code point encoder, decoder and appender and its encoding
 * predicates. Most cases are tables of input and expected output. They pin down what each function
 * does with bytes it cannot decode, which differs from one function to the next: each such byte is
 * marked with '@', skipped, replaced, or makes the whole result empty. The locale cases change the
 * environment and the stored system locale through scoped guard objects.
 */
#include "runtime/GeUnicode.h"

#include "ProcessStateGuards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using namespace GeUnicode;

namespace
{

// One row of the decoding table: the same bytes must give wide from Utf8ToWide and units from
// Utf8ToUtf16.
struct Utf8ToWideCase
{
    std::string bytes;
    std::wstring wide;
    std::u16string units;
};

} // namespace

TEST(GeUnicode, Utf8ToWideDecodesAndMarksUndecodableBytes)
{
    // Each byte that cannot start or finish a sequence becomes one '@' in both outputs, so the
    // truncated three-byte row gives two marks. The five-byte row instead yields nothing for all
    // five bytes and keeps only the trailing z.
    const Utf8ToWideCase cases[] = {
        {"\x41\xFF\x42", L"A@B", u"A@B"},
        {"\xC3\xA9", L"\u00E9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600)),
         std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
        {std::string("\xC0\x80", 2), std::wstring(1, L'\0'), std::u16string(1, u'\0')},
        {"\xE2\x82", L"@@", u"@@"}, // truncated at the end
        {"\x80x", L"@x", u"@x"},    // a continuation byte cannot lead
        {"\xC3(", L"@(", u"@("},    // lead without its continuation
        {"\xED\xA0\x80", std::wstring(1, wchar_t(0xD800)), std::u16string(1, char16_t(0xD800))},
        {"\xF8\x88\x80\x80\x80z", L"z", u"z"}, // five-byte form beyond U+10FFFF is dropped
        {"", L"", u""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.wide) << c.bytes;
        // Must agree with the wide result except that code points above U+FFFF become a surrogate
        // pair, as in the third row.
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.bytes;
    }
}

TEST(GeUnicode, WideToUtf8PairsSurrogatesAndDropsNul)
{
    const struct
    {
        std::wstring wide;
        std::string bytes;
    } cases[] = {
        {std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},
        {std::wstring(1, wchar_t(0xD800)), "\xED\xA0\x80"},
        {std::wstring(1, L'\0'), ""},
        {std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
        {std::wstring(1, wchar_t(0x110000)), ""},
        {L"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
    };
    // A high and low surrogate pair is joined into one four-byte sequence, while a lone surrogate
    // is written as three bytes. NUL and values past U+10FFFF produce no bytes.
    for (const auto& c : cases)
        EXPECT_EQ(WideToUtf8(c.wide), c.bytes);
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}), "\xF4\x8F\xBF\xBF");
    // A low surrogate with no high one before it is written alone, and the following x is still
    // kept.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'x'}), "\xED\xB0\x80x");
}

TEST(GeUnicode, EncodeUtf8FollowsTheLengthTable)
{
    const struct
    {
        uint32_t codePoint;
        std::string bytes;
    } cases[] = {
        {0x7F, "\x7F"},          {0x80, "\xC2\x80"},       {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x110000, ""},
    };
    for (const auto& c : cases)
    {
        // Four bytes is the longest form written. The returned end pointer gives the length, so
        // for 0x110000 nothing is written and end equals out.
        char out[4];
        char* end = EncodeUtf8(out, c.codePoint);
        EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), c.bytes) << std::hex << c.codePoint;
    }
}

TEST(GeUnicode, DecodeUtf8LeavesTheCursorOnFailure)
{
    // The second byte is valid, but x cannot finish the sequence. The failure must leave the
    // cursor at the start of the sequence, not past the bytes already read.
    const std::string text = "\xE2\x82x";
    const char* cursor = text.data();
    uint32_t codePoint = 0;
    EXPECT_FALSE(DecodeUtf8(cursor, text.data() + text.size(), &codePoint));
    EXPECT_EQ(cursor, text.data());
    const std::string good = "\xE2\x82\xACz";
    cursor = good.data();
    EXPECT_TRUE(DecodeUtf8(cursor, good.data() + good.size(), &codePoint));
    EXPECT_EQ(codePoint, 0x20ACu);
    EXPECT_EQ(cursor, good.data() + 3);
}

TEST(GeUnicode, AppendUtf16RefusesValuesPastTheLastCodePoint)
{
    std::u16string units;
    // 0x1F600 needs a surrogate pair, while 0x110000 returns false and appends nothing, so the
    // size stays 2.
    EXPECT_TRUE(AppendUtf16(units, 0x1F600));
    EXPECT_EQ(units, (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_FALSE(AppendUtf16(units, 0x110000));
    EXPECT_EQ(units.size(), 2u);
}

TEST(GeUnicode, Latin1ConversionsKeepLowBytesAndSkipUndecodable)
{
    EXPECT_EQ(Utf8ToLatin1("\xC3\xA9"), "\xE9");
    EXPECT_EQ(Utf8ToLatin1("a\xFF"
                           "b"),
              "ab");
    EXPECT_EQ(Latin1ToUtf8("\xE9x"), "\xC3\xA9x");
    // Latin1ToUtf8 drops NUL bytes, just as WideToUtf8 does.
    EXPECT_EQ(Latin1ToUtf8(std::string("a\0b", 3)), "ab");
}

TEST(GeUnicode, IsValidUtf8ReportsUndecodableText)
{
    EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9"));
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_FALSE(IsValidUtf8("a\xFF"));
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
}

TEST(GeUnicode, AnsiToWideRejectsInvalidTextWhole)
{
    EXPECT_EQ(AnsiToWide("caf\xC3\xA9"), L"caf\u00E9");
    // A NUL inside otherwise valid input is kept, unlike the UTF-8 converters above.
    EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    // Any one undecodable sequence makes the whole result empty, not a partly converted string.
    const std::string invalid[] = {"abc\xC3", "\xC0\x80", "\xED\xA0\x80", "x\xFFy", "\xF4\x90\x80\x80"};
    for (const std::string& text : invalid)
        EXPECT_EQ(AnsiToWide(text), L"") << text;
    std::wstring out = L"old";
    // The out-parameter overload clears out on failure rather than leaving its old contents.
    AnsiToWide(std::string("\xFF"), out);
    EXPECT_EQ(out, L"");
    // The length argument limits conversion to the first 3 bytes.
    EXPECT_EQ(AnsiToWide("abcdef", 3), L"abc");
}

TEST(GeUnicode, WideToAnsiDropsOneTrailingNulAndReplacesUnencodable)
{
    // Only one trailing NUL is dropped: "ab\0" gives "ab", but "a\0\0" keeps one NUL.
    EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0", 3)), "ab");
    EXPECT_EQ(WideToAnsi(std::wstring(L"a\0\0", 3)), std::string("a\0", 2));
    EXPECT_EQ(WideToAnsi(std::wstring{L'a', wchar_t(0xD800)}), "a\xEF\xBF\xBD");
    EXPECT_EQ(WideToAnsi(L""), "");
}

TEST(GeUnicode, DefaultLocaleNameComesFromTheEnvironmentWhenInstalled)
{
    // With LC_ALL set to C, the default name is still the UTF-8 variant of C.
    ScopedEnvironmentVariable locale("LC_ALL", "C");
    EXPECT_EQ(DefaultLocaleName(), "C.UTF-8");
    locale.Set("xx_YY.UTF-8"); // not installed
    EXPECT_EQ(DefaultLocaleName(), "C.UTF-8");
}

TEST(GeUnicode, ConversionLocaleReplacesUnconvertibleUnitsWithQuestionMarks)
{
    ScopedSystemLocaleName systemLocale;
    // Under C, characters outside the locale's range become '?' in both directions.
    SetSystemLocaleName("C");
    EXPECT_EQ(StoredSystemLocaleName(), "C");
    EXPECT_EQ(WideToSystem(L"a\u00E9b"), "a?b");
    EXPECT_EQ(SystemToWide("a\xE9"
                           "b"),
              L"a?b");
    // SystemCodePage counts as a code page encoding only once a UTF-8 locale is set, as the last
    // check shows.
    EXPECT_FALSE(IsCodePageEncoding(SystemCodePage));
    EXPECT_TRUE(IsCodePageEncoding(Latin1));

    SetSystemLocaleName("C.UTF-8");
    EXPECT_EQ(WideToSystem(L"a\u00E9b"), "a\xC3\xA9"
                                         "b");
    EXPECT_EQ(SystemToWide("a\xC3\xA9"
                           "b"),
              L"a\u00E9b");
    // A lead byte with nothing after it at the end of the text becomes a single '?'.
    EXPECT_EQ(SystemToWide("a\xC3"), L"a?");
    EXPECT_EQ(Utf8ToSystem("x\xC3\xA9"), "x\xC3\xA9");
    EXPECT_TRUE(IsCodePageEncoding(SystemCodePage));
}

TEST(GeUnicode, BadLocaleNameKeepsThePreviousLocale)
{
    ScopedSystemLocaleName systemLocale;
    SetSystemLocaleName("C");
    // The throw leaves the earlier C locale in effect for conversions, even though
    // StoredSystemLocaleName already reports the rejected name.
    EXPECT_THROW(SetSystemLocaleName("no_such_locale.XYZ"), std::runtime_error);
    EXPECT_EQ(StoredSystemLocaleName(), "no_such_locale.XYZ");
    EXPECT_EQ(WideToSystem(L"a\u00E9"), "a?");
}

TEST(GeUnicode, EncodingPredicates)
{
    EXPECT_TRUE(IsSingleByte(SystemCodePage));
    EXPECT_TRUE(IsSingleByte(Latin1));
    EXPECT_FALSE(IsSingleByte(Utf8));
    EXPECT_TRUE(IsUtf16(Utf16LE));
    EXPECT_TRUE(IsUtf16(Utf16BE));
    // A value cast from an integer that is neither UTF-16 enumerator is not UTF-16.
    EXPECT_FALSE(IsUtf16(static_cast<Encoding>(9)));
}

TEST(GeUnicode, DumpStringSignExtendsHighBytes)
{
    testing::internal::CaptureStdout();
    // The high byte is sign-extended when dumped, so it prints as FFFFFFE9, while the wide unit
    // prints as four hex digits.
    DumpString("\xE9");
    DumpWString(L"A");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--- string ---\nchar[0] = \xE9 (FFFFFFE9)\n\n--- wstring --- \nchar[0] = 0041\n\n");
}

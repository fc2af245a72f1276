#include "norfra/UxText.h"

#include <gtest/gtest.h>

struct RoundTripCase
{
    std::string narrow;
    std::wstring wide;
};

TEST(UxText, ValidUtf8RoundTrips)
{
    const RoundTripCase cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(UxM2U(c.narrow), c.wide) << c.narrow;
        EXPECT_EQ(UxU2M(c.wide), c.narrow) << c.narrow;
    }
}

TEST(UxText, InvalidUtf8BecomesReplacementCharacter)
{
    const std::pair<std::string, std::wstring> cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},                           // byte that never leads
        {"\xC0\x80", L"\uFFFD\uFFFD"},           // over-long NUL
        {"\xE2\x82", L"\uFFFD\uFFFD"},           // truncated sequence
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
    };
    for (const auto& [narrow, wide] : cases)
        EXPECT_EQ(UxM2U(narrow), wide);
}

TEST(UxText, WideValuesOutsideUnicodeBecomeQuestionMarks)
{
    std::wstring wide = L"x";
    wide.push_back(static_cast<wchar_t>(0xD800));
    wide.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_EQ(UxU2M(wide), "x??");
}

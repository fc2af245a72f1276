/*
 * Pins down the GeString text helpers through tables of cases. These cover splitting at separators
 * with and without quoting, command-line splitting, joining, replacing and collapsing, trimming,
 * prefix tests, UTF-8-aware Left and Right, blank quoting and case-insensitive comparison. The
 * splitters and Join append to the container or string they are given, and several cases check
 * this by starting from a non-empty value.
 */
#include "runtime/GeString.h"

#include <gtest/gtest.h>

using Strings = std::vector<std::string>;

TEST(GeString, SplitAtFirstAndLastMirrorTheirNotFoundCases)
{
    std::string head, tail;
    EXPECT_TRUE(GeString::SplitAtFirst("key=value=x", "=", &head, &tail));
    EXPECT_EQ(head, "key");
    EXPECT_EQ(tail, "value=x");
    // When the separator is missing, SplitAtFirst puts the whole text in head and empties tail,
    // and SplitAtLast mirrors this with an empty head and the text in tail.
    EXPECT_FALSE(GeString::SplitAtFirst("key", "=", &head, &tail));
    EXPECT_EQ(head, "key");
    EXPECT_EQ(tail, "");
    // A null out pointer is allowed.
    EXPECT_TRUE(GeString::SplitAtFirst("key=", "=", &head, nullptr));

    // The separator argument is a set of characters, so either backslash or slash splits.
    EXPECT_TRUE(GeString::SplitAtLast("dir\\name", "\\/", &head, &tail));
    EXPECT_EQ(head, "dir");
    EXPECT_EQ(tail, "name");
    EXPECT_FALSE(GeString::SplitAtLast("name", "\\/", &head, &tail));
    EXPECT_EQ(head, "");
    EXPECT_EQ(tail, "name");
    // A separator at position 0 still counts as found, with an empty head.
    EXPECT_TRUE(GeString::SplitAtLast("\\name", "\\/", &head, &tail));
    EXPECT_EQ(head, "");
    EXPECT_EQ(tail, "name");
}

TEST(GeString, CharacterOperationsCountCharactersAndRejectInvalidText)
{
    // "é" is two bytes but one character.
    EXPECT_EQ(GeString::Left("\xC3\xA9"
                             "ab",
                             1),
              "\xC3\xA9");
    EXPECT_EQ(GeString::Right("ab\xC3\xA9", 1), "\xC3\xA9");
    // A count above the number of characters returns the whole text.
    EXPECT_EQ(GeString::Right("abc", 5), "abc");
    EXPECT_EQ(GeString::Left("abc", 0), "");
    EXPECT_EQ(GeString::CountSeparators("a\xC3\xA9,b", ",", false), 1u);
    std::string invalid = "ab\xFF";
    // On invalid UTF-8, Trim returns 0 and empties the text, and Left returns an empty string.
    EXPECT_EQ(GeString::Trim(invalid), 0);
    EXPECT_EQ(invalid, "");
    EXPECT_EQ(GeString::Left("ab\xFF", 1), "");
}

TEST(GeString, CountSeparatorsSkipsTheEndsWithoutTheFlag)
{
    EXPECT_EQ(GeString::CountSeparators("a,b,c", ",", true), 2u);
    EXPECT_EQ(GeString::CountSeparators("a,b,c", ",", false), 2u);
    EXPECT_EQ(GeString::CountSeparators(",a,", ",", true), 2u);
    // With the flag false, separators at the very start and end are not counted, so ",a," gives 0
    // rather than 2.
    EXPECT_EQ(GeString::CountSeparators(",a,", ",", false), 0u);
    EXPECT_EQ(GeString::CountSeparators("", ",", true), 0u);
}

TEST(GeString, ReplaceAllNeverRescansInsertedText)
{
    const struct
    {
        std::string needle, replacement, subject, expected;
        size_t count;
    } cases[] = {
        {"%s", "7", "R%s_%s", "R7_7", 2}, {"a", "aa", "aa", "aaaa", 2},        {"x", "y", "abc", "abc", 0},
        {"", "y", "abc", "abc", 0},       {"\"", "\\\"", "a\"b", "a\\\"b", 1},
    };
    // The search goes on after the inserted text, so replacing "a" with "aa" in "aa" stops at
    // "aaaa" after 2 replacements; an empty needle replaces nothing.
    for (const auto& c : cases)
    {
        std::string subject = c.subject;
        EXPECT_EQ(GeString::ReplaceAll(c.needle, c.replacement, subject), c.count) << c.subject;
        EXPECT_EQ(subject, c.expected);
    }
}

TEST(GeString, CollapseRepeatsLeavesOneNeedlePerRun)
{
    std::string subject = "a\\\\\\\\b";
    // Four backslashes between a and b leave one, and the return value is the 3 removed.
    EXPECT_EQ(GeString::CollapseRepeats("\\", subject), 3u);
    EXPECT_EQ(subject, "a\\b");
    std::string unchanged = "abc";
    EXPECT_EQ(GeString::CollapseRepeats("", unchanged), 0u);
    EXPECT_EQ(unchanged, "abc");
}

TEST(GeString, TrimReportsWhichEndsItRemoved)
{
    const struct
    {
        std::string text, expected;
        int result;
    } cases[] = {
        {"   ", "", 1}, {"\tx ", "x", 3}, {"x ", "x", 2}, {" x", "x", 1}, {"x", "x", 0}, {"", "", 0},
    };
    // The result is 1 when blanks were removed at the front, 2 at the end and 3 at both; all-blank
    // text gives 1.
    for (const auto& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(GeString::Trim(text), c.result) << "[" << c.text << "]";
        EXPECT_EQ(text, c.expected);
    }
}

TEST(GeString, PrefixAndSuffixTests)
{
    EXPECT_TRUE(GeString::StartsWith(std::string("abc"), "ab"));
    // An empty prefix always matches, and either argument may be the std::string.
    EXPECT_TRUE(GeString::StartsWith(std::string("abc"), ""));
    EXPECT_FALSE(GeString::StartsWith(std::string("a"), "ab"));
    EXPECT_FALSE(GeString::StartsWith("a", std::string("ab")));
    EXPECT_TRUE(GeString::StartsWith("abc", std::string("abc")));
    EXPECT_TRUE(GeString::EndsWith("file.svd", ".svd"));
    EXPECT_FALSE(GeString::EndsWith("vd", ".svd"));
}

TEST(GeString, SplitKeepsEmptyElementsAndSplitSkipEmptyDropsThem)
{
    const struct
    {
        std::string text;
        bool quoting;
        Strings split, skipEmpty;
    } cases[] = {
        {"x;;y", false, {"x", "", "y"}, {"x", "y"}},
        {";;x;;y;", false, {"", "", "x", "", "y", ""}, {"x", "y"}},
        {"", false, {""}, {}},
        {"a;", false, {"a", ""}, {"a"}},
        {"\"a;b\";c", true, {"a;b", "c"}, {"a;b", "c"}},
        {"\"ab", true, {"ab"}, {"ab"}},
        {"\"\";x", true, {"", "x"}, {"", "x"}},
        {"\"a\"\"b\"", true, {"a\"b"}, {"a\"b"}},
        {"\"a\\\"b\"", true, {"a\"b"}, {"a\"b"}},
        {"\"a;b\";c", false, {"\"a", "b\"", "c"}, {"\"a", "b\"", "c"}},
    };
    // Split keeps empty fields and gives one empty field for empty text, while SplitSkipEmpty
    // drops empty fields yet keeps a quoted "". With quoting on, quotes group a field, an unclosed
    // quote runs to the end, and a doubled quote or a backslash-quote gives one quote; with
    // quoting off, quotes are ordinary characters.
    for (const auto& c : cases)
    {
        Strings split;
        EXPECT_EQ(GeString::Split(c.text, ";", split, c.quoting), c.split.size()) << c.text;
        EXPECT_EQ(split, c.split) << c.text;
        Strings skipped;
        GeString::SplitSkipEmpty(c.text, ";", skipped, c.quoting);
        EXPECT_EQ(skipped, c.skipEmpty) << c.text;
    }
}

TEST(GeString, SplittersAppendAndReturnTheTotalSize)
{
    Strings out = {"old"};
    // Returns the size of out after appending: 1 old element plus 2 fields is 3, and 2 arguments
    // then make 5.
    EXPECT_EQ(GeString::Split("a;b", ";", out, false), 3u);
    EXPECT_EQ(GeString::SplitCommandLine("x y", out), 5u);
    EXPECT_EQ(out.front(), "old");
}

TEST(GeString, NextTokenReportsAnUnclosedQuotePastTheEnd)
{
    std::string token;
    // The returned position is just past the token: index 2, the separator, below, or 4, one past
    // the three-character text, when a quote is left open.
    EXPECT_EQ(GeString::NextToken(0, "\"ab", ";", true, token), 4u);
    token.clear();
    EXPECT_EQ(GeString::NextToken(0, "ab;c", ";", true, token), 2u);
    EXPECT_EQ(token, "ab");
}

TEST(GeString, SplitCommandLineFollowsItsQuotingStates)
{
    const struct
    {
        std::string line;
        Strings arguments;
    } cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}}, {"x\"y z\"", {"x\"y z\""}}, {"\"\"", {""}},
        {"\"C:\\dir\\\"", {"C:\\dir\""}},   {"  a\tb  ", {"a\tb"}},     {"\"a\\\\b\"", {"a\\b"}},
        {"\"a\\nb\"", {"a\\nb"}},           {"p\\q", {"p\\q"}},         {"", {}},
    };
    // A quote opens a quoted argument only at its start, so x"y z" stays whole with its quotes,
    // and a tab does not separate. Inside quotes a doubled backslash becomes one and a
    // backslash-quote gives a quote, while other backslashes stay; an unclosed quote ends the
    // argument at the end of the line.
    for (const auto& c : cases)
    {
        Strings out;
        GeString::SplitCommandLine(c.line, out);
        EXPECT_EQ(out, c.arguments) << c.line;
    }
}

TEST(GeString, JoinUsesSeparatorsCyclically)
{
    const Strings elements = {"a", "b", "c", "d"};
    const struct
    {
        std::string separators;
        size_t first;
        int count;
        std::string expected;
    } cases[] = {
        {", ", 0, -1, "a,b c,d"}, {";", 1, 2, "b;c"}, {";", 2, 10, "c;d"},
        {";", 4, -1, ""},         {";", 0, 0, ""},    {"", 0, -1, "abcd"},
    };
    // Separators are used in turn and start over, so ", " fills the three gaps with ',', ' ', ','.
    // A count of -1 takes the rest, a count past the end is cut, and first at the end or a count
    // of 0 adds nothing; out keeps its ">".
    for (const auto& c : cases)
    {
        std::string out = ">";
        GeString::Join(elements, c.separators, out, c.first, c.count);
        EXPECT_EQ(out, ">" + c.expected);
    }
}

TEST(GeString, QuoteIfBlankQuotesOnlyTextWithBlanks)
{
    // A trailing backslash is doubled so it cannot escape the closing quote, and inner quotes get
    // a backslash. Text already in quotes is left alone, and a tab does not count as a blank.
    EXPECT_EQ(GeString::QuoteIfBlank("C:\\My Dir\\"), "\"C:\\My Dir\\\\\"");
    EXPECT_EQ(GeString::QuoteIfBlank("plain"), "plain");
    EXPECT_EQ(GeString::QuoteIfBlank("a\tb"), "a\tb");
    EXPECT_EQ(GeString::QuoteIfBlank("\"already quoted\""), "\"already quoted\"");
    EXPECT_EQ(GeString::QuoteIfBlank("say \"hi\""), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(GeString::QuoteIfBlank(""), "");
}

TEST(GeString, CaseInsensitiveComparisonsDifferAroundTheUnderscore)
{
    EXPECT_EQ(GeString::ToUpper("aBc1"), "ABC1");
    EXPECT_EQ(GeString::ToLower(std::wstring(L"AbC")), L"abc");
    EXPECT_EQ(GeString::CompareNoCase("ABC", "abc"), 0);
    // These results fit CompareNoCase comparing lower-case forms, where '_' (0x5F) comes before
    // 'a' (0x61), and LessNoCase comparing upper-case forms, where 'A' (0x41) comes before '_'; a
    // shorter prefix sorts first.
    EXPECT_LT(GeString::CompareNoCase("_", "a"), 0);
    EXPECT_FALSE(GeString::LessNoCase("_", "a"));
    EXPECT_TRUE(GeString::LessNoCase("a", "_"));
    EXPECT_TRUE(GeString::LessNoCase("ab", "ABC"));
    EXPECT_FALSE(GeString::LessNoCase("abc", "ABC"));
    EXPECT_EQ(GeString::CompareNoCase(std::wstring(L"X"), std::wstring(L"x")), 0);
}

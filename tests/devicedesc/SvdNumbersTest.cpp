/*
 * Checks the number helpers that the SVD reader uses. They parse numeric text, build masks from an
 * inclusive bit span, read "[msb:lsb]" ranges, produce array index lists and substitute the "%s"
 * placeholder. Each test calls one free function over a table of cases and prints the input on
 * failure, so a failing row can be identified.
 */
#include "devicedesc/SvdNumbers.h"

#include <gtest/gtest.h>

TEST(SvdNumbers, BinaryHexadecimalAndDecimalTextsRead)
{
    struct Case
    {
        const char* text;
        uint32_t value;
    };
    // Parsing stops at the first character that is not a digit, so "0x1Fzz" reads 31 and "12abc"
    // reads 12. "#" marks binary: "#11111" is 16+8+4+2+1 = 31, and "#102" reads "10" = 2 before
    // the '2'. A prefix with no digits reads 0, and values past 32 bits and "-1" are expected to
    // come out as 0xFFFFFFFF.
    const Case cases[] = {
        {"0x1F", 31},
        {"0X1F", 31},
        {"31", 31},
        {"#11111", 31},
        {"0x1Fzz", 31},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"0x100000000", 0xFFFFFFFF},
        {"99999999999", 0xFFFFFFFF},
        {"-1", 0xFFFFFFFF},
        {"#", 0},
        {"#102", 2},
        {"0x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSvdNumber(c.text), c.value) << c.text;
}

TEST(SvdNumbers, MasksCoverOnlyBitsZeroToThirtyOne)
{
    struct Case
    {
        int64_t low;
        int64_t high;
        uint32_t mask;
    };
    // Both ends of the span are inclusive: 4..6 sets bits 4, 5 and 6, which gives 0x70. A span
    // reaching past bit 31 is clipped, so 30..40 gives 0xC0000000. A span starting above 31, a
    // reversed span or a negative end gives 0, and so do ends near 2^32, without overflowing.
    const Case cases[] = {
        {4, 6, 0x70},
        {8, 8, 0x100},
        {8, 15, 0xFF00},
        {0, 31, 0xFFFFFFFF},
        {31, 31, 0x80000000},
        {30, 40, 0xC0000000},
        {32, 40, 0},
        {5, 4, 0},
        {0, -1, 0},
        {15, 8, 0},
        {4294967295, 4294967295 + 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SvdBitMask(c.low, c.high), c.mask) << c.low << ".." << c.high;
}

TEST(SvdNumbers, BitRangeIsMostSignificantBitFirst)
{
    uint32_t msb = 0;
    uint32_t lsb = 0;
    // The text needs the brackets, a colon and digits on both sides; the first number goes to msb
    // and the second to lsb.
    ASSERT_TRUE(ParseSvdBitRange("[15:8]", msb, lsb));
    EXPECT_EQ(msb, 15u);
    EXPECT_EQ(lsb, 8u);
    EXPECT_FALSE(ParseSvdBitRange("15:8", msb, lsb));
    EXPECT_FALSE(ParseSvdBitRange("[15]", msb, lsb));
    EXPECT_FALSE(ParseSvdBitRange("[a:b]", msb, lsb));
}

TEST(SvdNumbers, IndexTextsComeFromRangesListsOrDim)
{
    using Texts = std::vector<std::string>;
    struct Case
    {
        const char* dimIndex;
        uint32_t dim;
        Texts texts;
    };
    // An empty dimIndex yields 0..dim-1. A comma list is trimmed of spaces and tabs and ignores
    // dim. "3-5" is inclusive. A descending or non-numeric range, or dim 0, yields nothing.
    const Case cases[] = {
        {"", 4, {"0", "1", "2", "3"}},
        {"A,B", 4, {"A", "B"}},
        {"A , B,\tC", 3, {"A", "B", "C"}},
        {"3-5", 4, {"3", "4", "5"}},
        {"5-3", 4, {}},
        {"A-B", 2, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SvdIndexTexts(c.dimIndex, c.dim), c.texts) << c.dimIndex;
        // The count only has to be an upper bound on the list that is built, so it may exceed it
        // for ranges that build nothing.
        EXPECT_GE(CountSvdIndexTexts(c.dimIndex, c.dim), c.texts.size()) << c.dimIndex;
    }
}

TEST(SvdNumbers, HugeRangesAreCountedWithoutBeingBuilt)
{
    // The full 32-bit range holds 4294967296 entries, one more than fits in 32 bits. An upper end
    // past 32 bits is read as 0xFFFFFFFF, so the range starting at 7 counts 0xFFFFFFFF - 7 + 1.
    EXPECT_EQ(CountSvdIndexTexts("0-4294967295", 2), 4294967296u);
    EXPECT_EQ(CountSvdIndexTexts("", 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(CountSvdIndexTexts("7-99999999999", 2), 0xFFFFFFFFu - 7 + 1);
}

TEST(SvdNumbers, PlaceholderIsReplacedEverywhere)
{
    // Every occurrence is replaced in one pass, and inserted text is not scanned again, so
    // replacing "%s" with "%s" ends rather than looping.
    EXPECT_EQ(ReplaceSvdPlaceholder("R%s_%s", "7"), "R7_7");
    EXPECT_EQ(ReplaceSvdPlaceholder("plain", "7"), "plain");
    EXPECT_EQ(ReplaceSvdPlaceholder("%s", "%s"), "%s");
}

/*
 * Checks the number formatting helpers: GeNumFormat and GeGroupedNumber written to streams, the
 * free functions that turn numbers into text, ReverseBytes, and GeCpuTimes snapshots and their
 * printed difference. Each formatter case writes a value into an ostringstream and compares the
 * text. The CPU time case installs a fake tick source through WinSetTickSource so elapsed time is
 * exact, and clears it with nullptr afterwards.
 */
#include "runtime/GeCpuTimes.h"
#include "runtime/GeGroupedNumber.h"
#include "runtime/GeNumFormat.h"
#include "runtime/GeNumberText.h"

#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>

TEST(GeNumFormat, WritesHexadecimalByOptionsAndByteCount)
{
    using F = GeNumFormat;
    struct Case
    {
        uint64_t value;
        unsigned options;
        int byteCount;
        const char* text;
    };
    // byteCount sets a field of twice that many digits plus "0x", and Signed adds one sign column.
    // So 16 with byteCount 4 is 10 characters, right-aligned, and -255 with byteCount 2 and Signed
    // is 7. ZeroFilled pads the digits with zeros, and has no effect when byteCount is 0.
    const Case cases[] = {
        {0, 0, 0, "0x0"},
        {255, 0, 0, "0xff"},
        {255, F::UpperCase, 0, "0xFF"},
        {0x1A, F::ZeroFilled, 2, "0x001a"},
        {uint64_t(-1), F::ZeroFilled | F::Signed, 2, "-0x0001"},
        {1, F::ZeroFilled | F::Signed, 2, " 0x0001"},
        {16, 0, 4, "      0x10"},
        {0, 0, 4, "       0x0"},
        {uint64_t(-16), F::Signed, 0, "-0x10"},
        {uint64_t(-16), 0, 0, "0xfffffffffffffff0"},
        {uint64_t(-255), F::Signed | F::UpperCase, 2, "  -0xFF"},
        {0xABC, F::ZeroFilled | F::UpperCase, 0, "0xABC"},
        {0x8000000000000000u, F::Signed, 0, "-0x8000000000000000"},
    };
    for (const auto& c : cases)
    {
        std::ostringstream stream;
        stream << F(c.value, c.options, c.byteCount);
        EXPECT_EQ(stream.str(), c.text) << c.value << " options " << c.options << " bytes " << c.byteCount;
    }
}

TEST(GeNumFormat, UsesTheCallersWidthAndLeavesTheStreamFormatAsItWas)
{
    std::ostringstream stream;
    stream << std::setfill('*') << std::setprecision(3) << std::showbase << std::dec;
    const auto flags = stream.flags();
    // setw applies to the whole text. Plain output is padded on the left with the stream's fill,
    // while ZeroFilled puts zeros after "0x" to reach the width. The 31 and 1.23 show that base
    // and precision survive unchanged.
    stream << std::setw(8) << GeNumFormat(0x2F) << "|" << std::setw(8)
           << GeNumFormat(0x2F, GeNumFormat::ZeroFilled) << "|" << 31 << "|" << 1.23456;
    EXPECT_EQ(stream.str(), "****0x2f|0x00002f|31|1.23");
    EXPECT_EQ(stream.flags(), flags);
    EXPECT_EQ(stream.fill(), '*');
}

TEST(GeGroupedNumber, GroupsDigitsByThreeWithBlanks)
{
    struct Case
    {
        uint64_t value;
        bool isSigned;
        const char* text;
    };
    const Case cases[] = {
        {0, false, "0"},
        {999, false, "999"},
        {1000, false, "1 000"},
        {1234567, false, "1 234 567"},
        {uint64_t(-1234), true, "-1 234"},
        {uint64_t(-1234), false, "18 446 744 073 709 550 382"},
        {100000, true, "100 000"},
    };
    for (const auto& c : cases)
    {
        std::ostringstream stream;
        stream << std::setw(12) << GeGroupedNumber(c.value, c.isSigned);
        // The expected text is right-aligned to 12 columns. A longer text such as the 26-character
        // unsigned row is printed in full with no padding.
        EXPECT_EQ(stream.str(),
                  std::string(std::max<size_t>(0, 12 - std::min<size_t>(12, strlen(c.text))), ' ') + c.text);
    }
    EXPECT_EQ(UInt64ToGroupedText(1234567), "1 234 567");
    EXPECT_EQ(Int64ToGroupedText(-1234), "-1 234");
    EXPECT_EQ(Int64ToGroupedText(INT64_MIN), "-9 223 372 036 854 775 808");
}

TEST(NumberText, SmallTextsOfNumbers)
{
    EXPECT_EQ(UInt64ToHexText(255), "0xff");
    EXPECT_EQ(UInt64ToHexText(0), "0x0");
    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
    EXPECT_EQ(ULongToString(ULONG_MAX), "18446744073709551615");
    struct Case
    {
        int64_t value;
        const char* text;
    };
    // WriteSigned64 always writes a sign, + even for zero, and prints INT64_MIN in full.
    const Case cases[] = {{0, "+0"}, {5, "+5"}, {-5, "-5"}, {INT64_MIN, "-9223372036854775808"}};
    for (const auto& c : cases)
    {
        std::ostringstream stream;
        WriteSigned64(stream, c.value);
        EXPECT_EQ(stream.str(), c.text);
    }
    std::ostringstream hex;
    hex << std::hex;
    // The digits follow the stream's base, so 255 under hex gives +ff.
    WriteSigned64(hex, 255);
    EXPECT_EQ(hex.str(), "+ff");
}

TEST(NumberText, ReverseBytesWorksInPlaceAndCopiesNothingForNoLength)
{
    unsigned char bytes[16];
    for (int index = 0; index < 16; ++index)
        bytes[index] = static_cast<unsigned char>(index);
    // Source and target may be the same buffer; 16 bytes is accepted, but 17 throws below.
    ReverseBytes(bytes, bytes, 16);
    EXPECT_EQ(bytes[0], 15);
    EXPECT_EQ(bytes[15], 0);

    const unsigned char source[4] = {1, 2, 3, 4};
    unsigned char target[4] = {9, 9, 9, 9};
    // Only the first 3 bytes are written, reversed, and the fourth keeps its 9.
    ReverseBytes(source, target, 3);
    EXPECT_EQ(std::string(target, target + 4), std::string("\3\2\1\11"));
    // Zero and negative lengths write nothing.
    for (int length : {0, -1})
    {
        unsigned char untouched[2] = {7, 7};
        ReverseBytes(source, untouched, length);
        EXPECT_EQ(untouched[0], 7);
    }
    unsigned char tooLong[17] = {};
    EXPECT_THROW(ReverseBytes(tooLong, tooLong, 17), std::invalid_argument);
}

namespace
{
uint64_t fakeTicks = 0;
// Returns whatever the test last stored, so each snapshot reads the value set just before it.
uint64_t FakeTicks()
{
    return fakeTicks;
}
} // namespace

TEST(GeCpuTimes, DifferenceOfSnapshotsPrintsProcessCpuAndElapsedSeconds)
{
    WinSetTickSource(&FakeTicks);
    fakeTicks = 5000;
    const GeCpuTimes before;
    fakeTicks = 6000;
    const GeCpuTimes after;
    const GeCpuTimes difference = GeCpuTimes::Between(before, after);
    // 1000 ticks between snapshots give 1.0 elapsed seconds, and ElapsedSeconds turns the current
    // 6000 into 6.0.
    EXPECT_DOUBLE_EQ(difference.elapsed, 1.0);
    EXPECT_GE(difference.processCpu, 0.0);
    EXPECT_GE(difference.threadCpu, 0.0);
    EXPECT_LT(difference.threadCpu, 0.5);
    EXPECT_DOUBLE_EQ(ElapsedSeconds(), 6.0);
    WinSetTickSource(nullptr);

    std::ostringstream stream;
    // The printed CPU figure is 3.456 - 1.2 = 2.256, rounded to 2.26, and the elapsed figure is
    // 12.5 - 0.25 = 12.25. The difference of the first arguments does not appear in the text.
    GeCpuTimes::Print(stream, GeCpuTimes::Subtract(GeCpuTimes(2, 3.456, 12.5), GeCpuTimes(1, 1.2, 0.25)));
    EXPECT_EQ(stream.str(), "  2.26 (CPU)  12.25 (elapsed)");
}

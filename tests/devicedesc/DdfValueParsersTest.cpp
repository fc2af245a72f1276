/*
 * Table-driven checks of the text parsers for memory, protect and reset values. Each memory and
 * protect case gives an input line, whether parsing must succeed and, on success only, the fields
 * expected. Reset values are read in two steps: DdfResetLinesHaveNames decides from a line whether
 * names lead it, and ParseDdfResetValue takes that flag.
 */
#include "devicedesc/DdfValueParsers.h"

#include <gtest/gtest.h>

TEST(DdfMemoryValue, ReadsNameLabelRangeAccessAndAttributes)
{
    struct Case
    {
        const char* value;
        bool ok;
        const char* name;
        uint32_t start;
        uint32_t end;
        uint32_t access;
        size_t attributes;
    };
    // Worked cases: a hyphen in the name becomes an underscore (ROM-a gives ROM_a); start and end
    // are hexadecimal with or without 0x; access R gives 1, RW 0 and W 2; one trailing bare word
    // is tolerated but two are refused; a missing or unknown access word, a bad hex digit or an
    // end above 32 bits fails the line.
    const Case cases[] = {
        {"Flash ROM 0x0 0xFFF R", true, "Flash", 0, 0xFFF, 1, 0},
        {"ROM-a ROM 0x0 0xFFF R", true, "ROM_a", 0, 0xFFF, 1, 0},
        {"RAM SRAM 20000000 2000FFFF RW", true, "RAM", 0x20000000, 0x2000FFFF, 0, 0},
        {"Regs SFR 0x40000000 0x5FFFFFFF W wait=2", true, "Regs", 0x40000000, 0x5FFFFFFF, 2, 1},
        {"Flash ROM 0x0 0xFFF R wait=2 7", true, "Flash", 0, 0xFFF, 1, 1},
        {"Flash ROM 0x0 0xFFF R 7", true, "Flash", 0, 0xFFF, 1, 0},
        {"Flash ROM 0x0 0xFFF R 7 8", false, "", 0, 0, 0, 0},
        {"Flash ROM 0x0 0xFFF X", false, "", 0, 0, 0, 0},
        {"Flash ROM 0x0 0xFFF", false, "", 0, 0, 0, 0},
        {"Flash ROM", false, "", 0, 0, 0, 0},
        {"Flash", false, "", 0, 0, 0, 0},
        {"Flash ROM 0xZZ 0xFFF R", false, "", 0, 0, 0, 0},
        {"Flash ROM 0x0 0x1FFFFFFFF R", false, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        DdfMemoryRange range;
        EXPECT_EQ(ParseDdfMemoryValue(c.value, range), c.ok) << c.value;
        // The test makes no demand on range after a refused line.
        if (!c.ok)
            continue;
        EXPECT_EQ(range.name, c.name) << c.value;
        EXPECT_EQ(range.start, c.start) << c.value;
        EXPECT_EQ(range.end, c.end) << c.value;
        EXPECT_EQ(range.access, c.access) << c.value;
        EXPECT_EQ(range.attributes.size(), c.attributes) << c.value;
    }
}

TEST(DdfMemoryValue, FirstOccurrenceOfAnAttributeWins)
{
    DdfMemoryRange range;
    // Start and end without 0x still read as hexadecimal; a repeated key keeps its first value,
    // and a key with nothing after the equals sign keeps an empty value.
    ASSERT_TRUE(ParseDdfMemoryValue("Flash ROM 0 FFF R wait=2 wait=3 bank=", range));
    EXPECT_EQ(range.label, "ROM");
    EXPECT_EQ(range.attributes.at("wait"), "2");
    EXPECT_EQ(range.attributes.at("bank"), "");
}

TEST(DdfProtectValue, NeedsZoneHexadecimalStartAndDecimalLengthAndNothingMore)
{
    struct Case
    {
        const char* value;
        bool ok;
        uint32_t start;
        uint32_t length;
    };
    // The start is hexadecimal with or without 0x, the length decimal only: 0x10 as a length is
    // refused, as are a length too large for 32 bits and any extra word.
    const Case cases[] = {
        {"Memory 0x400 4", true, 0x400, 4},
        {"Memory 400 16", true, 0x400, 16},
        {"Memory 0x400 4 extra", false, 0, 0},
        {"Memory 0x400", false, 0, 0}, // no length: an entry of unknown size is refused
        {"Memory", false, 0, 0},
        {"Memory 0x400 0x10", false, 0, 0},
        {"Memory 0xG00 4", false, 0, 0},
        {"Memory 0x400 99999999999", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        DdfProtectRange range;
        EXPECT_EQ(ParseDdfProtectValue(c.value, range), c.ok) << c.value;
        if (c.ok)
        {
            EXPECT_EQ(range.zoneName, "Memory");
            EXPECT_EQ(range.start, c.start) << c.value;
            EXPECT_EQ(range.length, c.length) << c.value;
        }
    }
}

TEST(DdfResetValue, FirstWordDecidesWhetherLinesCarryNames)
{
    // A line starting with a hexadecimal number such as 0x400 has no name; xtal also reads as
    // nameless, while CR and X read as names.
    EXPECT_FALSE(DdfResetLinesHaveNames("0x400 4 0x83"));
    EXPECT_FALSE(DdfResetLinesHaveNames("xtal 0x400 4 0x83"));
    EXPECT_TRUE(DdfResetLinesHaveNames("CR 0x400 4 0x83"));
    EXPECT_TRUE(DdfResetLinesHaveNames("X 0x400 4 0x83"));
}

TEST(DdfResetValue, ReadsAddressSizeValueInLineOrderAndNeverFails)
{
    const DdfResetRecord nameless = ParseDdfResetValue("0x400 4 0x83", false);
    EXPECT_EQ(nameless.name, "");
    EXPECT_EQ(nameless.address, 0x400u);
    EXPECT_EQ(nameless.size, 4u);
    EXPECT_EQ(nameless.value, 0x83u);

    const DdfResetRecord named = ParseDdfResetValue("CR 40021000 2 FFFF", true);
    EXPECT_EQ(named.name, "CR");
    EXPECT_EQ(named.address, 0x40021000u);
    EXPECT_EQ(named.size, 2u);
    EXPECT_EQ(named.value, 0xFFFFu);

    // A partial line still gives a record: the name is kept and the numbers that could not be read
    // stay 0.
    const DdfResetRecord partial = ParseDdfResetValue("CR zz", true);
    EXPECT_EQ(partial.name, "CR");
    EXPECT_EQ(partial.address, 0u);
    EXPECT_EQ(partial.size, 0u);
}

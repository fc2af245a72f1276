// ETM entries as window cells and listing lines: the columns, the time texts, the reasons, and
// lines that stay the caller's own when other lines are formatted meanwhile.
#include "DriverTestSupport.h"
#include "trace/etm/TdEtmListing.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

std::string FakeDisassembly(uint32_t address)
{
    return address == 0x8000 ? "E1A00000   MOV      R0, R0   ; a comment" : "E3A01001   MOV      R1, #1";
}

class EtmListing : public DriverTest
{
protected:
    // Formats one entry in the given mode, discarding the validity and address it reports.
    std::string Line(const TdEtmEntry& entry, uint32_t number, int mode)
    {
        bool valid = false;
        uint32_t address = 0;
        return TdEtmFormatListing(entry, number, mode, valid, address, settings, FakeDisassembly);
    }
    TdJTagTraceSettings settings;
};

TEST(EtmListingTime, TimesCarryTheirUnit)
{
    // Below 1000 ns the time is whole nanoseconds; each step up divides by 1000 and adds three
    // decimals, so 2^32 ns is 4.294967296 s.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 ns"},
        {999, "999 ns"},
        {1000, "1.000 \u00B5s"},
        {999999, "999.999 \u00B5s"},
        {1000000, "1.000000 ms"},
        {999999999, "999.999999 ms"},
        {1000000000, "1.000000000 s"},
        {uint64_t{1} << 32, "4.294967296 s"},
    };
    for (const auto& [nanoseconds, text] : cases)
        EXPECT_EQ(TdEtmFormatTime(nanoseconds), text) << nanoseconds;
}

TEST(EtmListingFields, TabFieldsCountFromZero)
{
    EXPECT_EQ(TdEtmTabField("a\tbb\t\tc", 0), "a");
    EXPECT_EQ(TdEtmTabField("a\tbb\t\tc", 1), "bb");
    // Two tabs in a row give an empty field, and an index past the last field also gives an empty
    // string.
    EXPECT_EQ(TdEtmTabField("a\tbb\t\tc", 2), "");
    EXPECT_EQ(TdEtmTabField("a\tbb\t\tc", 3), "c");
    EXPECT_EQ(TdEtmTabField("a\tbb\t\tc", 4), "");
}

struct LineCase
{
    const char* name;
    TdEtmEntry entry;
    const char* tabLine;
    // Whether the formatter reports the entry's address as valid.
    bool valid;
};

class EtmListingLines : public EtmListing, public testing::WithParamInterface<LineCase>
{
};

// The tab-separated line of each kind of entry, and whether it counts as a valid address.
TEST_P(EtmListingLines, TabLineAndValidity)
{
    const LineCase& c = GetParam();
    // Both outputs start opposite to what is expected, so the checks prove the formatter writes
    // them rather than leaving them as they were.
    bool valid = !c.valid;
    uint32_t address = 1;
    EXPECT_EQ(TdEtmFormatListing(c.entry, 7, kEtmListingTabLine, valid, address, settings, FakeDisassembly),
              c.tabLine);
    EXPECT_EQ(valid, c.valid);
    // An invalid entry reports address 0.
    EXPECT_EQ(address, c.valid ? c.entry.address : 0u);
    // The query says the same and writes no text.
    EXPECT_EQ(TdEtmFormatListing(c.entry, 7, kEtmListingQuery, valid, address, settings, FakeDisassembly),
              "");
    EXPECT_EQ(valid, c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EtmListingLines,
    testing::Values(LineCase{"Resolved",
                             {0, TdEtmKind::Resolved, 0, 0, 12, 0x8000},
                             "000007\t000012\t0x00008000\tE1A00000\tMOV\tR0, R0\t; a comment ; ",
                             true},
                    LineCase{"ResolvedTraceOn",
                             {TdEtmReason::TraceEnabled, TdEtmKind::Resolved, 0, 0, 3, 0x8004},
                             "000007\t000003\t0x00008004\tE3A01001\tMOV\tR1, #1\tTrace on",
                             true},
                    LineCase{"UnresolvedNotExecuted",
                             {kEtmNotExecuted, TdEtmKind::Unresolved, 0, 0, 5, 0},
                             "000007\t000005\t0x????????\t\t\t\tNot executed",
                             false},
                    LineCase{"UnresolvedBranchAfterOverflow",
                             {TdEtmReason::Overflow, TdEtmKind::UnresolvedBranch, 0, 0, 5, 0},
                             "000007\t000005\t\t\t\t\tTrace restarted after an overflow",
                             false},
                    LineCase{"UnresolvedDebugExit",
                             {TdEtmReason::DebugExit, TdEtmKind::UnresolvedBranch, 0, 0, 5, 0},
                             "000007\t000005\t\t\t\t\tExit from debug state",
                             false},
                    LineCase{"ResolvedDebugExit",
                             {TdEtmReason::DebugExit, TdEtmKind::Resolved, 0, 0, 5, 0x8000},
                             "000007\t000005\t\t\t\t\t",
                             false}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The fixed-width line and the window cells of one entry.
TEST_F(EtmListing, FixedLineAndCells)
{
    const TdEtmEntry entry{0, TdEtmKind::Resolved, 0, 0, 12, 0x8000};
    // The fixed-width form pads the same fields into columns.
    EXPECT_EQ(Line(entry, 7, kEtmListingLine), "000007    000012        0x00008000  E1A00000    MOV      R0, "
                                               "R0                       ; a comment ; ");
    std::vector<std::string> cells;
    DkLocation location{};
    bool notPc = true;
    EXPECT_TRUE(TdEtmGetEntry(entry, 7, &location, &cells, &notPc, settings, FakeDisassembly));
    // The last cell holds the reason text and stays empty for a plain resolved entry.
    EXPECT_EQ(cells, (std::vector<std::string>{"000007", "000012", "0x00008000", "E1A00000", ""}));
    EXPECT_EQ(location.address, 0x8000u);
    EXPECT_FALSE(notPc);

    const TdEtmEntry unknown{kEtmNotExecuted, TdEtmKind::Unresolved, 0, 0, 5, 0};
    EXPECT_TRUE(TdEtmGetEntry(unknown, 8, &location, &cells, &notPc, settings, FakeDisassembly));
    EXPECT_EQ(cells, (std::vector<std::string>{"000008", "000005", "0x????????", "", "Not executed"}));
    // An unresolved entry still gives cells but marks its location as not a PC.
    EXPECT_TRUE(notPc);
}

// With time shown, cycles become time at the show-time frequency; a frequency of 0 is taken as
// 1 and kept.
TEST_F(EtmListing, TimeColumnAtTheShowTimeFrequency)
{
    settings.traceShowTime = 1;
    settings.traceShowTimeFrequency = 1000000;
    const TdEtmEntry entry{0, TdEtmKind::Resolved, 0, 0, 1500, 0x8004};
    // At 1 MHz, 1500 cycles are 1500 µs, shown as 1.500000 ms.
    EXPECT_EQ(TdEtmTabField(Line(entry, 1, kEtmListingTabLine), 1), "1.500000 ms");
    settings.traceShowTimeFrequency = 0;
    // Frequency 0 is used as 1 Hz, so the same cycles are 1500 s, and the setting is left at 1.
    EXPECT_EQ(TdEtmTabField(Line(entry, 1, kEtmListingTabLine), 1), "1500.000000000 s");
    EXPECT_EQ(settings.traceShowTimeFrequency, 1u);
    // The header names the column Time when time is shown.
    EXPECT_NE(Line(entry, 0, kEtmListingHeader).find("Time"), std::string::npos);
}

// A line once formatted stays as it was while other lines are formatted, on this thread and on
// others at the same time (the windows, the save and the worker each format their own).
TEST_F(EtmListing, EachLineIsTheCallersOwn)
{
    const TdEtmEntry first{0, TdEtmKind::Resolved, 0, 0, 1, 0x8000};
    const TdEtmEntry second{kEtmNotExecuted, TdEtmKind::Unresolved, 0, 0, 2, 0};
    const std::string a = Line(first, 1, kEtmListingTabLine);
    // The copy lets the check catch any change made to the first string by formatting the second.
    const std::string copy = a;
    const std::string b = Line(second, 2, kEtmListingTabLine);
    EXPECT_EQ(a, copy);
    EXPECT_NE(a, b);

    auto format = [](const TdEtmEntry& entry, uint32_t number, const std::string& expected, bool& same)
    {
        // Each thread formats with its own settings, since the formatter can write the frequency
        // back into them.
        TdJTagTraceSettings own;
        // Each thread sets its own flag before the loop, so a false result means a mismatch in one
        // of the 2000 formats.
        same = true;
        for (int i = 0; i < 2000; ++i)
        {
            bool valid = false;
            uint32_t address = 0;
            same = same && TdEtmFormatListing(entry, number, kEtmListingTabLine, valid, address, own,
                                              FakeDisassembly) == expected;
        }
    };
    bool sameA = false;
    bool sameB = false;
    // std::thread copies its arguments, so references are wrapped to hand the results back to
    // these flags.
    std::thread one(format, std::cref(first), 1u, std::cref(copy), std::ref(sameA));
    std::thread two(format, std::cref(second), 2u, std::cref(b), std::ref(sameB));
    one.join();
    two.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

} // namespace

// ETMv3 items in the listing and the window cells, and the fragments the store keeps.
#include "runtime/ResString.h"
#include "trace/etm3/TdEtm3Listing.h"
#include "trace/etm3/TdTraceETM3DataProviderFragment.h"

#include <gtest/gtest.h>

namespace
{

TdEtm3TraceItem Item(uint8_t kind, uint32_t time, uint32_t address, uint32_t extra = 0)
{
    TdEtm3TraceItem item;
    item.kind = kind;
    item.time = time;
    item.address = address;
    item.extra = extra;
    return item;
}

TdEtm3ListingOptions StubOptions()
{
    TdEtm3ListingOptions options;
    options.disassemble = [](uint32_t) { return std::string("2001     MOVS     R0, #1    ; one"); };
    return options;
}

std::string Line(const TdEtm3TraceItem& item, int mode, const TdEtm3ListingOptions& options = StubOptions())
{
    bool valid = false;
    uint32_t address = 0;
    return TdEtm3FormatListing(item, 7, mode, valid, address, options);
}

} // namespace

TEST(Etm3Listing, InstructionLinesSplitTheDisassembly)
{
    const TdEtm3TraceItem item = Item(kEtm3Instruction, 42, 0x08000306);
    EXPECT_EQ(Line(item, kEtm3ListingCells), "000007\t000042\t0x08000306\t2001\t");
    EXPECT_EQ(Line(item, kEtm3ListingTabLine), "000007\t000042\t0x08000306\t2001\tMOVS\tR0, #1\t; one ; ");
    EXPECT_EQ(
        Line(item, kEtm3ListingLine),
        "000007    000042        0x08000306  2001        MOVS     R0, #1                       ; one ; ");
}

TEST(Etm3Listing, CommentsNameEventsNotExecutedAndCancelledInstructions)
{
    struct Case
    {
        TdEtm3TraceItem item;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {Item(kEtm3TraceOn, 0, 0), LoadStr(32158)},
        {Item(kEtm3Overflow, 0, 0), LoadStr(32159)},
        {Item(kEtm3DebugExit, 0, 0), ""},
        {Item(kEtm3PeriodicSync, 0, 0), LoadStr(32161)},
        {Item(kEtm3Trigger, 0, 0), LoadStr(32415)},
        {Item(kEtm3ExceptionEntry, 0, 11), LoadStr(32419) + " 11"},
        {Item(kEtm3ExceptionExit, 0, 11), LoadStr(32420)},
        {Item(kEtm3NotExecuted, 0, 0x100), LoadStr(32162)},
        {Item(kEtm3Instruction, 0, 0x100, kEtm3Cancelled), LoadStr(32443)},
        {Item(kEtm3Instruction, 0, 0x100, kEtm3Cancelled | 3), LoadStr(32442) + " 0x103"},
        {Item(kEtm3NotExecuted, 0, 0x100, 3), LoadStr(32444) + " 0x3"},
    };
    for (const Case& c : cases)
    {
        const std::string cells = Line(c.item, kEtm3ListingCells);
        EXPECT_EQ(cells.substr(cells.rfind('\t') + 1), c.reason) << int(c.item.kind);
    }
}

TEST(Etm3Listing, EventsAreNotValidAndShowNoAddress)
{
    bool valid = true;
    uint32_t address = 1;
    const std::string cells = TdEtm3FormatListing(Item(kEtm3ExceptionEntry, 5, 3), 0, kEtm3ListingCells,
                                                  valid, address, StubOptions());
    EXPECT_FALSE(valid);
    EXPECT_EQ(cells, "000000\t000005\t\t\t" + LoadStr(32419) + " 3");

    DkLocation location{9, 0, 9};
    bool notPc = false;
    std::vector<std::string> five;
    TdEtm3GetEntry(Item(kEtm3Instruction, 5, 0x100), 1, &location, &five, &notPc, StubOptions());
    EXPECT_EQ(location.address, 0x100u);
    EXPECT_FALSE(notPc);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[2], "0x00000100");
    TdEtm3GetEntry(Item(kEtm3Trigger, 5, 0), 1, nullptr, nullptr, &notPc, StubOptions());
    EXPECT_TRUE(notPc);
}

TEST(Etm3Listing, TimesShowWithTheirUnit)
{
    EXPECT_EQ(TdEtm3FormatTime(999), "999 ns");
    EXPECT_EQ(TdEtm3FormatTime(999999), "999.999 \u00B5s");
    EXPECT_EQ(TdEtm3FormatTime(1000000), "1.000000 ms");
    EXPECT_EQ(TdEtm3FormatTime(4294967296ull), "4.294967296 s");

    TdEtm3ListingOptions options = StubOptions();
    options.showTime = true;
    options.showTimeFrequency = 0; // taken as 1 Hz
    const std::string cells = Line(Item(kEtm3Instruction, 2, 0x100), kEtm3ListingCells, options);
    EXPECT_NE(cells.find("\t2.000000000 s\t"), std::string::npos) << cells;
}

TEST(Etm3Listing, HeadersCarryTheColumnTitles)
{
    const std::string header = Line(Item(0, 0, 0), kEtm3ListingHeader);
    EXPECT_EQ(header.rfind('+'), header.size() - 35) << "the rule ends the fixed-width header";
    EXPECT_NE(header.find(LoadStr(31783)), std::string::npos);
    const std::string tabs = Line(Item(0, 0, 0), kEtm3ListingTabHeader);
    EXPECT_EQ(std::count(tabs.begin(), tabs.end(), '\t'), 9);
}

// The core went through an instruction that failed its condition: it is code at its address (it
// counts where executed code counts), marked as having failed; a cancelled one is not code.
TEST(Etm3Fragment, ItemTableHoldsCodeItemsForEveryUncancelledInstructionConditionFailedOnesIncluded)
{
    const std::vector<TdEtm3TraceItem> items = {
        Item(kEtm3Instruction, 110, 0x08000300),
        Item(kEtm3NotExecuted, 112, 0x08000302),
        Item(kEtm3Instruction, 115, 0x08000304, kEtm3Cancelled),
        Item(kEtm3ExceptionEntry, 120, 3),
        Item(kEtm3Instruction, 121, 0x08000400),
    };
    const TdTraceETM3DataProviderFragment fragment(items, true, 100);
    EXPECT_TRUE(fragment.ContinuesPrevious());
    EXPECT_EQ(fragment.StartTime(), 100u);
    ASSERT_EQ(fragment.GetItemCount(), 5);
    const std::vector<std::pair<bool, uint64_t>> expected = {
        {true, 110}, {true, 112}, {false, 115}, {false, 120}, {true, 121}};
    for (int32_t index = 0; index < 5; ++index)
    {
        uint64_t time = 0;
        uint32_t pc = 0;
        EXPECT_EQ(fragment.Items().Read(index, time, pc), expected[index].first) << index;
        EXPECT_EQ(time, expected[index].second) << index;
        if (expected[index].first)
            EXPECT_EQ(pc, items[index].address);
        EXPECT_EQ(fragment.FailedCondition(index), index == 1) << index;
    }
    EXPECT_FALSE(fragment.FailedCondition(5));
    DkLocation location{};
    bool notCode = true;
    EXPECT_TRUE(fragment.GetItemCells(4, &location, nullptr, &notCode));
    EXPECT_FALSE(notCode);
    EXPECT_EQ(location.address, 0x08000400u);
    EXPECT_FALSE(fragment.GetItemCells(5, &location, nullptr, &notCode));
}

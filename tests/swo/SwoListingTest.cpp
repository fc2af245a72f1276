// The SWO trace list: the six cells of each record kind, and the fragment's items.
#include "trace/swo/TdJTagTraceSWODataProvider.h"
#include "trace/swo/TdSwoDecoder.h"

#include "runtime/ResString.h"

#include <gtest/gtest.h>

namespace
{

// Runs one fresh decoder with its counters reset and keeps only the records it yields; the
// first-timestamp flag stays as the decoder starts, unlike the test below, which clears it.
std::vector<SwoPacketRecord> Decode(std::vector<uint8_t> bytes, SwoDecodeSettings settings = {})
{
    TdSwoDecoder decoder;
    decoder.ResetCounters();
    SwoDecodeOutput out;
    decoder.Decode(bytes, false, false, settings, out);
    return out.records;
}

// Points the location and not-code outputs at locals when the caller passes none, so GetItemCells
// always gets valid pointers; a failed read fails the test but still returns whatever cells were
// filled.
std::vector<std::string> Cells(const TdTraceSWODataProviderFragment& fragment, int32_t item,
                               DkLocation* location = nullptr, bool* notCode = nullptr)
{
    std::vector<std::string> cells;
    DkLocation unused{};
    bool code = true;
    EXPECT_TRUE(
        fragment.GetItemCells(item, location ? location : &unused, &cells, notCode ? notCode : &code));
    return cells;
}

TEST(SwoListing, EachRecordKindHasItsCells)
{
    SwoDecodeSettings settings;
    // These settings decide how the first oversized timestamp is bounded; with them, row 0 shows a
    // time of 64.
    settings.lastRunCycles = 100;
    settings.pcSampleCycTap = 0;
    settings.pcSamplePostCnt = 0;
    // An oversized first timestamp (bounded to the sample period of 64 cycles), ITM port 3 "AB", TC1
    // timestamp 5, short timestamp 2, data value on comparator 1 (read), event counters, a PC sample and a
    // lone 00.
    TdSwoDecoder decoder;
    decoder.ResetCounters();
    // Both resets put the decoder in the state that the expected times below depend on.
    decoder.ClearFirstTimestampFlag();
    SwoDecodeOutput out;
    const std::vector<uint8_t> bytes = {0xC0, 0xC8, 0x01, 0x1A, 0x41, 0x42, 0xD0, 0x05, 0x20, 0x96,
                                        0x34, 0x12, 0x05, 0x21, 0x17, 0x01, 0x10, 0x00, 0x08, 0x00};
    decoder.Decode(bytes, false, false, settings, out);
    // Twenty bytes decode to eight records, one for each packet named in the comment above.
    const TdTraceSWODataProviderFragment fragment(false, out.records);
    ASSERT_EQ(fragment.GetItemCount(), 8);

    using Row = std::vector<std::string>;
    // The delta bytes C8 01 read as 72 + 1×128 = 200, shown as the value, while the time column
    // holds the bounded 64; later timestamps add to it: 64 + 5 = 69, then 69 + 2 = 71, which every
    // later record keeps.
    EXPECT_EQ(Cells(fragment, 0), (Row{"000000", "C0C801", "64", LoadStr(32383), "200", "Cycles Adjusted"}));
    EXPECT_EQ(Cells(fragment, 1), (Row{"000001", "1A4142", "64", "ITM(3)", "0x41 0x42 ", ""}));
    // Types 4 and 6 share their kind text.
    EXPECT_EQ(Cells(fragment, 2), (Row{"000002", "D005", "69", LoadStr(32384), "5", ""}));
    EXPECT_EQ(Cells(fragment, 3), (Row{"000003", "20", "71", LoadStr(32384), "2", ""}));
    // The value 0x1234 is the payload bytes 34 12, read low byte first.
    EXPECT_EQ(Cells(fragment, 4), (Row{"000004", "963412", "71", LoadStr(32394), "0x00001234",
                                       LoadStr(32396) + ", " + LoadStr(32397) + " 1"}));
    // Payload 0x21 is 33, and its two set bits are reported as Cyc and CPI.
    EXPECT_EQ(Cells(fragment, 5), (Row{"000005", "0521", "71", LoadStr(32388), "33",
                                       "Cyc=1, Fold=0, LSU=0, Sleep=0, Exc=0, CPI=1"}));
    DkLocation location{};
    bool notCode = true;
    EXPECT_EQ(Cells(fragment, 6, &location, &notCode),
              (Row{"000006", "1701100008", "71", "PC", "0x08001000", ""}));
    EXPECT_FALSE(notCode);
    EXPECT_EQ(location.address, 0x08001000u);
    // Reading the ITM row with the same outputs sets notCode back to true, so the flag is written
    // for each item rather than left over from the PC row.
    Cells(fragment, 1, &location, &notCode);
    EXPECT_TRUE(notCode);
    // A lone 00 becomes an unknown record that still carries the running time of 71.
    EXPECT_EQ(Cells(fragment, 7), (Row{"000007", "00", "71", "???", "", ""}));
    // Mode 3 gives the fixed-width line of the same cells; the save tests use mode 3 for the plain
    // form and mode 6 for the tab form.
    EXPECT_EQ(FormatSwoRecord(&out.records[1], 1, 3, nullptr, nullptr),
              "000001    1A4142       64           ITM(3)                        0x41 0x42    ");
    // Item numbers count from the store's first item, which is 0.
    uint64_t time = 0;
    uint32_t pc = 0;
    // Items() answers only for PC samples: item 6 yields its PC, and item 1, an ITM record, reads
    // false.
    EXPECT_TRUE(fragment.Items().Read(6, time, pc));
    EXPECT_EQ(pc, 0x08001000u);
    EXPECT_FALSE(fragment.Items().Read(1, time, pc));
}

TEST(SwoListing, InvalidBytesShowAsUnknown)
{
    // Both bytes decode to records of unknown kind; the second keeps 94 as its raw cell.
    const TdTraceSWODataProviderFragment fragment(false, Decode({0x00, 0x94}));
    EXPECT_EQ(Cells(fragment, 0), (std::vector<std::string>{"000000", "00", "0", "???", "", ""}));
    EXPECT_EQ(Cells(fragment, 1)[1], "94");
}

TEST(SwoListing, TabFieldsEndInATab)
{
    // Fields count from zero; the last field, which has no tab after it, reads as empty, as does a
    // field between two adjacent tabs.
    EXPECT_EQ(GetTabField("a\tb\tc", 1), "b");
    EXPECT_EQ(GetTabField("a\tb\tc", 2), "");
    EXPECT_EQ(GetTabField("a\t\t", 1), "");
}

} // namespace

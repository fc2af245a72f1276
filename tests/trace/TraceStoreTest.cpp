// The fragment store as a provider serves it: rows, function lines and items, dropping, stripes,
// show source, segments, finding by time, and fragments it must refuse.
#include "TraceTestSupport.h"

#include "trace/DbuTraceStore.h"

namespace
{

using namespace TraceTest;

class TraceStoreTest : public TraceFixture
{
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        provider = std::make_unique<TestProvider>();
        provider->ResetColumns();
        provider->SetEnabled(true);
    }
    void TearDown() override
    {
        provider.reset();
        TraceFixture::TearDown();
    }

    void Add(const FragmentSpec& spec) { provider->AddFragment(std::make_unique<TestFragment>(spec)); }

    // A row as a window shows it: "<stripe><segment> time | text", stripe '~', a segment start
    // '|', or "-" when the row does not exist.
    std::string Row(uint64_t row)
    {
        std::vector<std::string> cells;
        TraceEntryRecord record;
        if (!provider->GetLineCells(row, &cells, &record))
            return "-";
        std::string text = std::string(record.stripe ? "~" : " ") + (record.continuesPrevious ? " " : "|");
        for (size_t index = 0; index < cells.size(); ++index)
            text += (index ? " | " : " ") + cells[index];
        return text;
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (uint64_t row = 0; row < provider->GetRowCount64(); ++row)
            rows.push_back(Row(row));
        return rows;
    }

    std::unique_ptr<TestProvider> provider;
};

TEST_F(TraceStoreTest, RowsShowSourceLinesThenTheItemsOwnRow)
{
    Add(CodeRun(100, 0x1000, 3, false));
    // 0x1000 has a source line; the texts of every row go into the instruction column, and
    // source rows carry the engine's columns empty.
    EXPECT_EQ(Rows(), (std::vector<std::string>{" |  | src 0x1000 | ", " | 100 | ins 0x1000",
                                                "~  101 | ins 0x1002", "   102 | ins 0x1004"}));
    TraceEntryRecord record;
    ASSERT_TRUE(provider->GetLineCells(0, nullptr, &record));
    EXPECT_TRUE(record.isSource);
    EXPECT_FALSE(record.isItemLine);
    ASSERT_TRUE(provider->GetLineCells(1, nullptr, &record));
    EXPECT_TRUE(record.isItemLine);
    EXPECT_TRUE(record.isCode);
    EXPECT_EQ(record.index, 0);
    EXPECT_EQ(record.location.address, 0x1000u);
    EXPECT_EQ(Row(4), "-");
}

TEST_F(TraceStoreTest, ShowSourceOffAndOnRebuildsTheRowsFromTheOldestItem)
{
    provider->maxItems = 4;
    Add(CodeRun(100, 0x1000, 3));
    Add(CodeRun(200, 0x1010, 3)); // drops the first fragment
    ASSERT_EQ(provider->GetItemCount(), 3);
    EXPECT_EQ(Row(0), "    | src 0x1010 | ");
    provider->SetShowSource(false);
    EXPECT_FALSE(provider->GetShowSource());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"   200 | ins 0x1010", "~  201 | ins 0x1012",
                                                "   202 | ins 0x1014"}));
    provider->SetShowSource(true);
    EXPECT_EQ(provider->GetRowCount64(), 4u);
    EXPECT_EQ(Row(0), "    | src 0x1010 | ");
}

TEST_F(TraceStoreTest, DroppingPastTheLimitKeepsTheNewestFragmentWhole)
{
    Add(CodeRun(0, 0x1002, 60000));
    Add(CodeRun(60000, 0x1002, 60000));
    EXPECT_EQ(provider->GetItemCount(), 60000);
    EXPECT_EQ(provider->Store().FragmentCount(), 1);
    TraceEntryRecord record;
    std::vector<std::string> cells;
    ASSERT_TRUE(provider->GetItem(0, &cells, &record));
    EXPECT_EQ(cells[0], "60000");
    EXPECT_EQ(record.line, 0u);

    // One fragment larger than the limit stays alone.
    provider->maxItems = 1000;
    Add(CodeRun(200000, 0x1002, 5000));
    EXPECT_EQ(provider->GetItemCount(), 5000);
    EXPECT_EQ(provider->Store().FragmentCount(), 1);
}

TEST_F(TraceStoreTest, StripesFollowTheHeldItemAlsoAfterAnOddDrop)
{
    provider->SetShowSource(false);
    provider->maxItems = 4;
    Add(CodeRun(100, 0x1002, 3));
    Add(CodeRun(200, 0x1002, 3)); // 3 items dropped
    std::vector<bool> stripes;
    for (uint64_t row = 0; row < provider->GetRowCount64(); ++row)
    {
        TraceEntryRecord record;
        ASSERT_TRUE(provider->GetLineCells(row, nullptr, &record));
        stripes.push_back(record.stripe);
        EXPECT_EQ(record.index, static_cast<int32_t>(row));
    }
    EXPECT_EQ(stripes, (std::vector<bool>{false, true, false}));
}

TEST_F(TraceStoreTest, SegmentsStartWhereAFragmentDoesNotContinue)
{
    provider->SetShowSource(false);
    Add(CodeRun(100, 0x1002, 2, false)); // rows 0-1
    Add(CodeRun(102, 0x1006, 2, true));  // rows 2-3
    Add(CodeRun(500, 0x1002, 2, false)); // rows 4-5
    TraceEntryRecord record;
    ASSERT_TRUE(provider->GetLineCells(4, nullptr, &record));
    EXPECT_FALSE(record.continuesPrevious);
    ASSERT_TRUE(provider->GetLineCells(2, nullptr, &record));
    EXPECT_TRUE(record.continuesPrevious);

    EXPECT_EQ(provider->FindSegmentStartLine(3, false), 0); // inside the first segment
    EXPECT_EQ(provider->FindSegmentStartLine(4, false), 0); // the start of a segment: the one before
    EXPECT_EQ(provider->FindSegmentStartLine(5, false), 4);
    EXPECT_EQ(provider->FindSegmentStartLine(1, true), 4);
    EXPECT_EQ(provider->FindSegmentStartLine(4, true), -1);
    EXPECT_EQ(provider->FindSegmentStartLine(0, false), -1); // nothing before the first segment
    EXPECT_EQ(provider->FindSegmentStartLine(6, true), -1);  // no such item
}

TEST_F(TraceStoreTest, FindingByTimeStaysInsideTheSegmentThatCoversTheTime)
{
    Add(CodeRun(100, 0x1002, 3, false, 10));  // items 0-2 at 100, 110, 120
    Add(CodeRun(130, 0x1102, 2, true, 10));   // items 3-4 at 130, 140
    Add(CodeRun(1000, 0x1202, 2, false, 10)); // items 5-6 at 1000, 1010: a gap before them
    struct Probe
    {
        uint64_t time;
        bool found;
        int32_t item;
    };
    const Probe probes[] = {
        {99, false, 0},   // before the oldest item
        {100, true, 0},   // the first item's own time
        {105, true, 1},   // between items
        {125, true, 3},   // past the end of a fragment, into the next one of its segment
        {130, true, 3},   // exactly where a continuing fragment starts
        {500, false, 0},  // in the gap between the segments
        {1000, true, 5},  // exactly where the next segment starts
        {1005, true, 6},  //
        {2000, false, 0}, // after the newest item
    };
    for (const Probe& probe : probes)
    {
        SCOPED_TRACE(probe.time);
        int32_t item = -1;
        DkLocation location{};
        EXPECT_EQ(provider->FindItemByTime(probe.time, &item, &location), probe.found);
        if (probe.found)
        {
            EXPECT_EQ(item, probe.item);
            TraceEntryRecord record;
            ASSERT_TRUE(provider->GetItem(item, nullptr, &record));
            EXPECT_EQ(location.address, record.location.address);
        }
    }
}

TEST_F(TraceStoreTest, FindingByTimeWithALocationSkipsNonCodeItems)
{
    Add({false, 100, {{0x1002, 0, true}, {0, 5, false}, {0x1006, 5, true}}});
    int32_t item = -1;
    EXPECT_TRUE(provider->FindItemByTime(103, &item, nullptr));
    EXPECT_EQ(item, 1);
    DkLocation location{};
    EXPECT_TRUE(provider->FindItemByTime(103, &item, &location));
    EXPECT_EQ(item, 2);
    EXPECT_EQ(location.address, 0x1006u);
}

TEST_F(TraceStoreTest, FragmentsOutOfTimeOrderKeepTheStoreConsistent)
{
    provider->SetShowSource(false);
    Add(CodeRun(1000, 0x1002, 2, false));
    Add(CodeRun(100, 0x1102, 2, false)); // older than the fragment before it
    EXPECT_EQ(provider->GetItemCount(), 4);
    EXPECT_EQ(Rows(), (std::vector<std::string>{" | 1000 | ins 0x1002", "~  1001 | ins 0x1004",
                                                " | 100 | ins 0x1102", "~  101 | ins 0x1104"}));
    // The newest segment that starts before a time is where it is looked for.
    int32_t item = -1;
    EXPECT_TRUE(provider->FindItemByTime(100, &item, nullptr));
    EXPECT_EQ(item, 2);
    EXPECT_FALSE(provider->FindItemByTime(1001, &item, nullptr));
    EXPECT_TRUE(provider->FindItemByTime(50, &item, nullptr) == false);
}

TEST_F(TraceStoreTest, AFragmentTooLargeToShowIsDroppedWithOneWarning)
{
    Add(CodeRun(0, 0x1002, 10));
    Add(CodeRun(100, 0x1002, DbuTraceDataProviderFragment::kMaxItems + 1));
    Add(CodeRun(100000, 0x1002, DbuTraceDataProviderFragment::kMaxItems + 1));
    EXPECT_EQ(provider->GetItemCount(), 10);
    EXPECT_EQ(WarningLines(), (std::vector<std::string>{"Internal error. Trace data lost."}));
    Add(CodeRun(200000, 0x1002, DbuTraceDataProviderFragment::kMaxItems));
    EXPECT_EQ(provider->GetItemCount(), DbuTraceDataProviderFragment::kMaxItems + 10);
}

TEST_F(TraceStoreTest, TheExtraTraceRefusesTooLargeFragmentsToo)
{
    provider->SetWindowIndex(1);
    Add(CodeRun(100, 0x1002, DbuTraceDataProviderFragment::kMaxItems + 1));
    EXPECT_EQ(provider->GetItemCount(), 0);
    EXPECT_EQ(WarningLines().size(), 1u);
    Add(CodeRun(100, 0x1002, 4));
    EXPECT_EQ(provider->GetItemCount(), 4);
    EXPECT_EQ(provider->GetFunctionRowCount64(), 0u);
}

// 0x1002 calls 0x2000, which returns at 0x2004 to 0x1006.
class FunctionLinesTest : public TraceStoreTest
{
protected:
    void SetUp() override
    {
        TraceStoreTest::SetUp();
        instructions.Set(0x1002, {3, 4, false, false, 0x2000});
        instructions.Set(0x2004, {6, 2, false, false, 0});
        provider->SetShowSource(false);
    }

    static FragmentSpec CallAndReturn(uint64_t time, bool continues)
    {
        return {continues, time, {{0x1002, 0}, {0x2000, 1}, {0x2002, 1}, {0x2004, 1}, {0x1006, 1}}};
    }

    std::string FunctionRow(uint64_t row)
    {
        std::vector<std::string> cells;
        TraceEntryRecord record;
        if (!provider->GetFunctionLineCells(row, &cells, &record))
            return "-";
        std::string text = std::string(record.stripe ? "~" : " ") + std::to_string(record.index);
        for (const std::string& cell : cells)
            text += " | " + cell;
        return text;
    }
};

TEST_F(FunctionLinesTest, CallsAndReturnsIntoAFrameBecomeIndentedLines)
{
    Add(CallAndReturn(100, false));
    ASSERT_EQ(provider->GetFunctionRowCount64(), 2u);
    // The call lies one level deeper than the return into the caller.
    EXPECT_EQ(FunctionRow(0), " 1 | 101 |  <no function>");
    EXPECT_EQ(FunctionRow(1), "~4 | 104 | <no function>");
    EXPECT_EQ(FunctionRow(2), "-");

    // An item maps to its last line and to the function line at or before it.
    TraceEntryRecord record;
    ASSERT_TRUE(provider->GetItem(2, nullptr, &record));
    EXPECT_EQ(record.line, 2u);
    EXPECT_EQ(record.index, 0);
    ASSERT_TRUE(provider->GetItem(0, nullptr, &record));
    EXPECT_EQ(record.index, -1);
    ASSERT_TRUE(provider->GetItem(4, nullptr, &record));
    EXPECT_EQ(record.index, 1);

    // A fragment without function lines takes the row of the nearest older one.
    Add(CodeRun(105, 0x1008, 2));
    ASSERT_TRUE(provider->GetItem(6, nullptr, &record));
    EXPECT_EQ(record.index, 1);
}

TEST_F(FunctionLinesTest, DroppingKeepsRowsAndDepthsConsistent)
{
    provider->maxItems = 5;
    Add(CallAndReturn(100, false));
    Add(CallAndReturn(200, true));
    ASSERT_EQ(provider->GetFunctionRowCount64(), 2u);
    // Rows count from the oldest line held; stripes from the lines since the last clear.
    EXPECT_EQ(FunctionRow(0), " 1 | 201 |  <no function>");
    EXPECT_EQ(FunctionRow(1), "~4 | 204 | <no function>");
    provider->Clear();
    EXPECT_EQ(provider->GetFunctionRowCount64(), 0u);
    EXPECT_EQ(provider->GetItemCount(), 0);
    Add(CallAndReturn(300, false));
    EXPECT_EQ(FunctionRow(0), " 1 | 301 |  <no function>");
}

TEST_F(FunctionLinesTest, ReadingBeyondTheHeldRangeLeavesTheRecordAlone)
{
    Add(CallAndReturn(100, false));
    TraceEntryRecord record;
    record.index = 77;
    EXPECT_FALSE(provider->GetItem(5, nullptr, &record));
    EXPECT_FALSE(provider->GetLineCells(5, nullptr, &record));
    EXPECT_FALSE(provider->GetFunctionLineCells(2, nullptr, &record));
    EXPECT_EQ(record.index, 77);
    EXPECT_FALSE(provider->ReadItem(5, nullptr, nullptr, nullptr));
    EXPECT_FALSE(provider->ReadItem(-1, nullptr, nullptr, nullptr));
}

TEST_F(TraceStoreTest, StatisticsGoToTheHostLog)
{
    provider->maxItems = 4;
    Add(CodeRun(100, 0x1002, 3));
    Add(CodeRun(200, 0x1002, 3));
    provider->DumpStatistics(true);
    const std::vector<KsLogLine> lines = sim.Model().LogLines();
    ASSERT_FALSE(lines.empty());
    const std::string& text = lines.back().text;
    EXPECT_EQ(lines.back().kind, 1u);
    EXPECT_NE(text.find("Internal trace statistics:\n  Number of fragments: 1\n  Number of items: 3\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Discarded items since clear: 3\n  Discarded items in session: 3\n"),
              std::string::npos);
    provider->DumpStatistics(false);
    EXPECT_NE(sim.Model().LogLines().back().text.find("Discarded items since clear: 0\n"), std::string::npos);
}

TEST_F(TraceStoreTest, CodeAddressesAreThoseOfTheFirstItemsHeld)
{
    Add({false, 0, {{0x1002, 0}, {0, 1, false}, {0x1006, 1}, {0x1008, 1}}});
    std::vector<uint32_t> pcs;
    provider->GetCodeAddresses(3, pcs);
    EXPECT_EQ(pcs, (std::vector<uint32_t>{0x1002, 0x1006}));
}

} // namespace

// The sliding find window: a search started from the trace window fills results from the
// beginning, grows as the framework asks, fills backward near the end of the trace, and shows
// the trace window at a result.
#include "SlidingWindowSupport.h"

#include "mfc/DfDialogs.h"
#include "tracewindows/DbuTraceFindDialogData.h"
#include "tracewindows/DbuTraceWindowTexts.h"

namespace
{

using namespace SlidingTest;

// Ordinals 0..9999 whose text holds "777": x777 for every thousand, and 7770..7779.
const std::vector<int64_t> kMatches = {777,  1777, 2777, 3777, 4777, 5777, 6777, 7770, 7771, 7772,
                                       7773, 7774, 7775, 7776, 7777, 7778, 7779, 8777, 9777};

// Column 0 is the source's Cycles column, whose text is the ordinal, so a request matches the
// ordinals whose decimal text contains findWhat.
TraceSearchRequest CyclesRequest(const std::string& text)
{
    TraceSearchRequest request;
    request.findWhat = text;
    request.searchColumn = 0;
    return request;
}

class SlidingFindWindowTest : public SlidingWindowFixture
{
protected:
    void SetUp() override
    {
        SlidingWindowFixture::SetUp();
        // 10,000 items, ordinals 0 to 9999, so "777" yields exactly kMatches.
        source = &Install(FirmwareTile(), 10'000);
    }
    std::vector<int64_t> ResultOrdinals(DbuSlidingTraceFindWindow& window)
    {
        std::vector<int64_t> ordinals;
        for (const DbuSlidingFindResult& result : window.Results()->results)
            ordinals.push_back(source->OrdinalOf(*result.position));
        return ordinals;
    }

    MemorySlidingSource* source = nullptr;
};

TEST_F(SlidingFindWindowTest, ANewSearchFillsFromTheBeginningAndGrowsForwardOnRequest)
{
    // The first search only opens the window; it is run again after the page is set to five rows,
    // so the fill holds five results.
    DbuSlidingTraceFindWindow::StartSlidingFind(CyclesRequest("777"), 0);
    DbuSlidingTraceFindWindow* window = DbuSlidingTraceFindWindow::Window(0);
    ASSERT_NE(window, nullptr) << "the search opens the window";
    window->SetPageRows(5);
    DbuSlidingTraceFindWindow::StartSlidingFind(CyclesRequest("777"), 0);
    EXPECT_EQ(ResultOrdinals(*window), std::vector<int64_t>(kMatches.begin(), kMatches.begin() + 5));
    SlidingWindowState state;
    window->GetState(state);
    EXPECT_EQ(state.rows, 5);
    EXPECT_TRUE(state.atStart);
    EXPECT_FALSE(state.atEnd);
    EXPECT_EQ(state.after, 0.5);

    // Asking for 100 more reaches the end of the trace with all 19 results.
    window->FetchForward(100, 0, state);
    EXPECT_EQ(ResultOrdinals(*window), kMatches);
    EXPECT_TRUE(state.atEnd);
    EXPECT_EQ(state.after, 0.0);
    // Each result shows its item's cycles and instruction.
    EXPECT_EQ(Cell(*window, 7, 0), "7770");
    DbuInstrText text;
    GetInstrInfo().GetText(source->ItemAt(7770).pc, text);
    // The second cell is the last disassembly line, the same text the source searches.
    EXPECT_EQ(Cell(*window, 7, 1), text.lines->back());

    // A search with no match leaves an empty window marked at its end.
    DbuSlidingTraceFindWindow::StartSlidingFind(CyclesRequest("no such text"), 0);
    window->GetState(state);
    EXPECT_EQ(state.rows, 0);
    EXPECT_TRUE(state.atEnd);
}

TEST_F(SlidingFindWindowTest, NearTheEndTheResultsMissingAheadAreFetchedBackward)
{
    DbuSlidingTraceFindWindow& window = FindWindow();
    DbuSlidingTraceFindWindow::StartSlidingFind(CyclesRequest("777"), 0);
    // fraction picks an ordinal and count the rows asked for. anchor is the row of the first
    // result at or after that ordinal, which equals the row count when no result follows, as in
    // the 1.0 and 7.0 cases.
    struct Case
    {
        double fraction;
        int32_t count;
        std::vector<int64_t> results;
        int32_t anchor;
    } cases[] = {
        {0.95, 5, {7777, 7778, 7779, 8777, 9777}, 4}, // one ahead, four before
        {0.0, 3, {777, 1777, 2777}, 0},               // the beginning never searches back
        {1.0, 2, {8777, 9777}, 2},                    // nothing ahead of the last item
        {-0.5, 3, {777, 1777, 2777}, 0},              // before the beginning: the beginning
        {7.0, 1, {9777}, 1},                          // past the end: the end
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fraction);
        SlidingWindowState state;
        int32_t anchor = -1;
        window.NavigateToFraction(c.fraction, c.count, anchor, state);
        EXPECT_EQ(ResultOrdinals(window), c.results);
        EXPECT_EQ(anchor, c.anchor);
        EXPECT_EQ(state.rows, static_cast<int32_t>(c.results.size()));
    }
    // Backward from the first result, then the beginning is marked.
    SlidingWindowState state;
    // Only 9777 is held after the last case; fetching back fills in every earlier result.
    window.FetchBackward(100, 0, state);
    EXPECT_EQ(ResultOrdinals(window), kMatches);
    EXPECT_TRUE(state.atStart);
}

TEST_F(SlidingFindWindowTest, ADoubleClickShowsTheTraceWindowWithTheResultCurrent)
{
    DbuSlidingTraceFindWindow& window = FindWindow();
    DbuSlidingTraceFindWindow::StartSlidingFind(CyclesRequest("777"), 0);
    // Row 3 holds the result at ordinal 3777.
    window.DoubleClick(3, 0);
    DbuSlidingTraceWindow* trace = DbuSlidingTraceWindow::Window();
    ASSERT_NE(trace, nullptr) << "the double click opens it";
    int64_t ordinal = -1;
    const int32_t row = trace->GetCurrentRow(ordinal);
    EXPECT_EQ(ordinal, 3777);
    ASSERT_GE(row, 0);
    // The trace window's current item carries tick count 3777, since the source's ticks equal its
    // ordinals.
    EXPECT_EQ(trace->Batch()[static_cast<size_t>(trace->RowItems()[static_cast<size_t>(row)])].time.Count(),
              3777u);
    // The find window's current row is the result the user picked.
    window.SetCurrentRow(3, ordinal);
    EXPECT_EQ(window.GetCurrentRow(ordinal), 3);
    EXPECT_EQ(ordinal, 3777);
}

TEST_F(SlidingFindWindowTest, SwitchingOrClearingTheTraceEmptiesTheResults)
{
    DbuSlidingTraceFindWindow& window = FindWindow();
    DbuSlidingTraceWindow& trace = TraceWindow();
    // Runs each command in turn. The source is enabled again first, so the second command also
    // starts from an enabled trace with results.
    for (void (DbuSlidingTraceWindow::*command)() :
         {&DbuSlidingTraceWindow::ToggleEnable, &DbuSlidingTraceWindow::Clear})
    {
        SetSlidingTraceProviderEnabled(source, true);
        DbuSlidingTraceFindWindow::StartSlidingFind(CyclesRequest("777"), 0);
        SlidingWindowState state;
        window.GetState(state);
        ASSERT_GT(state.rows, 0);
        (trace.*command)();
        window.GetState(state);
        EXPECT_EQ(state.rows, 0);
        EXPECT_TRUE(state.atStart && state.atEnd);
    }
}

TEST_F(SlidingFindWindowTest, TheTraceWindowsFindRunsTheDialogAndSearchesWhatItAccepted)
{
    // The user asks for "9777" in the cycles column and presses OK.
    class AcceptFind : public DfDlgInvoker
    {
    public:
        // Stands in for the find dialog registered under this name: it records the columns offered
        // and answers 9777 in column 0.
        AcceptFind() : DfDlgInvoker(TraceWindowText::kFindDialogName) {}
        int Invoke(void* data) override
        {
            auto* dialog = static_cast<DbuTraceFindDialogData*>(data);
            columns = dialog->columns;
            dialog->findWhat = "9777";
            dialog->searchColumn = 0;
            return 0;
        }
        std::vector<std::string> columns;
    };
    static AcceptFind dialog;
    DbuSlidingTraceWindow& trace = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    trace.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    trace.Find();
    DbuSlidingTraceFindWindow* window = DbuSlidingTraceFindWindow::Window(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ResultOrdinals(*window), std::vector<int64_t>{9777});
    // The offered columns are the source's Cycles column followed by the instruction column.
    EXPECT_EQ(dialog.columns, (std::vector<std::string>{"Cycles", "Trace"}));
}

} // namespace

// The sliding function-trace window over the firmware's run: rows of calls, interrupts, return
// points and discontinuities, navigated by tick count, read backward from where it shows.
#include "SlidingWindowSupport.h"

#include <algorithm>

namespace
{

using namespace SlidingTest;
using Dbu::Trace::Raw;

class SlidingFuncWindowTest : public SlidingWindowFixture
{
protected:
    static int64_t Ticks(const Raw& row) { return static_cast<int64_t>(row.time.Count()); }
};

TEST_F(SlidingFuncWindowTest, ATraceWithoutCallsGivesNoRowsForAWholeRead)
{
    std::vector<uint32_t> tile;
    for (uint32_t index = 0; index < 5000; ++index)
        tile.push_back(0x20000000 + 2 * (index % 64));
    Install(tile, 5000);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, anchor, state);
    EXPECT_EQ(state.rows, 0);
    EXPECT_TRUE(state.atEnd);
    EXPECT_TRUE(state.atStart);
}

TEST_F(SlidingFuncWindowTest, NavigatingToATickCountShowsTheRowsAroundThatTime)
{
    Install(FirmwareTile(), 1'000'000);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(500'000, 20, anchor, state);
    ASSERT_GE(state.rows, 20);
    EXPECT_EQ(anchor, 0);
    EXPECT_GE(Ticks(window.Rows().front()), 500'000);

    // With rows asked for before the time, they come first and the anchor counts them.
    anchor = 5;
    window.NavigateToOrdinal(500'000, 20, anchor, state);
    EXPECT_GE(anchor, 5);
    ASSERT_LT(anchor, state.rows);
    EXPECT_LT(Ticks(window.Rows().front()), 500'000);
    EXPECT_GE(Ticks(window.Rows().back()), 500'000);
    EXPECT_FALSE(state.atStart);
    EXPECT_FALSE(state.atEnd);
    for (size_t row = 1; row < window.Rows().size(); ++row)
        EXPECT_LE(Ticks(window.Rows()[row - 1]), Ticks(window.Rows()[row]));
    for (const Raw& row : window.Rows())
        EXPECT_TRUE(row.kind == 0 || row.kind == 2 || row.kind == 4 || row.kind == 5) << row.kind;

    // The selected time picks the last row not after it.
    window.SelectSlidingFunctionTraceTime(Dbu::Trace::Timestamp::OfCount(0, 500'000), false);
    int64_t ticks = -1;
    const int32_t selected = window.GetCurrentRow(ticks);
    EXPECT_EQ(ticks, 500'000);
    ASSERT_GE(selected, 0);
    EXPECT_LE(Ticks(window.Rows()[static_cast<size_t>(selected)]), 500'000);
    if (static_cast<size_t>(selected) + 1 < window.Rows().size())
        EXPECT_GT(Ticks(window.Rows()[static_cast<size_t>(selected) + 1]), 500'000);
}

TEST_F(SlidingFuncWindowTest, FetchingBackwardKeepsTheShallowestRowAtDepthZero)
{
    Install(FirmwareTile(), 1'000'000);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(300'000, 30, anchor, state);
    const int64_t firstBefore = Ticks(window.Rows().front());
    const int32_t dropped = window.FetchBackward(30, 10, state);
    EXPECT_GE(dropped, 0);
    EXPECT_LT(Ticks(window.Rows().front()), firstBefore);
    const auto lowest = std::min_element(window.Rows().begin(), window.Rows().end(),
                                         [](const Raw& a, const Raw& b) { return a.depth < b.depth; });
    EXPECT_EQ(lowest->depth, 0);
    // A call's name is indented by a dot per level.
    for (size_t row = 0; row < window.Rows().size(); ++row)
        if (window.Rows()[row].kind == 0)
        {
            const std::string call = Cell(window, static_cast<int64_t>(row), 2);
            const size_t dots = call.find_first_not_of('.');
            EXPECT_EQ(dots, static_cast<size_t>(window.Rows()[row].depth)) << call;
        }
    const int64_t lastBefore = Ticks(window.Rows().back());
    window.FetchForward(30, 0, state);
    EXPECT_GT(Ticks(window.Rows().back()), lastBefore);
}

TEST_F(SlidingFuncWindowTest, TheKeysJumpToTheEndsAndARefreshWithRowsChangesNothing)
{
    const auto tile = static_cast<int64_t>(FirmwareTile().size());
    Install(FirmwareTile(), 3 * tile);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    window.SetPageRows(20);
    window.HandleChar('d');
    SlidingWindowState state;
    window.GetState(state);
    ASSERT_GT(state.rows, 0);
    EXPECT_GT(Ticks(window.Rows().back()), 2 * tile);
    window.HandleChar('a');
    window.GetState(state);
    EXPECT_TRUE(state.atStart);
    EXPECT_LT(Ticks(window.Rows().front()), tile);

    const std::vector<Raw> rows = window.Rows();
    int32_t anchor = 7;
    window.NavigateToOrdinal(UxSlidingNavigation::kRefresh, 20, anchor, state);
    EXPECT_EQ(anchor, 7);
    EXPECT_EQ(window.Rows(), rows);
}

TEST_F(SlidingFuncWindowTest, ADiscontinuityRowHasNoAddressAndARedMarker)
{
    const auto tile = static_cast<int64_t>(FirmwareTile().size());
    Install(FirmwareTile(), 3 * tile);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 3;
    window.NavigateToOrdinal(tile, 10, anchor, state);
    const auto found = std::find_if(window.Rows().begin(), window.Rows().end(),
                                    [&](const Raw& row) { return row.kind == 5 && Ticks(row) == tile; });
    ASSERT_NE(found, window.Rows().end());
    const auto row = static_cast<int64_t>(found - window.Rows().begin());
    UxRowContent content;
    ASSERT_TRUE(window.GetRowCells(row, content));
    ASSERT_EQ(content.cells.size(), 3u);
    EXPECT_EQ(UxU2M(content.cells[0]), std::to_string(tile));
    EXPECT_EQ(UxU2M(content.cells[1]), "");
    EXPECT_EQ(UxU2M(content.cells[2]), "<discontinuity>");
    EXPECT_EQ(content.formats[2].textColor, 0x0000FFu);
    EXPECT_EQ(content.formats.size(), 4u);
}

TEST_F(SlidingFuncWindowTest, SelectingARowWhileBrowsingMovesTheTraceWindowToItsTime)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 100'000);
    DbuSlidingTraceWindow& trace = TraceWindow();
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(40'000, 20, anchor, state);
    ASSERT_GT(state.rows, 3);
    source.SetBrowsing(true);
    const int64_t selected = Ticks(window.Rows()[3]);
    int64_t ticks = -1;
    window.SetCurrentRow(3, ticks);
    EXPECT_EQ(ticks, selected);
    int64_t ordinal = -1;
    trace.GetCurrentRow(ordinal);
    EXPECT_EQ(ordinal, ticks) << "the trace window shows the row's item";
    EXPECT_LE(trace.Batch().front().time.Count(), static_cast<uint64_t>(ticks));
    EXPECT_GE(trace.Batch().back().time.Count(), static_cast<uint64_t>(ticks));
}

} // namespace

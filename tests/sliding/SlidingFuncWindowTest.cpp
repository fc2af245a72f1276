// The sliding function-trace window over the firmware's run: rows of calls, interrupts, return
// points and discontinuities, navigated by tick count, read backward from where it shows.
#include "SlidingWindowSupport.h"

#include "trace/PcSequence.h"

#include <algorithm>
#include <limits>

namespace
{

using namespace SlidingTest;
using Dbu::Trace::Raw;

class SlidingFuncWindowTest : public SlidingWindowFixture
{
protected:
    // Tick counts equal ordinals in MemorySlidingSource, so this is also the row's item ordinal.
    static int64_t Ticks(const Raw& row) { return static_cast<int64_t>(row.time.Count()); }
};

TEST_F(SlidingFuncWindowTest, ATraceWithoutCallsGivesNoRowsForAWholeRead)
{
    // 5000 items cycling through 64 addresses two bytes apart. The length equals the tile, so
    // there are no discontinuity rows either.
    std::vector<uint32_t> tile;
    for (uint32_t index = 0; index < 5000; ++index)
        tile.push_back(0x20000000 + 2 * (index % 64));
    Install(tile, 5000);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, anchor, state);
    // There is nothing to show, yet the whole trace was read, so both ends are marked.
    EXPECT_EQ(state.rows, 0);
    EXPECT_TRUE(state.atEnd);
    EXPECT_TRUE(state.atStart);
}

// Addresses without calls, as one tile (so without discontinuities either).
std::vector<uint32_t> WithoutCalls(size_t items)
{
    // Up to 4096 distinct addresses, repeated within the tile.
    std::vector<uint32_t> tile(items);
    for (size_t index = 0; index < items; ++index)
        tile[index] = 0x20000000 + 2 * static_cast<uint32_t>(index % 4096);
    return tile;
}

TEST_F(SlidingFuncWindowTest, ATraceWithoutCallsIsReadOverRequestsThatEachReadABoundedStretch)
{
    // Ten times the per-request scan limit, so no single request can cover the trace.
    constexpr int64_t kLimit = DbuSlidingTraceFuncWindow::kScanItems;
    constexpr int64_t kItems = 10 * kLimit;
    MemorySlidingSource& source = Install(WithoutCalls(kItems), kItems);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    int64_t mark = source.itemsRead;
    // Items read since the previous call, taken from the source's itemsRead counter.
    auto readSinceMark = [&]
    {
        const int64_t read = source.itemsRead - mark;
        mark = source.itemsRead;
        return read;
    };

    // A jump into the middle reads a bounded stretch both ways and says it has not seen the ends.
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToFraction(0.5, 100, anchor, state);
    EXPECT_LE(readSinceMark(), 4 * kLimit);
    EXPECT_EQ(state.rows, 0);
    EXPECT_FALSE(state.atStart);
    EXPECT_FALSE(state.atEnd);
    EXPECT_GT(state.after, 0.0);

    // Fetching on continues where the last request stopped: no stretch is read twice.
    int32_t requests = 0;
    while (!state.atEnd && requests < 100)
    {
        window.FetchForward(100, 0, state);
        EXPECT_LE(readSinceMark(), kLimit);
        ++requests;
    }
    // From the middle, half the trace is five limits ahead, so at most six requests of one limit
    // each reach the end.
    EXPECT_LE(requests, kItems / 2 / kLimit + 1);
    requests = 0;
    while (!state.atStart && requests < 100)
    {
        window.FetchBackward(100, 0, state);
        // Backward requests may read up to three limits each, and at most seven should reach the
        // start.
        EXPECT_LE(readSinceMark(), 3 * kLimit);
        ++requests;
    }
    EXPECT_LE(requests, kItems / 2 / kLimit + 2);
    // The whole trace read: no rows, and both ends reached.
    EXPECT_EQ(state.rows, 0);
    EXPECT_TRUE(state.atStart);
    EXPECT_TRUE(state.atEnd);

    // The end key reads back from the end a bounded stretch only.
    window.HandleChar('d');
    EXPECT_LE(readSinceMark(), 4 * kLimit);
    window.GetState(state);
    EXPECT_TRUE(state.atEnd);
    EXPECT_FALSE(state.atStart);
}

TEST_F(SlidingFuncWindowTest, CallsFartherApartThanOneRequestReadsAreAllShownByFetchingOn)
{
    // A stretch of the firmware's run with its calls, then more items without calls than one
    // request reads; repeated three times.
    std::vector<uint32_t> tile(FirmwareTile().begin(), FirmwareTile().begin() + 3000);
    // Longer than two scan limits, so several forward requests pass through it without finding
    // rows.
    const std::vector<uint32_t> gap = WithoutCalls(2 * DbuSlidingTraceFuncWindow::kScanItems + 500);
    tile.insert(tile.end(), gap.begin(), gap.end());
    // Three copies, so the trace also has discontinuities at the two tile restarts.
    const auto items = static_cast<int64_t>(3 * tile.size());
    MemorySlidingSource& source = Install(tile, items);

    // Every row of the trace, decoded in one pass.
    std::vector<Raw> expected;
    {
        // Reads the whole trace 100 items at a time through the source's own Read, which advances
        // the position, and decodes every row in order.
        DbuCallSequenceDecoder decoder;
        decoder.SetServiceProvider(0);
        std::unique_ptr<DbuSlidingTracePosition> at = source.PositionAtFraction(0.0);
        std::vector<Dbu::Trace::TraceItem> read;
        while (source.Read(*at, 100, read) > 0)
        {
            Dbu::Trace::PcSequence sequence(read.data(), static_cast<uint32_t>(read.size()));
            decoder.Decode(sequence, expected);
        }
        // Keeps only kinds 0, 2, 4 and 5, the kinds the tick-count test below requires of every
        // window row.
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [](const Raw& row) {
                                          return row.kind != 0 && row.kind != 2 && row.kind != 4 &&
                                                 row.kind != 5;
                                      }),
                       expected.end());
    }
    ASSERT_GE(expected.size(), 9u);

    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 200, anchor, state);
    EXPECT_TRUE(state.atStart);
    int32_t requests = 0;
    // Capped at 100 requests, so a window that never reaches the end fails rather than hangs.
    while (!state.atEnd && requests < 100)
    {
        window.FetchForward(200, 0, state);
        ++requests;
    }
    ASSERT_TRUE(state.atEnd);
    // Rows are compared by tick count, kind and address only.
    auto same = [](const Raw& a, const Raw& b)
    { return a.time.Count() == b.time.Count() && a.kind == b.kind && a.address == b.address; };
    ASSERT_EQ(window.Rows().size(), expected.size());
    EXPECT_TRUE(std::equal(window.Rows().begin(), window.Rows().end(), expected.begin(), same));

    // From the end backward: each request adds rows in front until the first row of the trace.
    window.NavigateToOrdinal(UxSlidingNavigation::kEnd, 20, anchor, state);
    requests = 0;
    while (!state.atStart && requests < 100)
    {
        // An empty window counts as starting past the last item, so any first row fetched passes.
        const int64_t first = window.Rows().empty() ? items : Ticks(window.Rows().front());
        window.FetchBackward(20, 0, state);
        if (!window.Rows().empty())
        {
            EXPECT_LE(Ticks(window.Rows().front()), first);
        }
        ++requests;
    }
    ASSERT_TRUE(state.atStart);
    ASSERT_FALSE(window.Rows().empty());
    EXPECT_TRUE(same(window.Rows().front(), expected.front()));
}

TEST_F(SlidingFuncWindowTest, NavigatingToATickCountShowsTheRowsAroundThatTime)
{
    Install(FirmwareTile(), 1'000'000);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(500'000, 20, anchor, state);
    ASSERT_GE(state.rows, 20);
    // Anchor 0 asks for no rows before the time, so the first row is at or after it.
    EXPECT_EQ(anchor, 0);
    EXPECT_GE(Ticks(window.Rows().front()), 500'000);

    // With rows asked for before the time, they come first and the anchor counts them.
    anchor = 5;
    // Five rows are asked for before the time, and the anchor returned is the row at the time,
    // after at least those five.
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
    // The current row is the last one not after tick 500,000, while the ticks reported are the
    // selected time itself.
    int64_t ticks = -1;
    const int32_t selected = window.GetCurrentRow(ticks);
    EXPECT_EQ(ticks, 500'000);
    ASSERT_GE(selected, 0);
    EXPECT_LE(Ticks(window.Rows()[static_cast<size_t>(selected)]), 500'000);
    if (static_cast<size_t>(selected) + 1 < window.Rows().size())
    {
        EXPECT_GT(Ticks(window.Rows()[static_cast<size_t>(selected) + 1]), 500'000);
    }
}

TEST_F(SlidingFuncWindowTest, FetchingBackwardKeepsTheShallowestRowAtDepthZero)
{
    Install(FirmwareTile(), 1'000'000);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(300'000, 30, anchor, state);
    const int64_t firstBefore = Ticks(window.Rows().front());
    // Asks for 30 rows in front and allows up to 10 to be dropped from the back.
    const int32_t dropped = window.FetchBackward(30, 10, state);
    EXPECT_GE(dropped, 0);
    EXPECT_LT(Ticks(window.Rows().front()), firstBefore);
    const auto lowest = std::min_element(window.Rows().begin(), window.Rows().end(),
                                         [](const Raw& a, const Raw& b) { return a.depth < b.depth; });
    // After rows are added in front, the shallowest row held must still be at depth 0.
    EXPECT_EQ(lowest->depth, 0);
    // A call's name is indented by a dot per level.
    for (size_t row = 0; row < window.Rows().size(); ++row)
        if (window.Rows()[row].kind == 0)
        {
            // Column 2 holds the call name after one dot per depth level.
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
    // Three copies of the tile, so the end rows lie in the third copy and the start rows in the
    // first.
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

    // A refresh over rows still inside the trace must leave both the rows and the anchor as they
    // were.
    const std::vector<Raw> rows = window.Rows();
    int32_t anchor = 7;
    window.NavigateToOrdinal(UxSlidingNavigation::kRefresh, 20, anchor, state);
    EXPECT_EQ(anchor, 7);
    EXPECT_EQ(window.Rows(), rows);
}

TEST_F(SlidingFuncWindowTest, FractionsOutsideTheTraceAndATraceThatShrinksWhilePagedAreClamped)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 100'000);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    // Rows at the beginning, or the last rows of the trace.
    struct Case
    {
        double fraction;
        bool atStart;
    } cases[] = {{-0.5, true},
                 {-std::numeric_limits<double>::infinity(), true},
                 {1.5, false},
                 {std::numeric_limits<double>::quiet_NaN(), true}};
    // NaN and -infinity land at the start, like the source's mapping of non-finite fractions to 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fraction);
        SlidingWindowState state;
        // Anchor 3 asks for rows before the target; at either end it must still name a held row.
        int32_t anchor = 3;
        window.NavigateToFraction(c.fraction, 20, anchor, state);
        ASSERT_GT(state.rows, 0);
        EXPECT_GE(anchor, 0);
        EXPECT_LT(anchor, state.rows);
        EXPECT_EQ(state.atStart, c.atStart);
        if (c.atStart)
        {
            EXPECT_LT(Ticks(window.Rows().front()), 1000);
        }
        else
        {
            EXPECT_GT(Ticks(window.Rows().back()), 99'000);
        }
    }

    SlidingWindowState state;
    int32_t anchor = 0;
    // At 0.9 the rows lie near ordinal 90,000, so shrinking to 50,000 leaves them all past the
    // end.
    window.NavigateToFraction(0.9, 20, anchor, state);
    const std::vector<Raw> held = window.Rows();
    source.ShrinkTo(50'000);
    window.FetchForward(20, 0, state);
    EXPECT_EQ(window.Rows(), held) << "nothing after the end: the rows held stay";
    EXPECT_TRUE(state.atEnd);
    // Backward reads now come from the shrunken trace, and the rows must still rise in tick order.
    window.FetchBackward(20, 0, state);
    for (size_t row = 1; row < window.Rows().size(); ++row)
        EXPECT_LE(Ticks(window.Rows()[row - 1]), Ticks(window.Rows()[row]));
    // On an empty trace every call must cope, and navigation ends with no rows and both ends
    // marked.
    source.ShrinkTo(0);
    window.FetchBackward(20, 0, state);
    window.FetchForward(20, 0, state);
    window.NavigateToFraction(0.5, 20, anchor, state);
    EXPECT_EQ(state.rows, 0);
    EXPECT_TRUE(state.atStart);
    EXPECT_TRUE(state.atEnd);
}

TEST_F(SlidingFuncWindowTest, ADiscontinuityRowHasNoAddressAndARedMarker)
{
    const auto tile = static_cast<int64_t>(FirmwareTile().size());
    Install(FirmwareTile(), 3 * tile);
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 3;
    // Ordinal tile is the first item of the second copy, which the source flags as a
    // discontinuity.
    window.NavigateToOrdinal(tile, 10, anchor, state);
    const auto found = std::find_if(window.Rows().begin(), window.Rows().end(),
                                    [&](const Raw& row) { return row.kind == 5 && Ticks(row) == tile; });
    ASSERT_NE(found, window.Rows().end());
    const auto row = static_cast<int64_t>(found - window.Rows().begin());
    UxRowContent content;
    ASSERT_TRUE(window.GetRowCells(row, content));
    ASSERT_EQ(content.cells.size(), 3u);
    // The cells are the tick count, an empty address and the marker text.
    EXPECT_EQ(UxU2M(content.cells[0]), std::to_string(tile));
    EXPECT_EQ(UxU2M(content.cells[1]), "");
    EXPECT_EQ(UxU2M(content.cells[2]), "<discontinuity>");
    EXPECT_EQ(content.formats[2].textColor, 0x0000FFu);
    EXPECT_EQ(content.formats.size(), 4u);
}

TEST_F(SlidingFuncWindowTest, SelectingARowWhileBrowsingMovesTheTraceWindowAndTheTimelineMarkerToItsTime)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 100'000);
    DbuSlidingTraceWindow& trace = TraceWindow();
    DbuSlidingTraceFuncWindow& window = FunctionWindow();
    SlidingWindowState state;
    int32_t anchor = 0;
    window.NavigateToOrdinal(40'000, 20, anchor, state);
    ASSERT_GT(state.rows, 3);
    source.SetBrowsing(true);
    // Row 3's tick count is also the ordinal the trace window must select.
    const int64_t selected = Ticks(window.Rows()[3]);
    int64_t ticks = -1;
    window.SetCurrentRow(3, ticks);
    EXPECT_EQ(ticks, selected);
    int64_t ordinal = -1;
    trace.GetCurrentRow(ordinal);
    EXPECT_EQ(ordinal, ticks) << "the trace window shows the row's item";
    EXPECT_LE(trace.Batch().front().time.Count(), static_cast<uint64_t>(ticks));
    EXPECT_GE(trace.Batch().back().time.Count(), static_cast<uint64_t>(ticks));
    // And the timeline's call-stack marker shows the row's time.
    ASSERT_FALSE(TimeMarkers().empty());
    EXPECT_EQ(TimeMarkers().back(),
              std::make_pair(static_cast<uint64_t>(ticks) * 1000, std::string("CallStack")));
    for (const auto& [time, label] : TimeMarkers())
        EXPECT_EQ(label, "CallStack");
}

} // namespace

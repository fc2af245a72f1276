// The sliding trace window over an in-memory source made from the test firmware's run: paging
// a long trace both ways, its rows and colours, keyboard navigation, the loop and
// discontinuity scans with their log messages, and bad input.
#include "SlidingWindowSupport.h"

#include "kernelapi/DkLocationOps.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxProgressBarProvider.h"
#include "tracewindows/DbuSlidingTraceScan.h"

#include <cmath>
#include <limits>
#include <map>
#include <regex>

namespace
{

using namespace SlidingTest;
using Dbu::Trace::Timestamp;
namespace ItemFlag = Dbu::Trace::ItemFlag;

class SlidingTraceWindowTest : public SlidingWindowFixture
{
protected:
    // The background of every instruction row, by the ordinal of its item.
    static std::map<uint64_t, UxColorRef> Stripes(DbuSlidingTraceWindow& window)
    {
        // Keyed by the item's time count, which is its ordinal under the fixture's
        // one-tick-per-item clock, so snapshots taken before and after paging compare the same
        // item even though its row has moved.
        std::map<uint64_t, UxColorRef> stripes;
        for (int64_t row = 0; row < window.NumberOfRows(); ++row)
        {
            UxRowContent content;
            EXPECT_TRUE(window.GetRowCells(row, content));
            // RowItems maps each row to its item's index in Batch; an item with several rows
            // writes its key more than once and its last row's colour stays.
            const auto item = static_cast<size_t>(window.RowItems()[static_cast<size_t>(row)]);
            // Only the first format is read: these tests take index 0 as the whole row's colours.
            stripes[window.Batch()[item].time.Count()] = content.formats.at(0).background;
        }
        return stripes;
    }
    // Every ordinal held in both maps has the same colour in both; answers how many are.
    static size_t SameStripes(const std::map<uint64_t, UxColorRef>& a,
                              const std::map<uint64_t, UxColorRef>& b)
    {
        size_t shared = 0;
        // Ordinals present in only one map are skipped; the count lets a test require that enough
        // items were compared.
        for (const auto& [ordinal, colour] : a)
            if (auto found = b.find(ordinal); found != b.end())
            {
                EXPECT_EQ(found->second, colour) << "item " << ordinal;
                ++shared;
            }
        return shared;
    }
    // Both ends need a non-empty batch, since front() and back() are undefined on an empty vector.
    static uint64_t FirstOrdinal(DbuSlidingTraceWindow& window)
    {
        return window.Batch().front().time.Count();
    }
    static uint64_t LastOrdinal(DbuSlidingTraceWindow& window) { return window.Batch().back().time.Count(); }
    int64_t CurrentOrdinal(DbuSlidingTraceProvider& source)
    {
        // Starts at -1 so a source without a current item yields -1.
        int64_t ordinal = -1;
        source.GetCurrent(ordinal);
        return ordinal;
    }
    // Formats a pc the way the window's log messages are compared below.
    static std::string Location(uint32_t pc) { return LocationToText(DkLocation{0, 0, pc}); }
};

TEST_F(SlidingTraceWindowTest, PagesATenMillionItemTraceBothWaysKeepingEveryItemsStripe)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 10'000'000);
    // Mixed display off, so no source rows are interleaved with the instruction rows.
    source.SetShowSource(false);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    // Asks for 200 items around the middle; with ten million items about half the trace lies
    // before the batch and neither end is reached.
    window.NavigateToFraction(0.5, 200, row, state);
    ASSERT_EQ(window.Batch().size(), 200u);
    EXPECT_NEAR(state.before, 0.5, 0.001);
    EXPECT_FALSE(state.atStart);
    EXPECT_FALSE(state.atEnd);
    EXPECT_EQ(state.rows, window.NumberOfRows());

    // Forward page by page, each time letting an odd number of items go at the front.
    std::map<uint64_t, UxColorRef> before = Stripes(window);
    uint64_t last = LastOrdinal(window);
    for (int page = 0; page < 5; ++page)
    {
        // An item's own row is its last, so this is the number of rows belonging to items 0..36;
        // dropping an odd count checks that stripes follow the ordinal, not the row's position.
        const int32_t keepRow = window.RowOfItem(36) + 1; // items 0..36 may go: 37 of them
        // Appends 100 items and drops the leading rows given, answering how many it dropped.
        const int32_t removed = window.FetchForward(100, keepRow, state);
        EXPECT_EQ(removed, keepRow);
        EXPECT_EQ(LastOrdinal(window), last + 100);
        last = LastOrdinal(window);
        const std::map<uint64_t, UxColorRef> after = Stripes(window);
        // On the first page 200 items less 37 dropped leaves 163 earlier items to compare, above
        // the 100 required.
        EXPECT_GT(SameStripes(before, after), 100u);
        before = after;
    }
    // Backward, dropping rows at the end.
    uint64_t first = FirstOrdinal(window);
    for (int page = 0; page < 5; ++page)
    {
        // Prepends 51 items, again an odd count, so the first ordinal falls by exactly 51 each
        // page.
        window.FetchBackward(51, 40, state);
        EXPECT_EQ(FirstOrdinal(window), first - 51);
        first = FirstOrdinal(window);
        const std::map<uint64_t, UxColorRef> after = Stripes(window);
        EXPECT_GT(SameStripes(before, after), 100u);
        before = after;
    }
    // The rows stay the batch's, item by item in trace order.
    for (size_t index = 1; index < window.Batch().size(); ++index)
        ASSERT_EQ(window.Batch()[index].time.Count(), window.Batch()[index - 1].time.Count() + 1);

    // The ends: nothing comes after the last item or before the first.
    window.NavigateToOrdinal(UxSlidingNavigation::kEnd, 200, row, state);
    EXPECT_TRUE(state.atEnd);
    EXPECT_EQ(state.after, 0.0);
    EXPECT_EQ(LastOrdinal(window), 9'999'999u);
    // At the end FetchForward drops nothing, answers 0 and leaves the batch unchanged.
    EXPECT_EQ(window.FetchForward(100, 0, state), 0);
    EXPECT_EQ(LastOrdinal(window), 9'999'999u);
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 200, row, state);
    EXPECT_TRUE(state.atStart);
    EXPECT_EQ(FirstOrdinal(window), 0u);
    window.FetchBackward(100, 0, state);
    EXPECT_EQ(FirstOrdinal(window), 0u);
    EXPECT_TRUE(state.atStart);
}

TEST_F(SlidingTraceWindowTest, AnItemsRowsAreItsSourceLinesWhenMixedThenItsFurtherLinesEndingInItsOwnRow)
{
    // Flags run parallel to the tile; item 3 is marked not executed.
    std::vector<uint32_t> flags(FirmwareTile().size(), 0);
    flags[3] = ItemFlag::NotExecuted;
    MemorySlidingSource& source = Install(FirmwareTile(), 1000, flags);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    for (bool mixed : {true, false})
    {
        source.SetShowSource(mixed);
        window.NavigateToOrdinal(UxSlidingNavigation::kStart, 60, row, state);
        bool sawSource = false;
        // For every item in the batch, gathers the kinds of all rows mapped to it, in row order.
        for (int32_t item = 0; item < static_cast<int32_t>(window.Batch().size()); ++item)
        {
            std::vector<uint8_t> kinds;
            for (size_t at = 0; at < window.RowItems().size(); ++at)
                if (window.RowItems()[at] == item)
                    kinds.push_back(window.RowKinds()[at]);
            ASSERT_FALSE(kinds.empty());
            if (item == 3)
            {
                // A not-executed item gets one marker row and no source rows, even with mixed
                // display on.
                EXPECT_EQ(kinds, std::vector<uint8_t>{DbuSlidingTraceWindow::kMarkerRow});
                const int32_t marker = window.RowOfItem(3);
                EXPECT_EQ(Cell(window, marker, 1), "") << "a marker has no instruction";
                EXPECT_EQ(Cell(window, marker, 0), "3") << "but the source's column";
                continue;
            }
            DbuInstrText text;
            GetInstrInfo().GetText(window.Batch()[static_cast<size_t>(item)].pc, text);
            // Expected rows: the source lines only when mixed, their kinds numbered from 0, then
            // the disassembly lines, at least one, the last being the instruction row.
            const uint32_t sourceRows = mixed ? text.sourceLines : 0;
            ASSERT_EQ(kinds.size(), sourceRows + std::max<uint32_t>(text.disassemblyLines, 1));
            for (uint32_t k = 0; k < sourceRows; ++k)
                EXPECT_EQ(kinds[k], k);
            EXPECT_EQ(kinds.back(), DbuSlidingTraceWindow::kInstructionRow);
            sawSource = sawSource || sourceRows > 0;
            // The instruction's own row shows its text and the source's column.
            const int32_t own = window.RowOfItem(item);
            EXPECT_EQ(Cell(window, own, 1), text.lines->back());
            // Column 0 holds the item's batch index, which equals its ordinal here because the
            // batch starts at the trace's start.
            EXPECT_EQ(Cell(window, own, 0), std::to_string(item));
        }
        EXPECT_EQ(sawSource, mixed) << "the firmware's lines come with mixed display only";
    }
}

TEST_F(SlidingTraceWindowTest, ADiscontinuityItemIsRedWithItsSourceRowsDarkRed)
{
    const size_t tile = FirmwareTile().size();
    // Three tiles, so the item at ordinal tile, where the tile starts again, carries the
    // discontinuity flag checked below.
    MemorySlidingSource& source = Install(FirmwareTile(), static_cast<int64_t>(3 * tile));
    source.SetShowSource(true);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(static_cast<int64_t>(tile), 40, row, state);
    // The batch starts at or before ordinal tile, so subtracting the first ordinal gives the
    // discontinuity item's index in Batch.
    const int32_t item = static_cast<int32_t>(tile - FirstOrdinal(window));
    ASSERT_NE(window.Batch()[static_cast<size_t>(item)].flags & ItemFlag::Discontinuity, 0u);
    for (size_t at = 0; at < window.RowItems().size(); ++at)
    {
        UxRowContent content;
        ASSERT_TRUE(window.GetRowCells(static_cast<int64_t>(at), content));
        const bool ofItem = window.RowItems()[at] == item;
        // Kinds of 99 and below are treated as source rows; the expected colour depends on whether
        // the row belongs to the discontinuity item and whether it is a source row.
        const bool sourceRow = window.RowKinds()[at] <= 99;
        const UxColorRef expected =
            ofItem ? (sourceRow ? 0x000096 : 0x0000FF) : (sourceRow ? 0x969696 : 0x000000);
        EXPECT_EQ(content.formats.at(0).textColor, expected) << "row " << at;
        // Each row's formats hold one entry more than its cells.
        EXPECT_EQ(content.formats.size(), content.cells.size() + 1);
    }
}

TEST_F(SlidingTraceWindowTest, KeyNavigationMovesByItemAndStopsOutsideTheRowsAtEitherEnd)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 1000);
    // Mixed display is on, so items may span several rows and moving by item differs from moving
    // by row.
    source.SetShowSource(true);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    int64_t ordinal = -1;
    window.SetCurrentRow(window.RowOfItem(0), ordinal);
    EXPECT_EQ(ordinal, 0);
    // -1 is a row above the list: nothing precedes item 0; down from item 0's own row lands one
    // row further, on item 1's first row.
    EXPECT_EQ(window.KeyNav(kUxNavUp, 0, 10), -1);
    EXPECT_EQ(window.KeyNav(kUxNavDown, 0, 10), window.RowOfItem(0) + 1);
    EXPECT_EQ(window.KeyNav(kUxNavPageDown, 0, 10), window.RowOfItem(0) + 10);
    window.SetCurrentRow(window.RowOfItem(49), ordinal);
    EXPECT_EQ(ordinal, 49);
    // Item 49 is the batch's last, so down answers NumberOfRows, one past the last row.
    EXPECT_EQ(window.KeyNav(kUxNavDown, 0, 10), window.NumberOfRows());
    // Up from an item goes to the last row of the item before it.
    window.SetCurrentRow(window.RowOfItem(20), ordinal);
    EXPECT_EQ(window.KeyNav(kUxNavUp, 0, 10), window.RowOfItem(19));
}

TEST_F(SlidingTraceWindowTest, ExitingAndEnteringALoopLogsWhereAndMovesThere)
{
    // E, then three passes of A B C, then D and filler.
    constexpr uint32_t A = 0x20000100, B = 0x20000102, C = 0x20000104, D = 0x20000200, E = 0x20000300;
    // Ordinals: E is 0, the three passes run 1..9 and D is 10; the filler pcs are all distinct, so
    // no further loop follows.
    std::vector<uint32_t> tile = {E, A, B, C, A, B, C, A, B, C, D};
    for (uint32_t filler = 0; filler < 100; ++filler)
        tile.push_back(0x20001000 + 2 * filler);
    // As many items as the tile, so the tile is not repeated.
    MemorySlidingSource& source = Install(tile, static_cast<int64_t>(tile.size()));
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);

    MarkLog();
    // From ordinal 1 (A) the forward scan finds the three-instruction loop, counts the nine items
    // 1..9 inside it and lands on D at ordinal 10, whose time is logged.
    source.SetCurrentOrdinal(1);
    window.HandleChar('>');
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"Detected loop from " + Location(A) + " (3 instructions long).",
                                        "Exited loop after 9 instructions. Address: " + Location(D) +
                                            ", at time: " + Timestamp::OfCount(0, 10).ToString(0, 0)}));
    EXPECT_EQ(CurrentOrdinal(source), 10);
    EXPECT_LE(FirstOrdinal(window), 10u) << "the view shows the item";
    EXPECT_GE(LastOrdinal(window), 10u);

    MarkLog();
    // From ordinal 9 the backward scan starts at 8, a B, so the loop is reported from B; it covers
    // 1..9 and lands on E at ordinal 0.
    source.SetCurrentOrdinal(9);
    window.HandleChar('<');
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"Detected loop from " + Location(B) + " (3 instructions long).",
                                        "Entered loop 9 instructions back. Address: " + Location(E) +
                                            ", at time: " + Timestamp::OfCount(0, 0).ToString(0, 0)}));
    EXPECT_EQ(CurrentOrdinal(source), 0);
}

TEST_F(SlidingTraceWindowTest, ALoopThatRunsToAnEndOfTheTraceSaysSoAndLeavesTheViewAlone)
{
    // A B C over and over, as one tile: no discontinuity either.
    constexpr uint32_t A = 0x20000100, B = 0x20000102, C = 0x20000104;
    std::vector<uint32_t> tile;
    // 120 items with A at every multiple of 3, so ordinal 4 is B and ordinal 59 is C.
    for (int pass = 0; pass < 40; ++pass)
        tile.insert(tile.end(), {A, B, C});
    MemorySlidingSource& source = Install(tile, static_cast<int64_t>(tile.size()));
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    struct Case
    {
        int64_t from;
        char key;
        uint32_t loopStart;
        const char* last;
    } cases[] = {{4, '>', B, "Loop continued to end of trace."},
                 // Backward the scan starts at the item before the current one.
                 {60, '<', C, "Loop continued to beginning of trace."}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(1, c.key));
        source.SetCurrentOrdinal(c.from);
        MarkLog();
        window.HandleChar(static_cast<uint32_t>(c.key));
        EXPECT_EQ(LogTexts(),
                  (std::vector<std::string>{
                      "Detected loop from " + Location(c.loopStart) + " (3 instructions long).", c.last}));
        // When the loop reaches an end of the trace the current item does not move.
        EXPECT_EQ(CurrentOrdinal(source), c.from);
    }
}

TEST_F(SlidingTraceWindowTest, NoLoopWithinTheSearchLengthLeavesTheViewAlone)
{
    std::vector<uint32_t> tile;
    // 3000 distinct pcs, so no loop exists within the 1000 items searched.
    for (uint32_t index = 0; index < 3000; ++index)
        tile.push_back(0x20000000 + 2 * index);
    MemorySlidingSource& source = Install(tile, 3000);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    MarkLog();
    source.SetCurrentOrdinal(5);
    window.HandleChar('>');
    EXPECT_EQ(LogTexts(),
              std::vector<std::string>{"No loop detected. (Max search length: 1000 instructions.)"});
    EXPECT_EQ(CurrentOrdinal(source), 5);
    EXPECT_EQ(FirstOrdinal(window), 0u);
    // Nothing to leave at the end of the trace either way.
    source.SetCurrentOrdinal(2999);
    MarkLog();
    window.HandleChar('<');
    EXPECT_EQ(LogTexts(),
              std::vector<std::string>{"No loop detected. (Max search length: 1000 instructions.)"});
}

TEST_F(SlidingTraceWindowTest, DiscontinuityScansLogTheCountAndShowWhereTheyStopped)
{
    const auto tile = static_cast<int64_t>(FirmwareTile().size());
    MemorySlidingSource& source = Install(FirmwareTile(), 2 * tile + 500);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    MarkLog();
    // Matches what follows the fixed prefix: an optional rate with three decimals, then the
    // closing parenthesis.
    const std::regex rate(R"(( \(\d+\.\d{3} MSamples/s\))?\))");
    auto message = [&](const std::string& head, int64_t count)
    {
        // Takes the log lines since the last mark, marks again for the next step, and answers "ok"
        // only when exactly one line carries the expected head and count.
        const std::vector<std::string> lines = LogTexts();
        MarkLog();
        if (lines.size() != 1)
            return std::string("lines: ") + std::to_string(lines.size());
        const std::string prefix = head + " (searched " + std::to_string(count) + " instructions.";
        if (lines[0].rfind(prefix, 0) != 0 || !std::regex_match(lines[0].substr(prefix.size()), rate))
            return lines[0];
        return std::string("ok");
    };
    // Discontinuities at `tile` and `2 * tile`; the current item itself is never examined, so
    // each key steps on from the discontinuity it is on. A step from -1 goes on from where the
    // last one landed.
    struct Step
    {
        int64_t from;
        char key;
        const char* head;
        int64_t count;
        int64_t landsAt;
    } steps[] = {
        {0, ']', "Found discontinuity", tile - 1, tile},
        {-1, ']', "Found discontinuity", tile - 1, 2 * tile},
        {-1, ']', "No discontinuity found", 499, 2 * tile + 499},
        {-1, '[', "Found discontinuity", 498, 2 * tile},
        {-1, '[', "Found discontinuity", tile - 1, tile},
        {-1, '[', "No discontinuity found", tile, 0},
        {tile + 1, ']', "Found discontinuity", tile - 2, 2 * tile},
        {tile + 10, '[', "Found discontinuity", 9, tile},
        {tile - 1, '[', "No discontinuity found", tile - 1, 0},
        {2 * tile + 499, ']', "No discontinuity found", 0, 2 * tile + 499},
    };
    // Worked counts: forward from 0 examines 1..tile and stops on tile, counting tile - 1, so a
    // found item is not counted; forward from 2 * tile finds none in the 499 items up to 2 * tile
    // + 499 and lands there; backward from tile finds none in tile - 1..0, tile items, and lands
    // on 0.
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::string(1, step.key) + " from " + std::to_string(step.from));
        if (step.from >= 0)
            source.SetCurrentOrdinal(step.from);
        window.HandleChar(static_cast<uint32_t>(step.key));
        // The scan may finish off the user-interface thread; FinishScan must succeed before its
        // log line and landing are checked.
        ASSERT_TRUE(FinishScan(window));
        EXPECT_EQ(message(step.head, step.count), "ok");
        EXPECT_EQ(CurrentOrdinal(source), step.landsAt);
    }
    // A search to the end shows the end.
    source.SetCurrentOrdinal(2 * tile + 1);
    window.HandleChar(']');
    ASSERT_TRUE(FinishScan(window));
    // The batch now reaches the trace's last item.
    window.GetState(state);
    EXPECT_TRUE(state.atEnd);
}

// A scan of a long trace runs on the framework's pool in steps: the key returns at once, the
// user-interface thread keeps serving its queue between the steps, and each step reads a bounded
// stretch. A scan the user cancels (its progress bar), a new scan or the window's end stops it.
TEST_F(SlidingTraceWindowTest, ADiscontinuityScanRunsOffTheUserInterfaceThreadInBoundedSteps)
{
    // One tile as long as the trace, with discontinuities at `tile` and `2 * tile` only.
    const auto tile = static_cast<int64_t>(FirmwareTile().size());
    // Large enough that scanning far takes many steps of kScanStepItems each.
    constexpr int64_t kItems = 3'000'000;
    std::vector<uint32_t> pcs(static_cast<size_t>(kItems));
    std::vector<uint32_t> flags(pcs.size(), 0);
    for (size_t index = 0; index < pcs.size(); ++index)
        pcs[index] = FirmwareTile()[index % FirmwareTile().size()];
    flags[static_cast<size_t>(tile)] = flags[static_cast<size_t>(2 * tile)] = ItemFlag::Discontinuity;
    MemorySlidingSource& source = Install(std::move(pcs), kItems, std::move(flags));
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);

    // The key only starts the scan; each step it takes on the pool reads at most its share.
    source.SetCurrentOrdinal(tile + 1);
    // itemsRead counts the items the source has handed out, so differences measure what each step
    // read.
    const int64_t readBefore = source.itemsRead;
    window.HandleChar(']');
    // The key returns with the scan still running and the current item not yet moved.
    EXPECT_TRUE(window.IsScanning());
    EXPECT_EQ(CurrentOrdinal(source), tile + 1);
    int steps = 0;
    while (window.IsScanning())
    {
        const int64_t read = source.itemsRead;
        // Waits until a chore is queued for the user-interface thread, then runs the queue; each
        // round may read at most one step's share.
        ASSERT_TRUE(UxWaitForUiChore(60000));
        UxPumpUiQueue();
        EXPECT_LE(source.itemsRead - read, DbuSlidingTraceWindow::kScanStepItems);
        ++steps;
    }
    EXPECT_EQ(CurrentOrdinal(source), 2 * tile);
    EXPECT_GE(steps, 1);
    // From tile + 1 to 2 * tile is tile - 1 items, so the total stays within tile plus one read
    // chunk of overshoot.
    EXPECT_LE(source.itemsRead - readBefore, tile + DbuSlidingTraceScan::kChunk);

    // Over a trace without a discontinuity ahead it takes many steps; a cancel through its
    // progress bar ends it where it stands, and says so.
    struct Cancelling : UxProgressBarProvider
    {
        void BarOpened(const UxProgressBar&) override {}
        void BarMoved(const UxProgressBar&, int) override { ++moves; }
        void BarMessage(const UxProgressBar&, const std::string&) override {}
        void BarClosed(const UxProgressBar&) override {}
        // Asks to cancel from the third progress move on, so the scan stops partway.
        bool CancelRequested(const UxProgressBar&) override { return moves >= 3; }
        int moves = 0;
    } cancelling;
    UxProgressBarProvider* const previous = UxSetProgressBarProvider(&cancelling);
    const int64_t last = kItems - 1;
    // Starts ten steps before the last item with no discontinuity ahead, so uncancelled the scan
    // would run about ten steps to the end.
    source.SetCurrentOrdinal(last - 10 * DbuSlidingTraceWindow::kScanStepItems);
    MarkLog();
    window.HandleChar(']');
    ASSERT_TRUE(FinishScan(window));
    UxSetProgressBarProvider(previous);
    EXPECT_EQ(cancelling.moves, 3);
    const int64_t stoppedAt = CurrentOrdinal(source);
    // Stopped strictly between start and end: the cancel left the current item where the scan
    // stood.
    EXPECT_GT(stoppedAt, last - 10 * DbuSlidingTraceWindow::kScanStepItems);
    EXPECT_LT(stoppedAt, last);
    ASSERT_EQ(LogTexts().size(), 1u);
    // A cancelled scan is logged as a no-find message with its count.
    EXPECT_EQ(LogTexts()[0].rfind("No discontinuity found (searched ", 0), 0u) << LogTexts()[0];

    // A second key while a scan runs replaces it; closing the window stops the one left.
    source.SetCurrentOrdinal(0);
    // This scan from 0 would stop on tile; the one from tile + 1 replaces it and lands on 2 *
    // tile.
    window.HandleChar(']');
    source.SetCurrentOrdinal(tile + 1);
    window.HandleChar(']');
    ASSERT_TRUE(FinishScan(window));
    EXPECT_EQ(CurrentOrdinal(source), 2 * tile);
    source.SetCurrentOrdinal(0);
    window.HandleChar('[');
    window.HandleChar(']');
    // Closing the window while scans run stops them, so the current item stays at 0.
    UxCloseAllListWindows();
    UxPumpUiQueue();
    EXPECT_EQ(CurrentOrdinal(source), 0);

    // A source replaced while a scan reads it: the scan stops before the source goes.
    DbuSlidingTraceWindow& reopened = TraceWindow();
    reopened.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    source.SetCurrentOrdinal(0);
    reopened.HandleChar(']');
    // Installing another source replaces the one being scanned; the scan has stopped by the time
    // Install returns, and the old reference is not used again.
    Install(FirmwareTile(), 1000);
    EXPECT_FALSE(reopened.IsScanning());
    UxCloseAllListWindows();
    UxPumpUiQueue();
}

TEST_F(SlidingTraceWindowTest, WithoutACurrentItemTheScanKeysDoNothing)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 1000);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    // No row was selected, so the source has no current item and each scan key is ignored without
    // a log line.
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    MarkLog();
    for (char key : {'>', '<', ']', '['})
        window.HandleChar(static_cast<uint32_t>(key));
    EXPECT_FALSE(window.IsScanning());
    EXPECT_TRUE(LogTexts().empty());
    EXPECT_EQ(CurrentOrdinal(source), -1);
    EXPECT_FALSE(window.CanBrowse());
}

TEST_F(SlidingTraceWindowTest, FractionsOutsideTheTraceAreClampedToItsEnds)
{
    Install(FirmwareTile(), 100'000);
    DbuSlidingTraceWindow& window = TraceWindow();
    struct Case
    {
        double fraction;
        bool atStart;
        bool atEnd;
    } cases[] = {{-0.5, true, false}, {-std::numeric_limits<double>::infinity(), true, false},
                 {1.5, false, true},  {std::numeric_limits<double>::quiet_NaN(), true, false},
                 {0.0, true, false},  {1.0, false, true}};
    // Negative values and -infinity clamp to the start, 1.5 to the end, and NaN is taken as the
    // start.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fraction);
        SlidingWindowState state;
        // Starts outside the rows so the checks below show NavigateToFraction wrote a valid row.
        int32_t row = -7;
        window.NavigateToFraction(c.fraction, 100, row, state);
        EXPECT_EQ(state.rows, window.NumberOfRows());
        EXPECT_GT(state.rows, 0);
        EXPECT_GE(row, 0);
        EXPECT_LT(row, state.rows);
        EXPECT_EQ(state.atStart, c.atStart);
        EXPECT_EQ(state.atEnd, c.atEnd);
        EXPECT_GE(state.before, 0.0);
        EXPECT_GE(state.after, 0.0);
    }
}

TEST_F(SlidingTraceWindowTest, ATraceThatShrinksWhilePagedIsClampedWithoutLosingTheRowsHeld)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 100'000);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    // At 0.9 of 100'000 items the held rows lie near ordinal 90'000, all past the end once the
    // trace shrinks to 50'000.
    window.NavigateToFraction(0.9, 100, row, state);
    int64_t ordinal = -1;
    window.SetCurrentRow(row, ordinal);
    source.ShrinkTo(50'000);

    const int64_t rows = window.NumberOfRows();
    EXPECT_EQ(window.FetchForward(100, 0, state), 0);
    EXPECT_EQ(window.NumberOfRows(), rows) << "nothing after the end, the rows held stay";
    EXPECT_GE(state.after, 0.0);
    EXPECT_LE(state.before, 1.0);
    // Paging backward also leaves the row count unchanged.
    window.FetchBackward(100, 0, state);
    EXPECT_EQ(window.NumberOfRows(), rows);
    for (char key : {']', '[', '>', '<'})
    {
        // Each scan starts from the held item, now beyond the end; each must still finish.
        source.SetCurrentOrdinal(ordinal);
        window.HandleChar(static_cast<uint32_t>(key));
        ASSERT_TRUE(FinishScan(window));
    }
    // The rows are within the trace again.
    window.NavigateToOrdinal(UxSlidingNavigation::kRefresh, 100, row, state);
    EXPECT_LE(LastOrdinal(window), 49'999u);
    source.ShrinkTo(0);
    window.NavigateToFraction(0.5, 100, row, state);
    // An empty trace gives no rows and reports both ends at once; paging either way then answers
    // 0.
    EXPECT_EQ(state.rows, 0);
    EXPECT_TRUE(state.atStart && state.atEnd);
    EXPECT_EQ(window.FetchForward(100, 0, state), 0);
    EXPECT_EQ(window.FetchBackward(100, 10, state), 0);
}

TEST_F(SlidingTraceWindowTest, SwitchedOffTheWindowShowsNothingAndTheMenuFollowsTheCommands)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 1000);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    ASSERT_GT(state.rows, 0);

    std::vector<UxListModel2::MenuItem> items;
    ASSERT_TRUE(window.GetContextMenu(items));
    std::vector<int32_t> ids;
    for (const UxListModel2::MenuItem& item : items)
        ids.push_back(item.id);
    // Id 200, the first entry, is shown checked while the source is on, and handling it toggles
    // the source off and on below.
    EXPECT_EQ(ids, (std::vector<int32_t>{200, 201, 202, 203, 204, 205}));
    EXPECT_TRUE(items[0].checked);
    EXPECT_FALSE(items[3].enabled) << "nothing to browse without a current item";
    EXPECT_FALSE(items[5].enabled) << "the source cannot save";

    window.HandleContextMenu(200);
    EXPECT_FALSE(source.IsEnabled());
    window.GetState(state);
    // Switched off, the window reports no rows and navigation brings none.
    EXPECT_EQ(state.rows, 0);
    window.NavigateToFraction(0.5, 50, row, state);
    EXPECT_EQ(state.rows, 0);
    window.HandleContextMenu(200);
    EXPECT_TRUE(source.IsEnabled());
}

TEST_F(SlidingTraceWindowTest, BrowsingMovesTheKernelsViewAndTheTimelineMarkerToTheSelectedInstruction)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 1000);
    DbuSlidingTraceWindow& window = TraceWindow();
    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    int64_t ordinal = -1;
    window.SetCurrentRow(window.RowOfItem(7), ordinal);
    EXPECT_TRUE(TimeMarkers().empty()) << "no marker outside browse mode";
    // Baseline of these kernel requests, so only those the double-click causes are counted.
    const size_t before = sim.Recorder().CountOf(DkKop_Context_Op308);
    // Double-clicking an item's own row starts browsing.
    window.DoubleClick(window.RowOfItem(7), 0);
    EXPECT_TRUE(source.IsBrowsing());
    EXPECT_GT(sim.Recorder().CountOf(DkKop_Context_Op308), before);
    // The timeline shows where the item ran: its time (one tick a microsecond) in nanoseconds.
    const uint64_t itemTime = window.Batch()[7].time.Count() * 1000;
    ASSERT_FALSE(TimeMarkers().empty());
    EXPECT_EQ(TimeMarkers().back(), std::make_pair(itemTime, std::string("CallStack")));
    // While browsing, selecting another row moves the marker to that item's time without another
    // double-click.
    window.SetCurrentRow(window.RowOfItem(9), ordinal);
    EXPECT_EQ(TimeMarkers().back().first, window.Batch()[9].time.Count() * 1000);
    UxRowContent content;
    ASSERT_TRUE(window.GetRowCells(0, content));
    // Row 0 takes one of two backgrounds while browsing; which one this test leaves open.
    EXPECT_TRUE(content.formats[0].background == 0xC8FFFF || content.formats[0].background == 0x64FFFF);
    // A double-click while browsing switches browsing off.
    window.DoubleClick(0, 0);
    EXPECT_FALSE(source.IsBrowsing());
}

} // namespace

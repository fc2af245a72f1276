// The interrupt and state stripes over the logs in the session's table, in a timeline window:
// the interval a tool tip shows (closed, or open to the end of the data), how its times read in
// each log, the row menu's Previous and Next, the double click that selects the log window's row,
// and the sort order kept in the settings.
#include "StripeTestSupport.h"
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStateLogManager.h"
#include "logs/DbuStateLogWindowProvider.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "runtime/ResString.h"
#include "timeline/DbuStateStripe.h"
#include "timeline/DbuTimelineGraphWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <type_traits>

namespace
{

// Status values pushed as enter and leave.
constexpr uint8_t kStateStripeEnter = 3;
constexpr uint8_t kStateStripeLeave = 4;
// PushAt ORs this into every record's status.
constexpr uint8_t kStateStripeExact = 0x08;

// Scripted state target. Query1 returns the kind; kind 1 makes the interrupt stripe sort by id at
// first. Query2 returns the time choice given at construction.
class StateStripeTarget final : public DbuStateTargetApi
{
public:
    // The interrupt log offers time or cycles, the state log shows time only.
    StateStripeTarget(int32_t kind, bool timeChoice) : kind_(kind), timeChoice_(timeChoice) {}
    int32_t Query1() override { return kind_; }
    bool Query2() override { return timeChoice_; }
    bool Query3() override { return true; }
    bool Query4() override { return true; }
    bool Query5() override { return false; }
    void GetStates(std::vector<DbuStateEntry>& states) override
    {
        // Three states with ids 11, 15 and 3. Their names appear in tips and decide the by-name
        // order, in which SysTick sorts before Watchdog. Id 3 is pushed only by the unit test, so
        // the interrupt stripe shows two rows.
        states.push_back({11, 0x0800'0100, "Watchdog"});
        states.push_back({15, 0x0800'0200, "SysTick"});
        states.push_back({3, 0, "HardFault"});
    }
    uint64_t Value() override { return 0; }
    void Enable(bool) override {}

private:
    int32_t kind_;
    bool timeChoice_;
};

// One case's log (the interrupt log of core 0 or the state log) and a timeline window with the
// log's stripe kind only.
template <typename StripeKind> class StateStripeFixture : public TimelineTest
{
protected:
    // Chooses which manager SetUp creates and TearDown destroys, and which push path PushAt takes.
    static constexpr bool kInterrupt = std::is_same_v<StripeKind, DbuInterruptStripe>;

    void SetUp() override
    {
        UseFakeTicks(100'000);
        RegisterCycleClock(1e9);
        // Opened before the managers and the stripe, which keep the sort choice in it. The sort
        // test reads "InterruptStripe"/"Sort" from it. It is closed last in TearDown.
        UxPersistentStorage::Open("Debug");
        if (kInterrupt)
            CreateInterruptLogManager(target_, 0);
        else
            DbuCreateUnitLogManager(target_);
        // Fetches the manager just created. If it is missing, the assertion ends SetUp before any
        // use.
        manager_ = GetStateLogManager(kInterrupt, 0);
        ASSERT_NE(manager_, nullptr);
        manager_->LoadStates();
        // Both the keeper's log and the stripe content's graph are switched on before the window
        // is made.
        manager_->Keeper()->SetLogEnabled(true);
        manager_->GetStripeContent()->SetGraphEnabled(true);
        RegisterTimelineStripeFactory(factory_);
        window_ = std::make_unique<DbuTimelineGraphWindow>();
        window_->OnInitialUpdate();
        window_->SetClientSize(800, 400);
        // With following off, the pixel times that Push and the tips use stay put after RunTo
        // advances the latest time.
        window_->SetFollowing(false);
        Paint();
    }
    void TearDown() override
    {
        // The window is destroyed before the manager it draws from. Then the UI queue is pumped,
        // the latest counts are reset and storage is closed, so that no test sees another's state.
        window_.reset();
        if (kInterrupt)
            DestroyInterruptLogManager(0);
        else
            DestroyUnitLogManager();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
        UxPersistentStorage::Close("Debug");
        TimelineTest::TearDown();
    }

    void Paint()
    {
        GdiRecordingSurface dc(800, 400);
        window_->Paint(dc);
    }

    struct Change
    {
        int x;
        uint16_t id;
        uint8_t status;
    };
    // Transitions at the times the window gives their pixels.
    void Push(const std::vector<Change>& changes)
    {
        std::vector<TimedChange> timed;
        for (const Change& change : changes)
            timed.push_back({window_->PixelToTime(change.x), change.id, change.status});
        PushAt(timed);
    }
    // Declared after Push uses it. This is allowed because member function bodies see the whole
    // class.
    struct TimedChange
    {
        uint64_t time;
        uint16_t id;
        uint8_t status;
    };
    void PushAt(const std::vector<TimedChange>& changes)
    {
        // Every record is stamped on clock 0 at the change's time. Its status carries the exact
        // flag.
        auto records = std::make_unique<DbuStateLog[]>(changes.size());
        for (size_t i = 0; i < changes.size(); ++i)
            records[i] = {Dbu::Trace::Timestamp::OfCount(0, changes[i].time), 0, changes[i].id,
                          static_cast<uint8_t>(changes[i].status | kStateStripeExact), 1};
        // The interrupt log takes fragments for core 0; the state log takes records through its
        // manager.
        if (kInterrupt)
            DbuInterruptLogPushFragment(std::move(records), static_cast<uint32_t>(changes.size()), 0);
        else
            manager_->PushRecords(std::move(records), static_cast<uint32_t>(changes.size()));
        // The records are processed off this thread. The loop waits for that work to finish, then
        // pumps the UI queue so posted updates reach the stripe before the paint.
        while (DbuStateLogsBusy())
            std::this_thread::yield();
        UxPumpUiQueue();
        Paint();
    }
    // The target ran on to the pixel's time.
    void RunTo(int x)
    {
        // Moves the end of the data to the pixel's time. An open stay reaches this point: after
        // RunTo(500), Watchdog's band ends at 500.
        manager_->AdvanceLatestTime(Dbu::Trace::Timestamp::OfCount(0, window_->PixelToTime(x)));
        Paint();
    }
    std::string Duration(int fromX, int toX) const
    {
        return (Dbu::Trace::Timestamp::OfCount(0, window_->PixelToTime(toX)) -
                Dbu::Trace::Timestamp::OfCount(0, window_->PixelToTime(fromX)))
            .ToString(0, 0);
    }

    // The window only has this fixture's stripe kind, so the first stripe is that one.
    StripeKind& Stripe() { return static_cast<StripeKind&>(*window_->Stripes().front()); }
    // On a missing id, the failure is recorded and row 0 is returned, so the test runs on.
    size_t RowOf(uint32_t id)
    {
        for (size_t row = 0; row < Stripe().Rows().size(); ++row)
            if (Stripe().Rows()[row].source == id)
                return row;
        ADD_FAILURE() << "no row of id " << id;
        return 0;
    }
    int RowY(size_t row) { return StripeTestRowY(Stripe(), row); }
    std::string TipAt(int x, int y, GdiRect* band = nullptr) { return StripeTestTipAt(Stripe(), x, y, band); }

    // Kind 1 for both logs. The time choice is set only for the interrupt log.
    StateStripeTarget target_{1, kInterrupt};
    DbuStateLogManager* manager_ = nullptr;
    StripeFactory<StripeKind> factory_;
    std::unique_ptr<DbuTimelineGraphWindow> window_;
};

using InterruptStripe = StateStripeFixture<DbuInterruptStripe>;
using UnitStripe = StateStripeFixture<DbuUnitStripe>;

// Returns the resource text up to its first '%'. This is the fixed part that precedes a formatted
// value, or the whole text when there is no '%' (find gives npos).
std::string TextBefore(uint32_t id)
{
    const std::string text = LoadStr(id);
    return text.substr(0, text.find('%'));
}

TEST_F(InterruptStripe, ARowPerOccurredIdAndATipFromEnterToLeaveOrOpenToTheEndOfTheData)
{
    // SysTick stays from 100 to 140. Watchdog enters at 300 and never leaves, so its stay is open.
    Push({{100, 15, kStateStripeEnter}, {140, 15, kStateStripeLeave}, {300, 11, kStateStripeEnter}});
    RunTo(500);
    ASSERT_EQ(Stripe().Rows().size(), 2u) << "HardFault never occurred";
    ASSERT_EQ(Stripe().LaneStates().size(), 2u);
    const int sysTick = RowY(RowOf(15));
    GdiRect band;
    const std::string closed = TipAt(120, sysTick, &band);
    EXPECT_EQ(band.left, 100);
    EXPECT_EQ(band.right, 140);
    EXPECT_EQ(closed.rfind("SysTick (level 1)\n", 0), 0u) << closed;
    // The fixed part of text 25857 appears in the closed stay's tip. The open stay's tip lacks it
    // and carries text 25858 instead.
    EXPECT_NE(closed.find(TextBefore(25857)), std::string::npos) << closed;
    EXPECT_NE(closed.find("(" + Duration(100, 140) + " cycles)"), std::string::npos)
        << "the duration in cycles:\n"
        << closed;
    // SysTick has no stay between its leave at 140 and the end of the data.
    EXPECT_EQ(TipAt(200, sysTick), "") << "between two stays of the id";

    const std::string open = TipAt(310, RowY(RowOf(11)), &band);
    EXPECT_EQ(band.left, 300);
    EXPECT_EQ(band.right, 500) << "an open stay reaches to the end of the data";
    EXPECT_NE(open.find(LoadStr(25858)), std::string::npos) << open;
    EXPECT_EQ(open.find(TextBefore(25857)), std::string::npos) << open;
}

TEST_F(UnitStripe, StateTimesReadAsMicrosecondsWithTwoDecimals)
{
    Push({{100, 3, kStateStripeEnter}, {150, 3, kStateStripeLeave}});
    // The first stripe is the state log's stripe, identified by its description.
    ASSERT_EQ(Stripe().GetDescription(), LoadStrW(26032));
    const std::string tip = TipAt(120, RowY(0));
    const auto microseconds = [this](int x)
    { return Dbu::Trace::Timestamp::OfCount(0, window_->PixelToTime(x)).ToString(5, 2) + " us"; };
    EXPECT_NE(tip.find("Start: " + microseconds(100)), std::string::npos) << tip;
    EXPECT_NE(tip.find("End: " + microseconds(150)), std::string::npos) << tip;
    EXPECT_NE(tip.find(".00 us\n"), std::string::npos) << "two decimals:\n" << tip;
    // The state log offers no time choice, so its tip is expected to have no cycle count.
    EXPECT_EQ(tip.find("cycles)"), std::string::npos) << "no cycle count:\n" << tip;
}

TEST_F(InterruptStripe, PreviousAndNextMoveTheCursorWithinTheRowAndNothingWithoutAnEntry)
{
    Push({{100, 15, kStateStripeEnter}, {140, 15, kStateStripeLeave}, {300, 11, kStateStripeEnter}});
    const int y = RowY(RowOf(15));
    std::vector<DbuGraphMenuItem> items;
    // The menu is built on SysTick's row. The item just before id 9 is expected to read
    // ">SysTick".
    Stripe().BuildContextMenu(120, y, items);
    const auto previous =
        std::find_if(items.begin(), items.end(), [](const auto& item) { return item.id == 9; });
    ASSERT_NE(previous, items.end());
    EXPECT_EQ(previous[-1].text, L">SysTick");
    const struct
    {
        int x;
        int command;
        bool moves;
        int toX;
    } cases[] = {
        {90, DbuStateStripe::kCmdPrevious, false, 0},
        {120, DbuStateStripe::kCmdPrevious, true, 100},
        {120, DbuStateStripe::kCmdNext, true, 140},
        {200, DbuStateStripe::kCmdNext, false, 0},
    };
    for (const auto& c : cases)
    {
        // Each case starts without a selection. The first Poll consumes any pending redraw, so the
        // checked Poll reflects only this command.
        window_->ClearSelection();
        Stripe().Poll();
        Paint();
        Stripe().OnContextCommand(c.x, y, c.command);
        EXPECT_EQ(Stripe().Poll(), c.moves) << "a redraw only when the cursor moved, x " << c.x;
        EXPECT_EQ(window_->GetSelection().hasSelection, c.moves) << "x " << c.x;
        if (c.moves)
            EXPECT_EQ(window_->GetSelection().anchor, window_->PixelToTime(c.toX)) << "x " << c.x;
    }
}

// An entry exactly at the pointer's time is the one the pointer is on.
TEST_F(InterruptStripe, ADoubleClickSelectsTheEntryAtOrBeforeThePointerInTheLogWindow)
{
    Push({{100, 15, kStateStripeEnter}, {140, 15, kStateStripeLeave}, {300, 11, kStateStripeEnter}});
    // GetSelection gives the selected record's index in the log: 0 for the enter at 100, 1 for the
    // leave at 140, 2 for the enter at 300.
    DbuStateLogWindowProvider logWindow(true);
    const struct
    {
        int x;
        int64_t row;
        int cursorX;
    } cases[] = {{120, 0, 100}, {200, 1, 140}, {500, 2, 300}, {140, 1, 140}, {300, 2, 300}, {100, 0, 100}};
    for (const auto& c : cases)
    {
        Stripe().OnDoubleClick(c.x, RowY(0));
        EXPECT_EQ(logWindow.GetSelection(), c.row) << "x " << c.x;
        EXPECT_EQ(window_->GetSelection().anchor, window_->PixelToTime(c.cursorX)) << "x " << c.x;
    }
    window_->ClearSelection();
    // 50 lies before the first record, so nothing is selected.
    Stripe().OnDoubleClick(50, RowY(0));
    EXPECT_FALSE(window_->GetSelection().hasSelection) << "before the first entry";
}

// At each zoom of the axis's menu a pointer picks what its column shows: an entry drawn right of
// the column's middle (the time the pointer stands for) is the double click's and begins the
// tip's stay, the column just left of it holds the leave before, and a stay in the right half of
// a column, drawn as a line there, is that column's tip.
TEST_F(InterruptStripe, APointerPicksTheEntryAndTheStayDrawnInItsColumnAtEveryZoom)
{
    DbuStateLogWindowProvider logWindow(true);
    // Each zoom places its changes 10 s past the last column, so they follow earlier zooms'
    // records in the log.
    uint64_t from = 1'000'000;
    int64_t entries = 0;
    for (const StripeTestZoom& zoom : kStripeTestZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StripeTestColumn column = StripeTestColumnAt(*window_, zoom.level, from, kClock, 1);
        const uint64_t pixel = column.nsPerPixel;
        // Before the column are a stay from −20 to −10 pixels and an enter at column.time. That
        // enter's stay lasts 5 pixels, so its band runs from column.x to the pixel at +5.
        std::vector<TimedChange> changes = {{column.time - 20 * pixel, 15, kStateStripeEnter},
                                            {column.time - 10 * pixel, 15, kStateStripeLeave},
                                            {column.time, 15, kStateStripeEnter},
                                            {column.time + 5 * pixel, 15, kStateStripeLeave}};
        const int narrowX = column.x + 20;
        const uint64_t narrowMiddle = window_->PixelToTime(narrowX);
        // With 4 or more ns per pixel, a stay fits strictly inside the right half of column
        // narrowX. For example, at 10 ns it runs from +1 to +4 past the column's middle, and its
        // band is expected to be narrowX alone.
        const bool narrow = pixel >= 4;
        if (narrow)
        {
            changes.push_back({narrowMiddle + 1, 15, kStateStripeEnter});
            changes.push_back({narrowMiddle + pixel / 2 - 1, 15, kStateStripeLeave});
        }
        PushAt(changes);
        const int y = RowY(0);
        GdiRect band;
        EXPECT_NE(TipAt(column.x, y, &band), "");
        EXPECT_EQ(band.left, column.x);
        EXPECT_EQ(band.right, window_->TimeToPixel(column.time + 5 * pixel).x);
        Stripe().OnDoubleClick(column.x, y);
        EXPECT_EQ(window_->GetSelection().anchor, column.time);
        // entries counts the records of earlier zooms. Here +2 is the enter at column.time and +1
        // is the leave at −10 pixels.
        EXPECT_EQ(logWindow.GetSelection(), entries + 2);
        // The column just left holds the leave that precedes the enter, so that leave is picked.
        Stripe().OnDoubleClick(column.x - 1, y);
        EXPECT_EQ(window_->GetSelection().anchor, column.time - 10 * pixel);
        EXPECT_EQ(logWindow.GetSelection(), entries + 1);
        if (narrow)
        {
            EXPECT_NE(TipAt(narrowX, y, &band), "") << "the narrow stay";
            EXPECT_EQ(band.left, narrowX);
            EXPECT_EQ(band.right, narrowX);
        }
        entries += static_cast<int64_t>(changes.size());
        from = column.time + 10'000'000'000;
    }
}

TEST_F(InterruptStripe, RowsSortByIdOrNameAndTheChoiceIsKeptForTheNextStripe)
{
    // The pushes come in the order 15 then 11. A kind 1 target still shows 11 first.
    Push({{100, 15, kStateStripeEnter}, {110, 11, kStateStripeEnter}});
    const auto order = [this]
    {
        std::vector<uint32_t> ids;
        for (const auto& row : Stripe().Rows())
            ids.push_back(row.source);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<uint32_t>{11, 15})) << "a target of kind 1 sorts by id at first";
    Stripe().OnContextCommand(100, RowY(0), DbuStateStripe::kCmdSortByName);
    Paint();
    EXPECT_EQ(order(), (std::vector<uint32_t>{15, 11})) << "SysTick before Watchdog";
    // The window is destroyed before storage is read; after the by-name choice, the stored value
    // is expected to be "0".
    window_.reset();
    std::string stored;
    ASSERT_TRUE(UxPersistentStorage::GetStorage("Debug")->Load("InterruptStripe", "Sort", stored));
    EXPECT_EQ(stored, "0");
    // A fresh window's stripe is expected to take up the stored by-name order.
    window_ = std::make_unique<DbuTimelineGraphWindow>();
    window_->OnInitialUpdate();
    window_->SetClientSize(800, 400);
    Paint();
    EXPECT_EQ(order(), (std::vector<uint32_t>{15, 11}));
}

TEST_F(InterruptStripe, WithoutTheLogTheKindLeavesTheWindow)
{
    window_.reset();
    // Once the interrupt manager is gone, a new window's initial update builds no stripe of this
    // kind, although the factory stays registered.
    DestroyInterruptLogManager(0);
    window_ = std::make_unique<DbuTimelineGraphWindow>();
    window_->OnInitialUpdate();
    EXPECT_TRUE(window_->Stripes().empty());
}

} // namespace

// The event stripe over core 0's event log in a timeline window: the event a tool tip names
// (the later one midway between two bars; none before a line row's first event), what the tip
// says, and where a double click puts the cursor.
#include "StripeTestSupport.h"
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxHostLogs.h"
#include "runtime/ResString.h"
#include "timeline/DbuEventStripe.h"
#include "timeline/DbuTimelineGraphWindow.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace
{

class EventStripe : public TimelineTest
{
protected:
    void SetUp() override
    {
        UseFakeTicks(100'000);
        RegisterCycleClock(clockHz_);
        DbuCreateEventLogManager(1);
        ASSERT_EQ(UxSetHostLogRecording("event", true), 0);
        manager_ = DbuEventLogManagerForCore(0);
        ASSERT_NE(manager_, nullptr);
        manager_->GetStripeContent()->SetGraphEnabled(true);
        RegisterTimelineStripeFactory(factory_);
        window_ = std::make_unique<DbuTimelineGraphWindow>();
        window_->OnInitialUpdate();
        window_->SetClientSize(800, 400);
        // The view stays where the events were placed by their pixels.
        window_->SetFollowing(false);
        Paint();
    }
    void TearDown() override
    {
        window_.reset();
        DbuShutdownEventLogManagers();
        // The latest time the logs saw is the process's: the next case starts from none.
        DbuLogManager::ResetLatestCounts();
        TimelineTest::TearDown();
    }

    void Paint()
    {
        GdiRecordingSurface dc(800, 400);
        window_->Paint(dc);
    }

    // The events, each {x of its time, channel, value, pc (0: none)}, with the times the
    // window gives those pixels.
    struct Event
    {
        int x;
        uint8_t channel;
        uint32_t value;
        uint32_t pc = 0;
    };
    void Push(const std::vector<Event>& events)
    {
        auto records = std::make_unique<EventLogRecord[]>(events.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            EventLogRecord& record = records[i];
            record.time = Dbu::Trace::Timestamp::OfCount(0, window_->PixelToTime(events[i].x));
            record.value = events[i].value;
            record.pc = events[i].pc;
            record.flags = static_cast<uint8_t>(1 | (events[i].pc ? 2 : 0));
            record.channel = events[i].channel;
        }
        DbuEventLogPushFragment(std::move(records), static_cast<uint32_t>(events.size()), 0);
        while (DbuEventLogsBusy())
            std::this_thread::yield();
        Paint();
    }

    DbuEventStripe& Stripe() { return static_cast<DbuEventStripe&>(*window_->Stripes().front()); }
    int RowY(size_t row) { return StripeTestRowY(Stripe(), row); }
    std::string TipAt(int x, int y, GdiRect* band = nullptr) { return StripeTestTipAt(Stripe(), x, y, band); }
    std::string ValueText(uint32_t channel, uint32_t value)
    {
        return manager_->GetStripeContent()->GetValueText(channel, value, 0);
    }

    double clockHz_ = 1e9;
    DbuEventLogManager* manager_ = nullptr;
    StripeFactory<DbuEventStripe> factory_;
    std::unique_ptr<DbuTimelineGraphWindow> window_;
};

TEST_F(EventStripe, ABarTipNamesTheNearerEventAndTheLaterOneMidway)
{
    Push({{200, 0, 0x11, 0x1A2B}, {230, 1, 0x33}, {260, 0, 0x22}});
    ASSERT_EQ(Stripe().Rows().size(), 4u) << "a row per channel";
    const int y = RowY(0);
    const struct
    {
        int x;
        uint32_t value;
    } cases[] = {{200, 0x11}, {229, 0x11}, {230, 0x22}, {231, 0x22}, {260, 0x22}};
    for (const auto& c : cases)
    {
        const std::string tip = TipAt(c.x, y);
        EXPECT_NE(tip.find("Value: " + ValueText(0, c.value)), std::string::npos) << "x " << c.x << ":\n"
                                                                                  << tip;
    }
    const std::string first = TipAt(200, y);
    EXPECT_EQ(first.rfind("Ch0\n", 0), 0u) << first;
    EXPECT_NE(first.find("0x00001A2B"), std::string::npos) << "the PC in eight digits:\n" << first;
    const auto has = [](const std::string& tip, uint32_t text)
    { return tip.find(LoadStr(text).substr(0, LoadStr(text).find('%'))) != std::string::npos; };
    EXPECT_FALSE(has(first, 25920)) << "the first event has no previous one";
    EXPECT_TRUE(has(first, 25921));
    const std::string second = TipAt(260, y);
    EXPECT_TRUE(has(second, 25920)) << second;
    EXPECT_NE(second.find("Since previous: 60"), std::string::npos) << "60 pixels of time:\n" << second;
    EXPECT_FALSE(has(second, 25921)) << "the last event has no next one";
    EXPECT_TRUE(has(second, 25919)) << "without a PC the plain value line";
}

TEST_F(EventStripe, ALineRowHasNoTipBeforeItsFirstEventOrAfterTheLogAndHoldsThePreviousOneBetween)
{
    Push({{300, 1, 0x44}, {400, 1, 0x55}});
    window_->Stripes().front()->OnContextCommand(350, RowY(1), 257); // line
    ASSERT_EQ(Stripe().Rows()[1].setup.kind, kDbuGraphLine);
    Paint();
    EXPECT_EQ(TipAt(250, RowY(1)), "");
    EXPECT_NE(TipAt(399, RowY(1)).find("Value: " + ValueText(1, 0x44)), std::string::npos);
    EXPECT_NE(TipAt(400, RowY(1)).find("Value: " + ValueText(1, 0x55)), std::string::npos);
    EXPECT_EQ(TipAt(450, RowY(1)), "") << "past the log's last time";
}

TEST_F(EventStripe, ADoubleClickPutsTheCursorOnAnEventWithinTwoPixels)
{
    Push({{200, 0, 1}, {260, 0, 2}});
    const int y = RowY(0);
    const struct
    {
        int x;
        bool moves;
        int eventX;
    } cases[] = {{202, true, 200}, {203, false, 0}, {258, true, 260}, {230, false, 0}};
    for (const auto& c : cases)
    {
        window_->ClearSelection();
        window_->Stripes().front()->OnDoubleClick(c.x, y);
        const DbuGraphWindow::Selection selection = window_->GetSelection();
        EXPECT_EQ(selection.hasSelection, c.moves) << "x " << c.x;
        if (c.moves)
            EXPECT_EQ(selection.anchor, window_->PixelToTime(c.eventX)) << "x " << c.x;
    }
}

// In the plot's first and last columns a bar's reach is measured from the column its event is
// drawn in, however far past the edge that lies: an event a millisecond beyond the edge, the
// nearest of its row all the same, neither takes the cursor nor holds its tip's band under the
// pointer; one drawn two columns inside the edge does both.
TEST_F(EventStripe, AtThePlotsEdgesABarsReachIsMeasuredFromWhereItIsDrawn)
{
    constexpr uint64_t kOrigin = 3'000'000;
    window_->SetZoomLevel(3); // 10 ns a pixel
    window_->Axis().SetOrigin(kOrigin);
    const int first = window_->TimeToPixel(kOrigin).x;
    const int last = 799; // the last column an 800 pixels wide window draws
    const uint64_t lastTime = window_->PixelToTime(last);
    ASSERT_EQ(window_->PixelToTime(first), kOrigin);
    ASSERT_GT(lastTime, kOrigin + 5'000);
    // In time order, as the log takes them.
    const std::pair<uint64_t, uint8_t> events[] = {{kOrigin - 1'000'000, 0},
                                                   {window_->PixelToTime(first + 2), 1},
                                                   {window_->PixelToTime(last - 2), 1},
                                                   {lastTime + 1'000'000, 0}};
    auto records = std::make_unique<EventLogRecord[]>(std::size(events));
    for (size_t i = 0; i < std::size(events); ++i)
    {
        records[i].time = Dbu::Trace::Timestamp::OfCount(kClock, events[i].first);
        records[i].value = static_cast<uint32_t>(i + 1);
        records[i].flags = 1;
        records[i].channel = events[i].second;
    }
    DbuEventLogPushFragment(std::move(records), static_cast<uint32_t>(std::size(events)), 0);
    while (DbuEventLogsBusy())
        std::this_thread::yield();
    Paint();
    ASSERT_EQ(window_->PixelToTime(first), kOrigin) << "the view stays";
    const struct
    {
        const char* what;
        size_t row;
        int x;
        std::optional<uint64_t> picks;
    } cases[] = {{"an event far left of the plot", 0, first, {}},
                 {"an event far right of the plot", 0, last, {}},
                 {"an event two columns inside the first", 1, first, events[1].first},
                 {"an event two columns inside the last", 1, last, events[2].first}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A cursor put on an event out of view scrolls to it: each case starts from the same view.
        window_->Axis().SetOrigin(kOrigin);
        Paint();
        const int y = RowY(c.row);
        GdiRect band{};
        TipAt(c.x, y, &band);
        EXPECT_EQ(band.left <= c.x && c.x < band.right, c.picks.has_value())
            << "band " << band.left << " to " << band.right << ", pointer at " << c.x;
        window_->ClearSelection();
        window_->Stripes().front()->OnDoubleClick(c.x, y);
        const DbuGraphWindow::Selection selection = window_->GetSelection();
        EXPECT_EQ(selection.hasSelection, c.picks.has_value());
        if (c.picks)
            EXPECT_EQ(selection.anchor, *c.picks);
    }
}

// At each zoom of the axis's menu a pointer picks the event drawn in its column: in a line, the
// one drawn right of the column's middle (the time the pointer stands for), while the column just
// left of it holds the event before; among bars, the one at the column's first time rather than
// the next column's first, which lies as near the middle.
TEST_F(EventStripe, APointerPicksTheEventDrawnInItsColumnAtEveryZoom)
{
    uint64_t from = 1'000'000;
    uint32_t value = 0;
    for (const StripeTestZoom& zoom : kStripeTestZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StripeTestColumn column = StripeTestColumnAt(*window_, zoom.level, from, kClock, 1);
        const uint64_t pixel = column.nsPerPixel;
        const uint64_t before = column.time - 10 * pixel;
        const int barX = column.x + 30;
        const uint64_t barFirst = window_->PixelToTime(barX) - pixel / 2;
        const uint64_t nextFirst = barFirst + pixel;
        ASSERT_EQ(window_->TimeToPixel(barFirst).x, barX);
        ASSERT_EQ(window_->TimeToPixel(barFirst - 1).x, barX - 1);
        ASSERT_EQ(window_->TimeToPixel(nextFirst).x, barX + 1);
        const uint32_t first = value + 1;
        auto records = std::make_unique<EventLogRecord[]>(4);
        const std::pair<uint64_t, uint8_t> events[] = {
            {before, 1}, {column.time, 1}, {barFirst, 0}, {nextFirst, 0}};
        for (size_t i = 0; i < std::size(events); ++i)
        {
            records[i].time = Dbu::Trace::Timestamp::OfCount(kClock, events[i].first);
            records[i].value = ++value;
            records[i].flags = 1;
            records[i].channel = events[i].second;
        }
        DbuEventLogPushFragment(std::move(records), 4, 0);
        while (DbuEventLogsBusy())
            std::this_thread::yield();
        Paint();
        if (Stripe().Rows()[1].setup.kind != kDbuGraphLine)
        {
            window_->Stripes().front()->OnContextCommand(column.x, RowY(1), 257); // line
            Paint();
        }
        const int line = RowY(1);
        EXPECT_NE(TipAt(column.x, line).find("Value: " + ValueText(1, first + 1)), std::string::npos);
        window_->Stripes().front()->OnDoubleClick(column.x, line);
        EXPECT_EQ(window_->GetSelection().anchor, column.time);
        window_->Stripes().front()->OnDoubleClick(column.x - 1, line);
        EXPECT_EQ(window_->GetSelection().anchor, before);
        const int bars = RowY(0);
        EXPECT_NE(TipAt(barX, bars).find("Value: " + ValueText(0, first + 2)), std::string::npos);
        window_->Stripes().front()->OnDoubleClick(barX, bars);
        EXPECT_EQ(window_->GetSelection().anchor, barFirst);
        from = column.time + 10'000'000'000;
    }
}

// The log's clock at a core's 72 MHz: a tick (13.9 ns) spans more than one nanosecond, and at the
// finest zooms more than a pixel.
class EventStripeAtTheCoreClock : public EventStripe
{
protected:
    EventStripeAtTheCoreClock() { clockHz_ = 72e6; }

    // An event of channel 0 on each of these ticks; the times in nanoseconds the log gives them.
    std::vector<uint64_t> PushTicks(const std::vector<uint64_t>& ticks)
    {
        auto records = std::make_unique<EventLogRecord[]>(ticks.size());
        std::vector<uint64_t> times;
        for (size_t i = 0; i < ticks.size(); ++i)
        {
            records[i].time = Dbu::Trace::Timestamp::OfCount(kClock, ticks[i]);
            records[i].value = static_cast<uint32_t>(i + 1);
            records[i].flags = 1;
            times.push_back(records[i].time.ToNanoseconds());
        }
        DbuEventLogPushFragment(std::move(records), static_cast<uint32_t>(ticks.size()), 0);
        while (DbuEventLogsBusy())
            std::this_thread::yield();
        Paint();
        return times;
    }
};

// Exactly at an event's time both the tool tip and the double click find that event, whichever
// of the row's events it is; a time a tick away from every event finds none within a bar's reach
// at 10 ns a pixel.
TEST_F(EventStripeAtTheCoreClock, ATimeOnAnEventsTickFindsThatEvent)
{
    const std::vector<uint64_t> times = PushTicks({1000, 1001, 1003, 1010});
    window_->SetZoomLevel(0);
    window_->ScrollIntoView(times.front(), times.back(), false, true);
    Paint();
    ASSERT_LT(window_->TimeToPixel(times[0]).x + 5, window_->TimeToPixel(times[1]).x)
        << "the finest zoom shows a tick over more than a bar's reach";
    const int y = RowY(0);
    for (size_t i = 0; i < times.size(); ++i)
    {
        SCOPED_TRACE("event " + std::to_string(i));
        GdiRect tip{};
        uint64_t identity = ~uint64_t{0};
        ASSERT_TRUE(Stripe().GetSampleToolTip(times.front(), times.back(), 0, times[i], tip, identity));
        EXPECT_EQ(identity, manager_->GetStripeContent()->GetFirstSequence() + i);
        window_->ClearSelection();
        Stripe().GoToTime(times[i], window_->TimeToPixel(times[i]).x, y);
        const DbuGraphWindow::Selection selection = window_->GetSelection();
        ASSERT_TRUE(selection.hasSelection);
        EXPECT_EQ(selection.anchor, times[i]);
    }
}

} // namespace

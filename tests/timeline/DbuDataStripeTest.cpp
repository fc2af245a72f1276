// The data stripe over core 0's data log in a timeline window: what a tool tip says of the access
// whose value the line holds at the pointer (address with or without offset, value masked to the
// access size, PC in the source's PC width, read or write), and where a double click puts the
// cursor and which row of the data log window it selects.
#include "StripeTestSupport.h"
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "logs/DbuDataLogKeeper.h"
#include "logs/DbuDataLogManager.h"
#include "logs/DbuDataLogWindowProvider.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "timeline/DbuDataStripe.h"
#include "timeline/DbuTimelineGraphWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

constexpr uint8_t kDataStripeExact = 0x01;
constexpr uint8_t kDataStripePc = 0x02;
constexpr uint8_t kDataStripeAddress = 0x04;
constexpr uint8_t kDataStripeValue = 0x08;
constexpr uint8_t kDataStripeWrite = 0x10;
constexpr uint8_t kDataStripeSize1 = 0x20;
constexpr uint8_t kDataStripeSize4 = 0x60;

class DataStripe : public TimelineTest
{
protected:
    void SetUp() override
    {
        UseFakeTicks(100'000);
        RegisterCycleClock(clockHz_);
        UxPersistentStorage::Open("Debug");
        DbuCreateDataLogManagers(1);
        manager_ = DbuDataLogManagerForCore(0);
        ASSERT_NE(manager_, nullptr);
        manager_->Keeper()->SetLogEnabled(true);
        manager_->GetStripeContent()->SetGraphEnabled(true);
        RegisterTimelineStripeFactory(factory_);
        window_ = std::make_unique<DbuTimelineGraphWindow>();
        window_->OnInitialUpdate();
        window_->SetClientSize(800, 400);
        window_->SetFollowing(false);
        Paint();
    }
    void TearDown() override
    {
        window_.reset();
        DbuDestroyDataLogManagers();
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

    uint32_t AddSource(const std::string& name, uint32_t base, uint32_t pcSize)
    {
        DataLogSourceInfo info;
        info.desc = name;
        info.baseAddress = base;
        info.pcSizeInBytes = pcSize;
        return manager_->AddSource(info);
    }

    struct Access
    {
        int x;
        uint8_t source;
        uint8_t flags;
        uint32_t value;
        uint32_t pc = 0;
        uint16_t offset = 0;
    };
    void Push(const std::vector<Access>& accesses)
    {
        auto records = std::make_unique<DataLogRecord[]>(accesses.size());
        for (size_t i = 0; i < accesses.size(); ++i)
        {
            DataLogRecord& record = records[i];
            record.time = Dbu::Trace::Timestamp::OfCount(0, window_->PixelToTime(accesses[i].x));
            record.id = accesses[i].source;
            record.flags = accesses[i].flags;
            record.value = accesses[i].value;
            record.pc = accesses[i].pc;
            record.addressOffset = accesses[i].offset;
        }
        DbuDataLogPushFragment(std::move(records), static_cast<uint32_t>(accesses.size()), 0);
        while (DbuDataLogsBusy())
            std::this_thread::yield();
        UxPumpUiQueue();
        Paint();
    }

    DbuDataStripe& Stripe() { return static_cast<DbuDataStripe&>(*window_->Stripes().front()); }
    int RowY(size_t row) { return StripeTestRowY(Stripe(), row); }
    std::string TipAt(int x, int y, GdiRect* band = nullptr) { return StripeTestTipAt(Stripe(), x, y, band); }

    double clockHz_ = 1e9;
    DbuDataLogManager* manager_ = nullptr;
    StripeFactory<DbuDataStripe> factory_;
    std::unique_ptr<DbuTimelineGraphWindow> window_;
};

TEST_F(DataStripe, ATipNamesTheAccessTheLineHoldsWithItsAddressValuePcAndDirection)
{
    ASSERT_EQ(AddSource("g_counter", 0x2000'0010, 2), 0u);
    ASSERT_EQ(AddSource("g_flags", 0x2000'1000, 4), 1u);
    Push({{100, 0, kDataStripeExact | kDataStripeValue | kDataStripeWrite | kDataStripeSize1 | kDataStripePc,
           0x1FF, 0x0800'1A2C},
          {150, 1, kDataStripeExact | kDataStripeValue | kDataStripeSize4 | kDataStripePc, 3, 0x0800'1A2C},
          {200, 0, kDataStripeExact | kDataStripeValue | kDataStripeAddress | kDataStripeSize4, 7, 0, 0x24},
          {300, 0, kDataStripeExact | kDataStripePc, 0, 0x0800'0100}});
    ASSERT_EQ(Stripe().Rows().size(), 2u);
    ASSERT_EQ(Stripe().SourceInfos().size(), 2u);
    const struct
    {
        int x;
        size_t row;
        std::vector<std::string> holds;
        int left;
        int right;
    } cases[] = {
        {150, 0, {"g_counter @ 0x20000010 + ?", "Value: 0xFF\n", "PC: 0x1A2C\n", "Access: Write"}, 100, 200},
        {250, 0, {"g_counter @ 0x20000024", "Value: 0x00000007", "PC: no PC", "Access: Read"}, 200, 300},
        {300, 0, {"Value: none", "Access: none", "PC: 0x0100\n"}, 300, 300},
        {160, 1, {"g_flags @ 0x20001000 + ?", "PC: 0x08001A2C\n", "Largest: 0x00000003"}, 150, 160},
    };
    for (const auto& c : cases)
    {
        GdiRect band;
        const std::string tip = TipAt(c.x, RowY(c.row), &band);
        for (const std::string& part : c.holds)
            EXPECT_NE(tip.find(part), std::string::npos) << "x " << c.x << " wants " << part << ":\n" << tip;
        EXPECT_EQ(band.left, c.left) << "x " << c.x;
        EXPECT_EQ(band.right, c.right) << "x " << c.x;
    }
    EXPECT_EQ(TipAt(50, RowY(0)), "") << "before the source's first access";
}

TEST_F(DataStripe, ADoubleClickPutsTheCursorOnTheAccessBeforeAndSelectsItsLogRow)
{
    AddSource("g_counter", 0x2000'0010, 4);
    Push({{100, 0, kDataStripeExact | kDataStripeValue | kDataStripeSize4 | kDataStripePc, 1, 0x0800'0200},
          {200, 0, kDataStripeExact | kDataStripeValue | kDataStripeSize4, 2}});
    DbuDataLogWindowProvider logWindow;
    const struct
    {
        int x;
        int64_t row;
        int cursorX;
    } cases[] = {{150, 0, 100}, {200, 1, 200}, {400, 1, 200}};
    for (const auto& c : cases)
    {
        Stripe().OnDoubleClick(c.x, RowY(0));
        EXPECT_EQ(logWindow.GetSelection(), c.row) << "x " << c.x;
        EXPECT_EQ(window_->GetSelection().anchor, window_->PixelToTime(c.cursorX)) << "x " << c.x;
    }
    window_->ClearSelection();
    Stripe().OnDoubleClick(50, RowY(0));
    EXPECT_FALSE(window_->GetSelection().hasSelection) << "before the first access";
}

// The log's clock at a core's 72 MHz, whose tick (13.9 ns) spans more than one nanosecond: at an
// access's own time the line holds that access's value, so the tip names it and a double click
// puts the cursor on it, not on the access before.
class DataStripeAtTheCoreClock : public DataStripe
{
protected:
    DataStripeAtTheCoreClock() { clockHz_ = 72e6; }
};

// A pointer stands for a column of times: the finest zoom gives each of these accesses a column
// of its own.
TEST_F(DataStripeAtTheCoreClock, AtAnAccesssOwnTimeTheLineHoldsThatAccess)
{
    ASSERT_EQ(AddSource("g_counter", 0x2000'0010, 4), 0u);
    window_->SetZoomLevel(0);
    const uint64_t ticks[] = {1000, 1001, 1003};
    auto records = std::make_unique<DataLogRecord[]>(std::size(ticks));
    std::vector<uint64_t> times;
    for (size_t i = 0; i < std::size(ticks); ++i)
    {
        records[i].time = Dbu::Trace::Timestamp::OfCount(kClock, ticks[i]);
        records[i].flags = kDataStripeExact | kDataStripeValue | kDataStripeWrite | kDataStripeSize4;
        records[i].value = static_cast<uint32_t>(i + 1);
        times.push_back(records[i].time.ToNanoseconds());
    }
    DbuDataLogPushFragment(std::move(records), static_cast<uint32_t>(std::size(ticks)), 0);
    while (DbuDataLogsBusy())
        std::this_thread::yield();
    UxPumpUiQueue();
    Paint();
    ASSERT_EQ(Stripe().Rows().size(), 1u);
    window_->ScrollIntoView(times.front(), times.back(), false, true);
    for (size_t i = 0; i < times.size(); ++i)
    {
        SCOPED_TRACE("access " + std::to_string(i));
        GdiRect tip{};
        uint64_t identity = ~uint64_t{0};
        ASSERT_TRUE(Stripe().GetSampleToolTip(times.front(), times.back(), 0, times[i], tip, identity));
        EXPECT_EQ(identity, manager_->GetStripeContent()->GetFirstSequence() + i);
        window_->ClearSelection();
        Stripe().GoToTime(times[i], 0, RowY(0));
        const DbuGraphWindow::Selection selection = window_->GetSelection();
        ASSERT_TRUE(selection.hasSelection);
        EXPECT_EQ(selection.anchor, times[i]);
    }
}

// At each zoom of the axis's menu a pointer picks the access drawn in its column: one drawn right
// of the column's middle (the time the pointer stands for) is that column's, for the tip and the
// double click alike, and the column just left of it holds the access before, however near the
// next tick lies.
TEST_F(DataStripeAtTheCoreClock, APointerPicksTheAccessDrawnInItsColumnAtEveryZoom)
{
    ASSERT_EQ(AddSource("g_counter", 0x2000'0010, 4), 0u);
    DbuDataLogWindowProvider logWindow;
    uint64_t from = 1'000'000;
    uint32_t value = 0;
    for (const StripeTestZoom& zoom : kStripeTestZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StripeTestColumn column = StripeTestColumnAt(*window_, zoom.level, from, kClock, 1);
        const uint64_t before = StripeTestOnTick(kClock, column.time - 10 * column.nsPerPixel);
        auto records = std::make_unique<DataLogRecord[]>(2);
        for (const uint64_t time : {before, column.time})
        {
            DataLogRecord& record = records[time == before ? 0 : 1];
            record.time = Dbu::Trace::Timestamp::FromNanoseconds(kClock, time);
            record.flags = kDataStripeExact | kDataStripeValue | kDataStripeWrite | kDataStripeSize4;
            record.value = ++value;
        }
        DbuDataLogPushFragment(std::move(records), 2, 0);
        while (DbuDataLogsBusy())
            std::this_thread::yield();
        UxPumpUiQueue();
        Paint();
        const int y = RowY(0);
        GdiRect band;
        const std::string tip = TipAt(column.x, y, &band);
        EXPECT_NE(tip.find("Value: " + manager_->GetStripeContent()->GetValueText(0, value, 4) + "\n"),
                  std::string::npos)
            << tip;
        EXPECT_EQ(band.left, column.x);
        Stripe().OnDoubleClick(column.x, y);
        EXPECT_EQ(window_->GetSelection().anchor, column.time);
        EXPECT_EQ(logWindow.GetSelection(), static_cast<int64_t>(value - 1));
        Stripe().OnDoubleClick(column.x - 1, y);
        EXPECT_EQ(window_->GetSelection().anchor, before);
        EXPECT_EQ(logWindow.GetSelection(), static_cast<int64_t>(value - 2));
        from = column.time + 10'000'000'000;
    }
}

} // namespace

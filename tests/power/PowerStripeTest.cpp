// The power log's stripe in a timeline window over the power pipeline a session makes (probe
// manager, manager, keeper, summary and stripe content over a scripted probe side): which sample
// a tool tip names and over which band, what the tip says with and without program counters,
// the viewing range's whole values in the channel's unit, and where a double click goes.
#include "../timeline/StripeTestSupport.h"
#include "../timeline/TimelineTestSupport.h"
#include "DriverTestSupport.h"
#include "PowerTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"
#include "power/DbuPowerStripeLink.h"
#include "power/DbuPowerWindowProvider.h"
#include "timeline/DbuPowerStripe.h"
#include "timeline/DbuRealTimelineGraphWindow.h"
#include "timeline/DbuTimelineGraphWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace
{

using namespace PowerTest;

constexpr uint8_t kPowerStripeRead = DbuPowerSample::kValueRead;

class PowerStripe : public TimelineTest
{
protected:
    void SetUp() override
    {
        UseFakeTicks(100'000);
        RegisterCycleClock(1e9);
        UseDriverTexts();
        UxPersistentStorage::Open("Debug").ReplaceFromText("");
        DbuSetPowerStripeSourceFinder(&DbuPowerStripeLinkOf);
        // The window's scale, so that a measuring period can be given in pixels.
        OpenWindow();
        nsPerPixel_ = window_->PixelToTime(101) - window_->PixelToTime(100);
        window_.reset();
    }
    void TearDown() override
    {
        window_.reset();
        probe_.reset();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
        DbuSetPowerStripeSourceFinder(nullptr);
        SetHostLogWriter(nullptr);
        UxPersistentStorage::Close("Debug");
        TimelineTest::TearDown();
    }

    // The power log's timeline, or power sampling's sampled-time window.
    void OpenWindow()
    {
        if (sampling_)
        {
            auto window = std::make_unique<DbuWallTimelineGraphWindow>();
            window->OnInitialUpdate();
            window_ = std::move(window);
        }
        else
        {
            auto window = std::make_unique<DbuTimelineGraphWindow>();
            window->OnInitialUpdate();
            window_ = std::move(window);
        }
        window_->SetClientSize(800, 400);
        window_->SetFollowing(false);
        Paint();
    }

    // Channel 0 measures over 50 pixels; channel 1 has a measuring period of 0.
    void MakeLog(bool pcColumn = true, bool sampling = false)
    {
        sampling_ = sampling;
        target_.pcColumn = pcColumn;
        DbuPowerProbeChannel measured = ProbeCurrent();
        measured.measureTime = static_cast<uint32_t>(50 * nsPerPixel_);
        DbuPowerProbeChannel instant = ProbeCurrent();
        instant.name = L"I1";
        instant.measureTime = 0;
        target_.channels[0] = measured;
        target_.channels[1] = instant;
        probe_ = std::make_unique<DbuPowerProbeManager>(sampling, target_);
        probe_->SetPowerManager(CreatePowerManager(sampling, *probe_));
        Manager().Keeper()->SetDrainHook(
            [this]
            {
                std::lock_guard lock(mutex_);
                drained_.notify_all();
            });
        Manager().Start();
        probe_->Start();
        Manager().Keeper()->SetLogEnabled(true);
        Manager().GetStripeContent()->SetGraphEnabled(true);
        if (sampling)
            RegisterSampledStripeFactory(sampleFactory_);
        else
            RegisterTimelineStripeFactory(factory_);
        OpenWindow();
    }

    struct At
    {
        int x;
        uint32_t channel;
        uint32_t raw;
        uint8_t pcFlag = DbuPowerSample::kPcUnknown;
        uint32_t pc = 0;
        // When given, the sample's time instead of the pixel's.
        uint64_t ticks = kDbuNoTime;
    };
    void Push(std::initializer_list<At> samples)
    {
        auto batch = std::make_unique<DbuPowerSample[]>(samples.size());
        size_t index = 0;
        for (const At& at : samples)
        {
            DbuPowerSample& sample = batch[index++];
            sample.time = Dbu::Trace::Timestamp::OfCount(
                0, at.ticks != kDbuNoTime ? at.ticks : window_->PixelToTime(at.x));
            sample.pc = at.pc;
            sample.flags[at.channel] = kPowerStripeRead | at.pcFlag;
            sample.value[at.channel] = at.raw;
        }
        probe_->PushSamples(std::move(batch), static_cast<uint32_t>(samples.size()));
        {
            std::unique_lock lock(mutex_);
            drained_.wait(lock, [this] { return Manager().Keeper()->PendingFragments() == 0; });
        }
        UxPumpUiQueue();
        Paint();
    }

    // Channel 0 at 300, 400 (with its PC) and 600; channel 1 at 350 and 500 (right of the
    // labels).
    void PushTheLog()
    {
        Push({{300, 0, 1500},
              {350, 1, 700, 0},
              {400, 0, 2300, DbuPowerSample::kPcKnown, 0x0800'1234},
              {500, 1, 900, 0},
              {600, 0, 500, 0}});
    }

    void Paint()
    {
        GdiRecordingSurface dc(800, 400);
        window_->Paint(dc);
    }

    DbuPowerManager& Manager() { return *probe_->PowerManager(); }
    DbuPowerStripe& Stripe() { return static_cast<DbuPowerStripe&>(*window_->Stripes().front()); }
    int RowY(size_t row) { return StripeTestRowY(Stripe(), row); }
    std::string TipAt(int x, int y, GdiRect* band = nullptr) { return StripeTestTipAt(Stripe(), x, y, band); }
    uint64_t SequenceAt(int x)
    {
        uint64_t found = 0;
        uint64_t sequence = 0;
        EXPECT_TRUE(Manager().GetStripeContent()->FindNextSourceTime(0, window_->PixelToTime(x) - 1, found,
                                                                     sequence));
        return sequence;
    }

    StripeFactory<DbuPowerLogStripe> factory_;
    StripeFactory<DbuPowerSampleStripe> sampleFactory_;
    bool sampling_ = false;
    std::unique_ptr<DbuGraphWindow> window_;
    ScriptedPowerTarget target_;
    std::unique_ptr<DbuPowerProbeManager> probe_;
    uint64_t nsPerPixel_ = 1;
    std::mutex mutex_;
    std::condition_variable drained_;
};

TEST_F(PowerStripe, WithoutAPowerLogTheKindLeavesTheWindowAndWithOneEachChannelIsARow)
{
    RegisterTimelineStripeFactory(factory_);
    OpenWindow();
    EXPECT_TRUE(window_->Stripes().empty());
    EXPECT_TRUE(TimelineStripeFactories().empty());
    MakeLog();
    PushTheLog();
    ASSERT_EQ(window_->Stripes().size(), 1u);
    ASSERT_EQ(Stripe().Rows().size(), 2u);
    ASSERT_EQ(Stripe().ChannelRecords().size(), 2u);
    EXPECT_EQ(Stripe().GetSourceTitle(0), "I0 [mA]");
    EXPECT_EQ(Stripe().GetSourceTitle(1), "I1 [mA]");
    EXPECT_EQ(Stripe().FormatValue(0, 1500), "1.5");
    std::string name;
    ASSERT_TRUE(Stripe().GetListWindowName(name));
    EXPECT_EQ(name, "DRIVER_POWER_LOG_SETUP");
    EXPECT_EQ(Stripe().Rows()[0].setup.kind, kDbuGraphColumn) << "power shows as columns by default";
}

// A sample stands for the measuring period that ends at it: the tip names the next sample when
// the pointer lies within that period (cut at the sample before), and nothing elsewhere.
TEST_F(PowerStripe, ATipNamesTheNextSampleWithinOneMeasuringPeriodBeforeIt)
{
    MakeLog();
    PushTheLog();
    const struct
    {
        int x;
        size_t row;
        bool shown;
        int left;
        std::vector<std::string> holds;
    } cases[] = {
        {360,
         0,
         true,
         350,
         {"I0\n", "Value: 2.3 mA", "PC: 0x08001234", "Largest: 2.3 mA", "Smallest: 0.5 mA"}},
        {350, 0, true, 350, {"Value: 2.3 mA"}},
        {320, 0, false, 0, {}}, // more than one period before the next sample
        {260, 0, true, 250, {"Value: 1.5 mA", "PC: (not available)"}}, // the first sample's period
        {580, 0, true, 550, {"Value: 0.5 mA", "PC: no PC"}},
        {650, 0, false, 0, {}}, // after the last sample
        // A measuring period of 0 covers nothing, and nothing fails for it.
        {349, 1, false, 0, {}},
        {450, 1, false, 0, {}},
    };
    for (const auto& c : cases)
    {
        GdiRect band;
        const std::string tip = TipAt(c.x, RowY(c.row), &band);
        EXPECT_EQ(!tip.empty(), c.shown) << "x " << c.x << " row " << c.row << ":\n" << tip;
        if (!c.shown || tip.empty())
            continue;
        for (const std::string& part : c.holds)
            EXPECT_NE(tip.find(part), std::string::npos) << "x " << c.x << " wants " << part << ":\n" << tip;
        EXPECT_EQ(band.left, c.left) << "x " << c.x;
    }
}

TEST_F(PowerStripe, ADoubleClickPutsTheCursorOnTheNextSampleAndShowsItsCodeWhenItHasAPc)
{
    MakeLog();
    PushTheLog();
    Stripe().OnDoubleClick(360, RowY(0));
    EXPECT_EQ(window_->GetSelection().anchor, window_->PixelToTime(400));
    EXPECT_TRUE(Stripe().ShowSampleSource(SequenceAt(400)));
    EXPECT_FALSE(Stripe().ShowSampleSource(SequenceAt(300))) << "a sample whose PC is not available";
    window_->ClearSelection();
    Stripe().OnDoubleClick(650, RowY(0));
    EXPECT_FALSE(window_->GetSelection().hasSelection) << "after the channel's last sample";
}

// At each zoom of the axis's menu a pointer picks the sample drawn in its column: one drawn left
// of the column's middle (the time the pointer stands for), however near the next tick, is the
// tip's and the double click's rather than the next sample, and the column just right of it
// goes on to the next.
TEST_F(PowerStripe, APointerPicksTheSampleDrawnInItsColumnAtEveryZoom)
{
    MakeLog();
    uint64_t from = 1'000'000;
    uint32_t raw = 1000;
    for (const StripeTestZoom& zoom : kStripeTestZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StripeTestColumn column = StripeTestColumnAt(*window_, zoom.level, from, kClock, -1);
        const uint64_t pixel = column.nsPerPixel;
        raw += 1000;
        Push({{0, 0, raw - 500, DbuPowerSample::kPcUnknown, 0, column.time - 10 * pixel},
              {0, 0, raw, DbuPowerSample::kPcUnknown, 0, column.time},
              {0, 0, raw + 500, DbuPowerSample::kPcUnknown, 0, column.time + 10 * pixel}});
        const int y = RowY(0);
        const std::string tip = TipAt(column.x, y);
        EXPECT_NE(tip.find("Value: " + Stripe().FormatValue(0, raw) + " mA"), std::string::npos) << tip;
        Stripe().OnDoubleClick(column.x, y);
        EXPECT_EQ(window_->GetSelection().anchor, column.time);
        Stripe().OnDoubleClick(column.x + 1, y);
        EXPECT_EQ(window_->GetSelection().anchor, column.time + 10 * pixel);
        from = column.time + 10'000'000'000;
    }
}

// The stripe and the flavour's list window meet both ways: the stripe's double click selects the
// next sample's row in the list window, and the power sample window's double click puts the
// sampled-time window's cursor on its sample.
TEST_F(PowerStripe, TheStripeAndTheListWindowSelectEachOthersSample)
{
    for (const bool sampling : {false, true})
    {
        SCOPED_TRACE(sampling ? "power sampling" : "power log");
        MakeLog(true, sampling);
        PushTheLog();
        std::unique_ptr<DbuPowerWindowProvider> list;
        if (sampling)
            list = std::make_unique<DbuPowerSampleWindowProvider>();
        else
            list = std::make_unique<DbuPowerLogWindowProvider>();
        EXPECT_EQ(list->GetSelection(), -1);
        Stripe().OnDoubleClick(360, RowY(0));
        EXPECT_EQ(list->GetSelection(), 2) << "the sample at 400, the log's third";
        if (sampling)
        {
            window_->ClearSelection();
            list->DoubleClick(3, 0);
            EXPECT_TRUE(window_->GetSelection().hasSelection);
            EXPECT_EQ(window_->GetSelection().anchor, window_->PixelToTime(500))
                << "the fourth sample's time";
        }
        list.reset();
        window_.reset();
        probe_.reset();
        ClearTimelineStripeFactories();
        SampledStripeFactories().clear();
        UxPumpUiQueue();
    }
}

TEST_F(PowerStripe, AProbeWithoutProgramCountersTipsWithoutAPcAndShowsNoCode)
{
    MakeLog(false);
    PushTheLog();
    EXPECT_FALSE(Stripe().PcKnown());
    const std::string tip = TipAt(360, RowY(0));
    EXPECT_NE(tip.find("Value: 2.3 mA"), std::string::npos) << tip;
    EXPECT_EQ(tip.find("PC:"), std::string::npos) << tip;
    EXPECT_FALSE(Stripe().ShowSampleSource(SequenceAt(400)));
}

// The viewing-range dialog shows whole values in the channel's unit: an upper bound with a
// fraction rounds up, a lower bound toward zero, and a negative value (a current calibrated
// below zero) keeps its sign instead of wrapping to a 32-bit unsigned number.
TEST_F(PowerStripe, TheViewingRangeShowsWholeValuesInTheChannelsUnitWithTheirSign)
{
    MakeLog();
    PushTheLog();
    const int row = 0;
    EXPECT_EQ(Stripe().ValueToDisplay(true, row, 2300), 3);
    EXPECT_EQ(Stripe().ValueToDisplay(false, row, 2300), 2);
    EXPECT_EQ(Stripe().ValueToDisplay(true, row, 2000), 2) << "no fraction, nothing to round";
    EXPECT_EQ(Stripe().ValueFromDisplay(row, 3), 3000);

    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe_->GetChannelSetup(0, setup));
    setup.kind = 0;
    setup.calibration = -1.0F;
    ASSERT_TRUE(probe_->SetChannelSetup(0, setup));
    double converted = 0;
    ASSERT_TRUE(probe_->RawToValue(0, 2300, converted));
    ASSERT_LT(converted, 0.0);
    EXPECT_EQ(Stripe().ValueToDisplay(false, row, 2300), static_cast<int64_t>(std::trunc(converted)));
    EXPECT_EQ(Stripe().ValueToDisplay(true, row, 2300), static_cast<int64_t>(std::trunc(converted)))
        << "a negative fraction is no reason to round up";
}

// Power sampling's samples in the sampled-time window: the tip's time reads in whole microseconds
// below 5 ms and in milliseconds with one decimal from there, and there is no PC to show.
TEST_F(PowerStripe, PowerSamplingTipsGiveTheTimeInMicrosecondsBelowFiveMillisecondsElseInMilliseconds)
{
    MakeLog(true, true);
    Push({{0, 0, 1500, DbuPowerSample::kPcKnown, 0x0800'1234, 4'000'000},
          {0, 0, 2300, DbuPowerSample::kPcKnown, 0x0800'1234, 5'000'000}});
    window_->ScrollIntoView(3'900'000, 5'100'000, true, true);
    Paint();
    ASSERT_EQ(window_->Stripes().size(), 1u);
    EXPECT_FALSE(Stripe().PcKnown());
    std::string name;
    ASSERT_TRUE(Stripe().GetListWindowName(name));
    EXPECT_EQ(name, "DRIVER_POWER_SAMPLE_SETUP");
    // The pixel just before a time.
    const auto before = [this](uint64_t time)
    {
        int x = 0;
        while (x < 800 && window_->PixelToTime(x + 1) < time)
            ++x;
        return x;
    };
    const std::string four = TipAt(before(4'000'000), RowY(0));
    EXPECT_NE(four.find("Value: 1.5 mA\nTime: 4000 us\n"), std::string::npos) << four;
    EXPECT_EQ(four.find("PC"), std::string::npos) << four;
    const std::string five = TipAt(before(5'000'000), RowY(0));
    EXPECT_NE(five.find("Value: 2.3 mA\nTime: 5.0 ms\n"), std::string::npos) << five;
    EXPECT_NE(five.find("Largest: 2.3 mA at 5.0 ms"), std::string::npos) << five;
    EXPECT_NE(five.find("Smallest: 1.5 mA at 4000 us"), std::string::npos) << five;
}

TEST(PowerSampleTime, ReadsInMicrosecondsBelowFiveMillisecondsElseInMillisecondsWithOneDecimal)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0 us"}, {0.004, "4000 us"}, {0.00499, "4990 us"}, {0.005, "5.0 ms"}, {1.23456, "1234.6 ms"}};
    for (const auto& c : cases)
        EXPECT_EQ(DbuPowerSampleTimeText(c.seconds), c.text) << c.seconds;
}

} // namespace

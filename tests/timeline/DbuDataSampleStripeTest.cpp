// The data-sample stripe over a data sampling the test plays: its rows follow the expressions the
// sampling knows, its tool tip names the expression, its address and the value the line holds at
// the pointer with the expression's extremes, and a double click puts the cursor on the row's
// sample at or before the clicked time.
#include "StripeTestSupport.h"
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogLayout.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/ResString.h"
#include "timeline/DbuDataSampleStripe.h"
#include "timeline/DbuTimelineGraphWindow.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// A keeper for its lock alone.
class DataSampleStripeKeeper final : public DbuLogKeeper
{
public:
    DataSampleStripeKeeper() : DbuLogKeeper(0, kDataSampleLogLayout) {}
    // Every persistence hook is a no-op, so the keeper touches no file and no settings.
    void FlushQueue() override {}
    void SaveToFile() override {}
    void StoreSettings() override {}
    void LoadSettings() override {}
    void Initialise() override {}
    std::string Name() const override { return "Data Sample"; }
};

// Answers the stripe from maps the test fills. Any id or sequence it was not given makes its
// lookup return false, which is how an expression without a setup gets no row info.
class PlayedDataSampling final : public DbuDataSampleStripeSource
{
public:
    DbuStripeContentApi* Content() const override { return content; }
    DbuLogKeeper* Keeper() const override { return keeper; }
    bool GetSetup(uint32_t id, DbuDataSampleStripeSetup& setup) const override
    {
        const auto found = setups.find(id);
        if (found == setups.end())
            return false;
        setup = found->second;
        return true;
    }
    bool ReadEntry(uint64_t sequence, DbuDataSampleStripeEntry& entry) const override
    {
        const auto found = entries.find(sequence);
        if (found == entries.end())
            return false;
        entry = found->second;
        return true;
    }
    bool GetStatistics(uint32_t id, DbuLogValueStats& out) const override
    {
        const auto found = stats.find(id);
        if (found == stats.end())
            return false;
        out = found->second;
        return true;
    }

    StripeTestContent* content = nullptr;
    DbuLogKeeper* keeper = nullptr;
    std::map<uint32_t, DbuDataSampleStripeSetup> setups;
    std::map<uint64_t, DbuDataSampleStripeEntry> entries;
    std::map<uint32_t, DbuLogValueStats> stats;
};

// This is a global because the finder is a plain function. Null tells the stripe there is no data
// sampling.
PlayedDataSampling* played = nullptr;

DbuDataSampleStripeSource* FindPlayedDataSampling()
{
    return played;
}

class DataSampleStripe : public TimelineTest
{
protected:
    // The source points at this fixture's content and keeper, but `played` stays null until a test
    // sets it, so by default the finder reports nothing.
    void SetUp() override
    {
        UseFakeTicks(100'000);
        RegisterCycleClock(1e9);
        UxPersistentStorage::Open("Debug");
        sampling.content = &content;
        sampling.keeper = &keeper;
        DbuSetDataSampleStripeFinder(&FindPlayedDataSampling);
    }
    void TearDown() override
    {
        // The window goes first, while the finder and storage are still in place. The global and
        // the finder are then cleared so no later test sees this fixture's source.
        window_.reset();
        played = nullptr;
        DbuSetDataSampleStripeFinder(nullptr);
        UxPersistentStorage::Close("Debug");
        TimelineTest::TearDown();
    }

    void Open()
    {
        // The factory is registered before the window is made. The fixed client size and the first
        // paint set the pixel-to-time mapping the tests read.
        RegisterTimelineStripeFactory(factory_);
        window_ = std::make_unique<DbuTimelineGraphWindow>();
        window_->OnInitialUpdate();
        window_->SetClientSize(800, 400);
        window_->SetFollowing(false);
        Paint();
    }
    void Paint()
    {
        GdiRecordingSurface dc(800, 400);
        window_->Paint(dc);
    }
    // A sample of the expression at x, its entry holding `value` (none when `valid` is false).
    void Sample(uint32_t id, int x, uint32_t value, bool valid = true)
    {
        SampleAt(id, window_->PixelToTime(x), value, valid);
    }
    // Each sample goes into the source's entry map under its index in that expression's list, and
    // into the content's sample list. The first sample of expression 0 is therefore sequence 0 and
    // the second is 1.
    void SampleAt(uint32_t id, uint64_t time, uint32_t value, bool valid = true)
    {
        auto& samples = content.sources[id].samples;
        DbuDataSampleStripeEntry entry;
        entry.time = Dbu::Trace::Timestamp::OfCount(0, time);
        entry.present[id] = true;
        entry.valid[id] = valid;
        entry.value[id] = value;
        sampling.entries[samples.size()] = entry;
        samples.push_back(StripeTestSample(time, value, valid));
        content.changed = true;
    }
    // Only this stripe's factory is registered, so the first stripe is the data-sample one.
    DbuDataSampleStripe& Stripe() { return static_cast<DbuDataSampleStripe&>(*window_->Stripes().front()); }
    int RowY(size_t row) { return StripeTestRowY(Stripe(), row); }

    StripeTestContent content;
    DataSampleStripeKeeper keeper;
    PlayedDataSampling sampling;
    StripeFactory<DbuDataSampleStripe> factory_;
    std::unique_ptr<DbuTimelineGraphWindow> window_;
};

TEST_F(DataSampleStripe, WithoutADataSamplingTheKindLeavesTheWindow)
{
    Open();
    // `played` is null here, so the finder returns nothing and even the factory is dropped from
    // the list.
    EXPECT_TRUE(window_->Stripes().empty());
    EXPECT_TRUE(TimelineStripeFactories().empty());
}

TEST_F(DataSampleStripe, ATipNamesTheExpressionItsValueAndItsExtremesWhereKnown)
{
    played = &sampling;
    content.AddSource(0, "g_counter", 0, 100);
    content.AddSource(2, "g_level", 0, 100);
    content.AddSource(3, "gone", 0, 100);
    sampling.setups[0] = {"g_counter", 0x20000000};
    sampling.setups[2] = {"g_level", 0x20000010};
    Open();
    Sample(0, 100, 5);
    Sample(0, 200, 7, false);
    Sample(0, 300, 8);
    DbuLogValueStats stats;
    stats.valid = true;
    stats.maximum = 9;
    stats.maximumTime = Dbu::Trace::Timestamp::OfCount(0, 3'000'000);
    stats.minimum = 5;
    stats.minimumTime = Dbu::Trace::Timestamp::OfCount(0, 1'000'000);
    sampling.stats[0] = stats;
    Paint();
    // Three sources give three rows, but only 0 and 2 have setups, so expression 3 has no row
    // info.
    ASSERT_EQ(Stripe().Rows().size(), 3u);
    ASSERT_EQ(Stripe().RowInfos().size(), 2u) << "an expression the sampling does not know has no row info";
    // At 150 the tip shows the sample at 100 (value 5), and the extremes' counts of 3,000,000 and
    // 1,000,000 read as 3 ms and 1 ms. At 250 it shows the invalid sample at 200, with the
    // resource string in place of a number.
    const struct
    {
        int x;
        std::vector<std::string> holds;
    } cases[] = {
        {150, {"g_counter @ 0x20000000\n", "Value: 5\n", "Largest: 9 at 3 ms", "Smallest: 5 at 1 ms"}},
        {250, {"Value: " + LoadStr(25875)}},
    };
    for (const auto& c : cases)
    {
        const std::string tip = StripeTestTipAt(Stripe(), c.x, RowY(0));
        for (const std::string& part : c.holds)
            EXPECT_NE(tip.find(part), std::string::npos) << "x " << c.x << " wants " << part << ":\n" << tip;
    }
    // Expression 2 has a setup but no statistics, so its extremes show as dashes.
    Sample(2, 120, 3);
    Paint();
    const std::string noStatistics = StripeTestTipAt(Stripe(), 150, RowY(1));
    EXPECT_NE(noStatistics.find("g_level @ 0x20000010\n"), std::string::npos) << noStatistics;
    EXPECT_NE(noStatistics.find("Largest: - at -\nSmallest: - at -"), std::string::npos) << noStatistics;

    // A double click takes the row's sample at or before the time.
    Stripe().OnDoubleClick(180, RowY(0));
    // Samples stand at 100 and 200, and the latest one at or before 180 is the one at 100. The
    // click also clears the code marks once.
    EXPECT_EQ(window_->GetSelection().anchor, window_->PixelToTime(100));
    EXPECT_EQ(content.codeMarksCleared, 1);
    std::string listWindow;
    EXPECT_TRUE(Stripe().GetListWindowName(listWindow));
    EXPECT_EQ(listWindow, "DRIVER_DATA_SAMPLE_SETUP");
}

// At each zoom of the axis's menu a pointer picks the row's sample drawn in its column: one drawn
// right of the column's middle (the time the pointer stands for) is the tip's and the double
// click's, and the column just left of it holds the sample before.
TEST_F(DataSampleStripe, APointerPicksTheSampleDrawnInItsColumnAtEveryZoom)
{
    played = &sampling;
    content.AddSource(0, "g_counter", 0, 100);
    sampling.setups[0] = {"g_counter", 0x20000000};
    Open();
    uint64_t from = 1'000'000;
    uint32_t value = 0;
    for (const StripeTestZoom& zoom : kStripeTestZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StripeTestColumn column = StripeTestColumnAt(*window_, zoom.level, from, kClock, 1);
        // This is ten pixels' worth of time before the column's, so the earlier sample is drawn
        // left of the column.
        const uint64_t before = column.time - 10 * column.nsPerPixel;
        SampleAt(0, before, ++value);
        SampleAt(0, column.time, ++value);
        Paint();
        const int y = RowY(0);
        const std::string tip = StripeTestTipAt(Stripe(), column.x, y);
        // `value` was last bumped for the sample at the column's time, so the tip must show that
        // later sample.
        EXPECT_NE(tip.find("Value: " + std::to_string(value) + "\n"), std::string::npos) << tip;
        Stripe().OnDoubleClick(column.x, y);
        EXPECT_EQ(window_->GetSelection().anchor, column.time);
        // One pixel to the left, the column holds the earlier sample, so the click anchors there.
        Stripe().OnDoubleClick(column.x - 1, y);
        EXPECT_EQ(window_->GetSelection().anchor, before);
        // Moves on by 10,000,000,000 so each zoom's pair stands after all earlier samples.
        from = column.time + 10'000'000'000;
    }
}

} // namespace

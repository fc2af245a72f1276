// The real-time and sampled-time windows: their seconds-only axes with their own zoom menus
// (each entry labelled with the step it selects), the cycle labels as durations, their idle
// refresh, content that keeps nothing, and time markers that reach the last view made.
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "timeline/DbuRealTimelineGraphWindow.h"
#include "timeline/RealTimeAxisStandard.h"
#include "timeline/StripeFactoryBase.h"

#include <gtest/gtest.h>

namespace
{

class SecondsWindows : public TimelineTest
{
protected:
    // Fake ticks, so that the idle test's repaint interval moves only when AdvanceTicks is called.
    void SetUp() override { UseFakeTicks(100'000); }

    static std::vector<DbuGraphMenuItem> ZoomEntries(const DbuGraphWindow& window)
    {
        std::vector<DbuGraphMenuItem> items;
        window.Axis().AddZoomMenuItems(items);
        // The first three items come before the level entries (items[1] is the entry whose
        // enabling the next test checks at levels 31 and 32). Only the items after them are
        // returned.
        return {items.begin() + 3, items.end()};
    }

    static std::vector<std::wstring> Labels(const std::vector<DbuGraphMenuItem>& items)
    {
        std::vector<std::wstring> labels;
        for (const DbuGraphMenuItem& item : items)
            labels.push_back(item.text);
        return labels;
    }
};

TEST_F(SecondsWindows, ZoomEntriesAreLabelledWithTheStepTheySelect)
{
    DbuRealTimelineGraphWindow realTime;
    DbuWallTimelineGraphWindow sampled;
    // The default levels differ: 23 for the real-time window and 15 for the sampled-time window.
    EXPECT_EQ(realTime.GetZoomLevel(), 23);
    EXPECT_EQ(sampled.GetZoomLevel(), 15);
    // Entry id k selects level 3 × (k − 5). Level 6 is therefore id 7, the only checked entry. Id
    // 9 gives level 12, labelled "100 us", and id 5 gives level 0, labelled "10 ns".
    realTime.SetZoomLevel(6);
    const std::vector<DbuGraphMenuItem> entries = ZoomEntries(realTime);
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(Labels(entries),
              (std::vector<std::wstring>{L"10 ns", L"100 ns", L"1 us", L"10 us", L"100 us", L"1 ms", L"10 ms",
                                         L"100 ms", L"1 s", L"10 s", L"1 m"}));
    for (size_t k = 0; k < entries.size(); ++k)
    {
        EXPECT_EQ(entries[k].id, 5 + static_cast<int>(k));
        EXPECT_EQ(entries[k].checked, entries[k].id == 7);
        EXPECT_TRUE(entries[k].enabled);
    }
    // Each entry selects the level its label names.
    realTime.Axis().OnMenuCommand(9);
    EXPECT_EQ(realTime.GetZoomLevel(), 12);
    EXPECT_EQ(TimeAxisStandard::SecondsLevelLabel(12), "100 us");

    // The sampled-time menu reaches past the last seconds level: that entry keeps the window's
    // own label and is disabled, as it selects nothing.
    const std::vector<DbuGraphMenuItem> wall = ZoomEntries(sampled);
    // The sampled menu has ids 5..18. The last entry is disabled, and sending its command leaves
    // the level at 15.
    ASSERT_EQ(wall.size(), 14u);
    EXPECT_EQ(wall.front().id, 5);
    EXPECT_EQ(wall.back().id, 18);
    EXPECT_EQ(wall[12].text, L"1 h");
    EXPECT_EQ(wall[13].text, L"10M s");
    EXPECT_FALSE(wall[13].enabled);
    sampled.Axis().OnMenuCommand(18);
    EXPECT_EQ(sampled.GetZoomLevel(), 15);
}

TEST_F(SecondsWindows, ZoomOutAndUnitEntriesFollowTheWindowsOwnTable)
{
    DbuRealTimelineGraphWindow window;
    std::vector<DbuGraphMenuItem> items;
    window.SetZoomLevel(31);
    window.Axis().AddZoomMenuItems(items);
    // At level 31 items[1] is still enabled; at 32 it is expected to be disabled, yet ZoomOut
    // still succeeds.
    EXPECT_TRUE(items[1].enabled);
    items.clear();
    window.SetZoomLevel(32);
    window.Axis().AddZoomMenuItems(items);
    EXPECT_FALSE(items[1].enabled) << "disabled from level 32 on";
    EXPECT_TRUE(window.ZoomOut(1)) << "though the axis zooms on to level 36";
    items.clear();
    // The unit menu offers a single checked item. Commands 1 and 2 are both expected to leave the
    // unit, the level and the origin as they were.
    window.Axis().AddUnitMenuItems(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_TRUE(items[0].checked);
    // A nonzero origin, so that a unit command which moved the origin would be seen.
    window.Axis().SetOrigin(5'000'000'000);
    const int level = window.GetZoomLevel();
    const uint64_t origin = window.Axis().GetOrigin();
    for (const int id : {1, 2})
    {
        window.Axis().OnMenuCommand(id);
        EXPECT_TRUE(window.IsSeconds());
        EXPECT_EQ(window.GetZoomLevel(), level);
        EXPECT_EQ(window.Axis().GetOrigin(), origin);
    }
}

TEST_F(SecondsWindows, CycleLabelsAreDurationsInMicroseconds)
{
    DbuRealTimelineGraphWindow window;
    window.SetZoomLevel(0); // one count a step of the cycle scale
    auto& axis = dynamic_cast<SecondsOnlyTimeAxis&>(window.Axis());
    struct Case
    {
        uint64_t value;
        const char* text;
    };
    // A whole multiple of 1000 moves up a unit ("3'000'000" gives "3s", "1'000" gives "1ms").
    // Otherwise the smaller unit keeps every digit ("2'500'000" gives "2500ms", "1'500" gives
    // "1500us").
    for (const Case& row : {Case{2'500'000, "2500ms"}, Case{3'000'000, "3s"}, Case{1'500, "1500us"},
                            Case{999, "999us"}, Case{1'000, "1ms"}, Case{0, "0us"}})
        EXPECT_EQ(axis.CyclesLabel(row.value), row.text) << row.value;
}

TEST_F(SecondsWindows, TheyRefreshWhenIdleKeepNothingAndTakeTheirOwnMarkers)
{
    DbuTimeRange range{1'000, 9'000};
    // The factory is registered only among the sampled factories, so a sampled-time window builds
    // exactly one stripe over 1'000..9'000.
    SampledStripeFactories().push_back(&MakeFactory("DataSample", 1, true, &range));
    auto first = std::make_unique<DbuWallTimelineGraphWindow>();
    first->OnInitialUpdate();
    first->SetClientSize(800, 200);
    EXPECT_EQ(first->Stripes().size(), 1u) << "the initial update refreshed";
    GdiRecordingSurface dc(800, 200);
    first->Paint(dc);
    first->MarkRebuild();
    // The window was just painted, so a rebuild is held back until the repaint interval has
    // passed. AdvanceTicks(1000) lets the next OnIdle refresh.
    EXPECT_FALSE(first->OnIdle()) << "within the repaint interval";
    AdvanceTicks(1000);
    first->MarkRebuild();
    EXPECT_TRUE(first->OnIdle());

    first->SetZoomLevel(3);
    UxContentStorage storage;
    // Saving writes nothing into the storage. Restoring from that empty storage still succeeds and
    // keeps level 3.
    EXPECT_TRUE(first->SaveContent(storage));
    EXPECT_EQ(storage.Size(), 0u) << "nothing is stored";
    EXPECT_TRUE(first->RestoreContent(storage));
    EXPECT_EQ(first->GetZoomLevel(), 3);

    auto second = std::make_unique<DbuWallTimelineGraphWindow>();
    second->OnInitialUpdate();
    second->SetClientSize(800, 200);
    EXPECT_EQ(second->GetZoomLevel(), 15);
    // The marker goes to the newest sampled window only: second gets anchor 4'000 and first stays
    // without a selection. The real-time and timeline calls return false because no such window
    // exists.
    EXPECT_TRUE(SampledTimelineShowTimeMarker(4'000, "DataSample"));
    EXPECT_EQ(second->GetSelection().anchor, 4'000u);
    EXPECT_FALSE(first->GetSelection().hasSelection);
    EXPECT_FALSE(RealTimeShowTimeMarker(4'000, "DataSample")) << "no real-time window";
    EXPECT_FALSE(TimelineShowTimeMarker(4'000, "DataSample")) << "no timeline window";
}

} // namespace

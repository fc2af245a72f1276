// The graph window: layout and scroll bars, painting with and without stripes, the throttled
// refresh and follow mode on a fake clock, rebuilding stripes from the factories, the view
// state's round trip, and the Boolean stripe drawn by both backends.
#include "TimelineTestSupport.h"

#include "gdi/GdiCairoSurface.h"
#include "gdi/GdiRecordingSurface.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "timeline/DbuTimelineGraphWindowFactory.h"
#include "timeline/TimeAxisStandard.h"
#include "win/WinSysColors.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// The fill colour expected for the middle row of a three-row Boolean stripe's plot; the rows
// alternate between it and another colour.
constexpr GdiColor kColorB = GdiRGB(200, 220, 255);

// Each test registers its stripe kinds first, then opens windows, so the window builds one stripe
// per registered kind; the fake tick counter starts at 100,000.
class GraphWindow : public TimelineTest
{
protected:
    // A kind registered with `initializes` false cannot bind: the window drops it from its entries
    // and from the factory list, as the broken-kind test shows.
    void Register(const std::string& key, int rows, bool initializes = true,
                  const DbuTimeRange* range = nullptr)
    {
        RegisterTimelineStripeFactory(MakeFactory(key, rows, initializes, range));
    }

    // A window as the docking frame makes it, sized, and brought up to date at once.
    std::unique_ptr<DbuTimelineGraphWindow> Open(int width, int height)
    {
        auto window = std::make_unique<DbuTimelineGraphWindow>();
        // The initial update comes before the size and the first paint, in the order the docking
        // frame uses.
        window->OnInitialUpdate();
        window->SetClientSize(width, height);
        GdiRecordingSurface dc(width, height);
        window->Paint(dc);
        // Advancing 1000 ticks, well past the 200-tick repaint interval checked below, lets the
        // following Refresh rebuild and update at once instead of waiting.
        AdvanceTicks(1000);
        window->Refresh();
        return window;
    }

    void SetUp() override { UseFakeTicks(100'000); }
};

TEST_F(GraphWindow, StripesStackAboveTheAxisAndScrollWhenTheyDoNotFit)
{
    Register("a", 3);
    Register("b", 2);
    auto window = Open(400, 300);
    ASSERT_EQ(window->Stripes().size(), 2u);
    EXPECT_EQ(window->LabelWidth(), 80);
    DbuGraphWindow::Layout layout = window->ComputeLayout();
    const int axisHeight = window->Axis().GetHeight();
    EXPECT_GT(axisHeight, 10);
    EXPECT_EQ(layout.axisBand, (GdiRect{0, 300 - axisHeight, 400, 300}));
    // 45 + 4 + 30 pixels sit directly on the separator above the axis.
    const int areaBottom = 300 - axisHeight - 4;
    EXPECT_EQ(layout.stripes[1].bottom, areaBottom);
    // Stripe 0 ends 34 above the area's bottom (stripe 1's 30 plus a 4-pixel gap) and starts 79
    // above it, so it is 45 high.
    EXPECT_EQ(layout.stripes[0], (GdiRect{0, areaBottom - 79, 400, areaBottom - 34}));
    EXPECT_EQ(layout.maxVScroll, 0);
    EXPECT_FALSE(window->VerticalScrollBar().IsWindowVisible());

    // Too low for both: the bar shows, covers the stripes' area and scrolls over their height.
    window->SetClientSize(400, axisHeight + 4 + 50);
    layout = window->ComputeLayout();
    // The total is 45 + 4 + 30 = 79; with 50 visible the offset can reach 79 - 50 = 29.
    EXPECT_EQ(layout.totalHeight, 79);
    EXPECT_EQ(layout.visibleHeight, 50);
    EXPECT_EQ(layout.maxVScroll, 29);
    EXPECT_TRUE(window->VerticalScrollBar().IsWindowVisible());
    EXPECT_EQ(window->VerticalScrollBar().GetWindowRect(),
              (GdiRect{400 - GetSystemMetrics(SM_CXVSCROLL), 0, 400, 50}));
    EXPECT_EQ(window->VerticalScrollBar().GetScrollInfo(), (SCROLLINFO{0, 79, 50, 0}));
    // The last argument set to true rejects points in the 80-pixel label column, as x = 10 shows.
    EXPECT_EQ(window->HitTestStripe({100, 10}, true), 0);
    EXPECT_EQ(window->HitTestStripe({10, 10}, true), -1) << "the label column is no plot";
    // At the largest offset stripe 1 spans y 20 to 50 and stripe 0 ends at 16, so y 10 hits stripe
    // 0 and y 30 hits stripe 1.
    window->SetVScroll(29);
    EXPECT_EQ(window->ComputeLayout().stripes[1].bottom, 50);
    EXPECT_EQ(window->HitTestStripe({100, 10}, false), 0);
    EXPECT_EQ(window->HitTestStripe({100, 30}, false), 1);
    // A paint after the window grew again clamps the offset.
    window->SetVScroll(500);
    GdiRecordingSurface dc(400, axisHeight + 4 + 50);
    window->Paint(dc);
    EXPECT_EQ(window->VScroll(), 29);
    // The horizontal bar follows the data range of the stripes (0 to 1000 ns).
    EXPECT_LE(window->GetHorzScrollInfo().nMax, 16383);
    EXPECT_GE(window->GetHorzScrollInfo().nMax, 1);
}

TEST_F(GraphWindow, WithoutStripesTheAxisStillDrawsOverTheWindowColour)
{
    auto window = Open(300, 200);
    EXPECT_TRUE(window->Stripes().empty());
    // With no stripes the horizontal bar keeps a fixed range of 0 to 99 with a page of 100.
    EXPECT_EQ(window->GetHorzScrollInfo(), (SCROLLINFO{0, 99, 100, 0}));
    EXPECT_FALSE(window->VerticalScrollBar().IsWindowVisible());
    GdiRecordingSurface dc(300, 200);
    window->Paint(dc);
    const auto fills = dc.OfKind(GdiPrimitive::Kind::Fill);
    ASSERT_FALSE(fills.empty());
    const DbuGraphWindow::Layout layout = window->ComputeLayout();
    // The first fill covers the window colour above the axis, the second paints the axis band
    // white.
    EXPECT_EQ(fills[0].rect, (GdiRect{0, 0, 300, layout.spare - 4}));
    EXPECT_EQ(fills[0].color, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(fills[1].rect, layout.axisBand);
    EXPECT_EQ(fills[1].color, GdiRGB(255, 255, 255));
    EXPECT_FALSE(dc.OfKind(GdiPrimitive::Kind::Text).empty()) << "the axis is labelled";
}

TEST_F(GraphWindow, AWindowOfNoSizeDrawsNothingOutOfBounds)
{
    Register("a", 3);
    // A zero-size window must still take the initial update, paint and refresh without drawing a
    // primitive or hitting a stripe.
    auto window = Open(0, 0);
    GdiRecordingSurface dc(0, 0);
    window->Paint(dc);
    EXPECT_TRUE(dc.Primitives().empty());
    const DbuGraphWindow::Layout layout = window->ComputeLayout();
    EXPECT_TRUE(layout.visibleStripes[0].IsEmpty());
    EXPECT_EQ(window->HitTestStripe({0, 0}, false), -1);
    std::string error;
    // Saving an image of 0x0 fails, and the error names that size.
    EXPECT_FALSE(window->SaveImage(testing::TempDir() + "/none.png", 0, 0, error));
    EXPECT_NE(error.find("0x0"), std::string::npos) << error;
}

TEST_F(GraphWindow, RefreshWaitsForTheRepaintIntervalOnTheMonotonicClock)
{
    auto window = Open(300, 200);
    GdiRecordingSurface dc(300, 200);
    window->Paint(dc);
    // A paint that takes little time leaves the repaint interval at its floor of 200 ticks.
    EXPECT_EQ(DbuGraphWindow::RepaintInterval(), 200u) << "a quick paint leaves the floor";
    Register("late", 2);
    EXPECT_TRUE(window->IsRebuildPending()) << "registering marks open windows";
    // 199 ticks after the last refresh the pending rebuild still waits; one more tick reaches the
    // 200-tick interval and the rebuild runs.
    AdvanceTicks(199);
    window->Refresh();
    EXPECT_TRUE(window->IsRebuildPending());
    AdvanceTicks(1);
    window->Refresh();
    EXPECT_FALSE(window->IsRebuildPending());
    EXPECT_EQ(window->Stripes().size(), 1u);
    EXPECT_TRUE(window->IsInvalid());
}

TEST_F(GraphWindow, FollowModeKeepsTheNewestDataInView)
{
    DbuTimeRange range{0, 500};
    // The range is handed over by pointer, so raising `range.last` below makes more data appear at
    // the next refresh.
    Register("a", 1, true, &range);
    auto window = Open(1000, 200);
    // At 10 ns a step and one nanosecond a pixel, the 92 visible steps show 920 ns, so 500 ns is
    // in view from origin 0.
    window->SetZoomLevel(0); // 10 ns a step: 92 steps show 920 ns
    ASSERT_TRUE(window->IsVisible(500));
    range.last = 50'000;
    AdvanceTicks(1000);
    window->Refresh();
    EXPECT_TRUE(window->IsVisible(50'000));
    EXPECT_EQ(window->GetZoomLevel(), 0);
    // A cursor before the end holds the view.
    const uint64_t origin = window->Axis().GetOrigin();
    // A cursor placed before the data's end stops follow mode from moving the origin, while the
    // selection itself stays.
    window->SetSelection(10'000, 10'000);
    range.last = 90'000;
    AdvanceTicks(1000);
    window->Refresh();
    EXPECT_EQ(window->Axis().GetOrigin(), origin);
    EXPECT_TRUE(window->GetSelection().hasSelection);
}

TEST_F(GraphWindow, ZoomingBringsTheSelectionBackIntoView)
{
    auto window = Open(1000, 200);
    window->SetZoomLevel(20);
    window->SetSelection(3'000'000'000, 3'000'000'000);
    // Zooming in 15 levels from 20 gives 5; the view recentres on the cursor, within 15 pixels of
    // x = 500 because the origin snaps to the grid.
    EXPECT_TRUE(window->ZoomIn(15));
    EXPECT_EQ(window->GetZoomLevel(), 5);
    EXPECT_TRUE(window->IsVisible(3'000'000'000));
    EXPECT_NEAR(window->TimeToPixel(3'000'000'000).x, 500, 15) << "centred, the origin on the grid";
    window->SetZoomLevel(0);
    // Level 0 is the finest, so zooming in from it reports that nothing changed.
    EXPECT_FALSE(window->ZoomIn(1));
}

TEST_F(GraphWindow, AKindThatCannotBindLeavesTheOfferAndTheOwnerIsKeptByKey)
{
    Register("a", 1);
    Register("broken", 1, false);
    Register("c", 2);
    auto window = Open(300, 300);
    ASSERT_EQ(window->Stripes().size(), 2u);
    EXPECT_EQ(window->Entries(),
              (std::vector<DbuGraphWindow::StripeVisibilityEntry>{{"a", true}, {"c", true}}));
    EXPECT_EQ(TimelineStripeFactories().size(), 2u);
    // The owner is marked on stripe "c", which is at index 1; after "a" is hidden and the stripes
    // rebuilt, "c" moves to index 0 and keeps the mark, so ownership follows the key and not the
    // index.
    window->Stripes()[1]->SetOwner(true);
    ASSERT_TRUE(window->SetEntryVisible("a", false));
    window->RebuildStripes();
    ASSERT_EQ(window->Stripes().size(), 1u);
    EXPECT_EQ(window->Stripes()[0]->GetKey(), "c");
    EXPECT_TRUE(window->Stripes()[0]->IsOwner());
}

TEST_F(GraphWindow, TheViewStateComesBackAsSaved)
{
    // A cycle clock is registered so the axis can leave seconds; menu command 2 on the axis
    // switches away from them, which the restored window's IsSeconds confirms.
    RegisterCycleClock(72e6);
    Register("a", 3);
    Register("b", 3);
    auto window = Open(300, 100);
    window->Axis().OnMenuCommand(2);
    window->SetZoomLevel(7);
    window->Axis().SetOrigin(4200);
    window->SetVScroll(12);
    window->SetSelection(500, 900);
    window->Stripes()[1]->SetOwner(true);
    window->SetEntryVisible("a", false);
    UxContentStorage storage;
    window->SaveViewState(storage);
    EXPECT_EQ(storage.KindOf("TimelineZoom"), 2);
    EXPECT_EQ(storage.KindOf("TimelineHScroll"), 1);
    EXPECT_EQ(storage.KindOf("TimelineStripeVis0"), 2);

    // The second window is opened fresh and only then restored, so every checked value has to come
    // from the storage.
    auto restored = Open(300, 100);
    restored->RestoreViewState(storage);
    EXPECT_FALSE(restored->IsSeconds());
    EXPECT_EQ(restored->GetZoomLevel(), 7);
    EXPECT_EQ(restored->Axis().GetOrigin(), 4200u);
    EXPECT_EQ(restored->VScroll(), 12);
    const DbuGraphWindow::Selection selection = restored->GetSelection();
    EXPECT_TRUE(selection.hasSelection && selection.nonEmpty);
    EXPECT_EQ(selection.anchor, 500u);
    EXPECT_EQ(selection.tail, 900u);
    ASSERT_NE(restored->OwnerStripe(), nullptr);
    EXPECT_EQ(restored->OwnerStripe()->GetKey(), "b");
    EXPECT_EQ(restored->Entries(),
              (std::vector<DbuGraphWindow::StripeVisibilityEntry>{{"a", false}, {"b", true}}));
    // Restoring a visibility entry leaves a rebuild pending rather than rebuilding the stripes at
    // once.
    EXPECT_TRUE(restored->IsRebuildPending());
}

TEST_F(GraphWindow, ABooleanStripeOfThreeRowsAlternatesItsColoursAndDrawsItsWaveAtItsTimes)
{
    Register("bool", 3);
    auto window = Open(1000, 200);
    window->SetZoomLevel(0); // 10 ns a step: each level lasts 10 pixels
    auto& stripe = *window->Stripes()[0];
    // Three rows of 15 pixels each give 45; the rect from y 20 to 65 holds rows at 20–35, 35–50
    // and 50–65.
    EXPECT_EQ(stripe.GetHeight(), 45);
    GdiRecordingSurface dc(1000, 200);
    const GdiRect rect{0, 20, 1000, 65};
    dynamic_cast<BoolGraphStripe&>(stripe).DrawRows(dc, rect);
    const auto fills = dc.OfKind(GdiPrimitive::Kind::Fill);
    // Each row gets two fills, its plot from x = 80 and its label column from 0 to 80, giving six
    // fills in all.
    ASSERT_EQ(fills.size(), 6u);
    EXPECT_EQ(fills[2].rect, (GdiRect{80, 35, 1000, 50}));
    EXPECT_EQ(fills[2].color, kColorB) << "the middle row";
    EXPECT_EQ(fills[3].rect, (GdiRect{0, 35, 80, 50}));
    EXPECT_EQ(fills[3].color, BoolGraphStripe::kLabelColor);
    EXPECT_EQ(fills[4].color, GdiRGB(255, 255, 255));
    // The first row's wave: the step from 10 to 20 ns starts high at x = 90.
    const auto lines = dc.OfKind(GdiPrimitive::Kind::Line);
    const auto high = std::find_if(lines.begin(), lines.end(),
                                   [](const GdiPrimitive& line) {
                                       // The high level of the first row is drawn 3 pixels under
                                       // its top, at y = 23, and the 10 ns step spans 10 pixels
                                       // from x = 90.
                                       return line.from == GdiPoint{90, 23} && line.to == GdiPoint{100, 23};
                                   });
    EXPECT_NE(high, lines.end());
    // Steps past the right edge are skipped: 92 steps are visible, and of the one that crosses
    // it only the edge is left.
    EXPECT_EQ(lines.size(), 3u * (92u * 2u + 1u));
}

// The PNG a user sees: at known places the axis band is white, its line black over a grey
// shadow, the label column light grey, and the wave high where its time says.
TEST_F(GraphWindow, APngOfTheAxisAndABooleanStripeShowsThemWhereTheyAre)
{
    Register("bool", 3);
    auto window = Open(600, 200);
    window->SetZoomLevel(0);
    const std::string directory = testing::TempDir() + "/timeline-png";
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/axis.png";
    std::string error;
    ASSERT_TRUE(window->SaveImage(path, 600, 200, error)) << error;
    GdiPngImage image;
    ASSERT_TRUE(image.Load(path, error)) << error;
    ASSERT_EQ(image.Width(), 600);
    const DbuGraphWindow::Layout layout = window->ComputeLayout();
    // The axis line is drawn 4 pixels under the band's top, with its grey shadow one pixel lower.
    const int base = layout.axisBand.top + 4;
    EXPECT_EQ(image.PixelAt(40, layout.axisBand.bottom - 2), GdiRGB(255, 255, 255)) << "the band";
    EXPECT_EQ(image.PixelAt(85, base), GdiRGB(0, 0, 0)) << "the axis line";
    EXPECT_EQ(image.PixelAt(85, base + 1), GdiRGB(225, 225, 225)) << "its shadow";
    const GdiRect row = layout.stripes[0];
    EXPECT_EQ(image.PixelAt(40, row.top + 7), GdiRGB(192, 192, 192)) << "the label column";
    // 10 to 20 ns is high: x 90 to 99 at the row's bottom - 12; 0 to 10 ns is low.
    EXPECT_EQ(image.PixelAt(95, row.bottom - 12), GdiRGB(0, 0, 0));
    EXPECT_EQ(image.PixelAt(95, row.bottom - 3), GdiRGB(255, 255, 255));
    EXPECT_EQ(image.PixelAt(85, row.bottom - 3), GdiRGB(0, 0, 0));
    EXPECT_EQ(image.PixelAt(105, row.bottom - 3), GdiRGB(0, 0, 0)) << "20 to 30 ns is low again";
}

TEST_F(GraphWindow, TheFactoryMakesTheTimelineWindowAndKeepsItsContent)
{
    DbuInstallGraphWindows();
    DbuEnsureTimelineWindowFactory();
    // Creating the window by the factory's name starts its timer and sets the global timeline
    // window pointer.
    ASSERT_TRUE(UxDesktop::Instance().CreateWnd(DbuTimelineGraphWindowFactory::kName, true));
    auto* window = dynamic_cast<DbuTimelineGraphWindow*>(
        UxDesktop::Instance().FindWnd(DbuTimelineGraphWindowFactory::kName));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsTimerRunning());
    EXPECT_EQ(DbuTimelineGraphWindowPointer(), window);
    EXPECT_EQ(window->GetZoomLevel(), DbuTimelineGraphWindow::kInitialZoom);
    auto* factory = UxPersistentDockWndFactory::Find(DbuTimelineGraphWindowFactory::kName);
    ASSERT_NE(factory, nullptr);
    UxContentStorage storage;
    ASSERT_TRUE(factory->SaveContent(storage, *window));
    EXPECT_EQ(storage.KindOf("TimelineUnitSeconds"), 2);
    int position = 0, x = 1, y = 1;
    std::vector<std::string> neighbours;
    EXPECT_TRUE(dynamic_cast<DbuTimelineGraphWindowFactory*>(factory)->GetPreferedPosition(position,
                                                                                           neighbours, x, y));
    // The factory prefers position 3 with no neighbours and reports that it answered.
    EXPECT_EQ(position, 3);
    EXPECT_TRUE(neighbours.empty());
    // Removing the graph windows destroys this window and clears the global pointer, so nothing
    // later can reach a freed window.
    DbuRemoveGraphWindows();
    EXPECT_EQ(UxDesktop::Instance().FindWnd(DbuTimelineGraphWindowFactory::kName), nullptr);
    EXPECT_EQ(DbuTimelineGraphWindowPointer(), nullptr);
}

} // namespace

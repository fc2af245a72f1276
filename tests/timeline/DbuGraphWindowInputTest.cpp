// The graph window under the user's hands and other windows' calls: selecting with the mouse,
// the wheel, keys, the context menu's routing and the window's commands, tool tips, panning and
// time markers.
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "mfc/CMenu.h"
#include "timeline/DbuGraphWindowTimeAxis.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "win/WinKeyboard.h"

#include <gtest/gtest.h>

namespace
{

// A timeline window of 1000x300 at 10 ns a step (one nanosecond a pixel), its stripes' plot
// starting at x = 80.
class GraphInput : public TimelineTest
{
protected:
    static constexpr int kPlotLeft = 80;

    void SetUp() override { UseFakeTicks(100'000); }
    void TearDown() override
    {
        SetMenuChooser(nullptr);
        WinSetKeyDown(VK_SHIFT, false);
        WinSetKeyDown(VK_CONTROL, false);
        WinSetWheelScrollLines(3);
        TimelineTest::TearDown();
    }

    std::unique_ptr<DbuTimelineGraphWindow> Open(int stripes = 1, const DbuTimeRange* range = nullptr)
    {
        for (int index = 0; index < stripes; ++index)
            RegisterTimelineStripeFactory(MakeFactory("s" + std::to_string(index), 1, true, range));
        auto window = std::make_unique<DbuTimelineGraphWindow>();
        window->OnInitialUpdate();
        window->SetClientSize(1000, 300);
        GdiRecordingSurface dc(1000, 300);
        window->Paint(dc);
        AdvanceTicks(1000);
        window->Refresh();
        window->SetFollowing(false);
        window->SetZoomLevel(0);
        window->Axis().SetOrigin(0);
        return window;
    }

    // The middle row of stripe `index`.
    static int RowOf(const DbuGraphWindow& window, size_t index)
    {
        const GdiRect rect = window.ComputeLayout().stripes[index];
        return (rect.top + rect.bottom) / 2;
    }

    static TimelineTestBoolStripe& StripeOf(const DbuGraphWindow& window, size_t index)
    {
        return dynamic_cast<TimelineTestBoolStripe&>(*window.Stripes()[index]);
    }
};

TEST_F(GraphInput, ADragOfMoreThanFivePixelsMakesASelection)
{
    struct Case
    {
        int dx;
        bool nonEmpty;
    };
    for (const Case& row : {Case{5, false}, Case{-5, false}, Case{6, true}, Case{-6, true}})
    {
        SCOPED_TRACE(row.dx);
        auto window = Open();
        const int y = RowOf(*window, 0);
        window->OnLButtonDown(MK_LBUTTON, {300, y});
        EXPECT_TRUE(window->IsDragging());
        EXPECT_TRUE(window->Stripes()[0]->IsOwner());
        window->OnMouseMove(MK_LBUTTON, {300 + row.dx, y});
        window->OnLButtonUp(0, {300 + row.dx, y});
        const DbuGraphWindow::Selection selection = window->GetSelection();
        EXPECT_TRUE(selection.hasSelection);
        EXPECT_EQ(selection.nonEmpty, row.nonEmpty);
        EXPECT_EQ(selection.anchor, uint64_t(300 - kPlotLeft));
        EXPECT_EQ(selection.tail, row.nonEmpty ? uint64_t(300 + row.dx - kPlotLeft) : selection.anchor);
        EXPECT_FALSE(window->IsDragging());
        ClearTimelineStripeFactories();
    }
}

TEST_F(GraphInput, ClicksStartExtendKeepAndClearTheSelection)
{
    auto window = Open();
    const int y = RowOf(*window, 0);
    // Shift+click without a selection starts a cursor.
    window->OnLButtonDown(MK_LBUTTON | MK_SHIFT, {200, y});
    window->OnLButtonUp(MK_SHIFT, {200, y});
    EXPECT_EQ(window->GetSelection().anchor, 120u);
    EXPECT_FALSE(window->GetSelection().nonEmpty);
    // With one, it extends it.
    window->OnLButtonDown(MK_LBUTTON | MK_SHIFT, {400, y});
    window->OnLButtonUp(MK_SHIFT, {400, y});
    EXPECT_EQ(window->GetSelection().anchor, 120u);
    EXPECT_EQ(window->GetSelection().tail, 320u);
    // A right click inside keeps it for the menu; outside it becomes a cursor there.
    window->OnRButtonDown(MK_RBUTTON, {300, y});
    EXPECT_TRUE(window->GetSelection().nonEmpty);
    window->OnRButtonDown(MK_RBUTTON, {600, y});
    EXPECT_FALSE(window->GetSelection().nonEmpty);
    EXPECT_EQ(window->GetSelection().anchor, 520u);
    // Outside every stripe's plot (the label column) the selection goes.
    window->OnLButtonDown(MK_LBUTTON, {10, y});
    EXPECT_FALSE(window->GetSelection().hasSelection);
    EXPECT_FALSE(window->Stripes()[0]->IsOwner());
}

TEST_F(GraphInput, DraggingOnTheAxisPansAndEndsWithTheButton)
{
    auto window = Open();
    window->Axis().SetOrigin(5000);
    const int y = window->ComputeLayout().axisBand.top + 2;
    window->OnLButtonDown(MK_LBUTTON, {500, y});
    EXPECT_TRUE(window->IsPanning());
    EXPECT_TRUE(window->HasCapture());
    EXPECT_EQ(window->Cursor(), DbuGraphWindow::kPanCursor);
    // Dragging to the right shows earlier times.
    window->OnMouseMove(MK_LBUTTON, {700, y});
    EXPECT_EQ(window->Axis().GetOrigin(), 4800u);
    window->OnLButtonUp(0, {700, y});
    EXPECT_FALSE(window->IsPanning());
    EXPECT_FALSE(window->HasCapture());
    window->OnMouseMove(0, {700, y});
    EXPECT_EQ(window->Cursor(), DbuGraphWindow::kAxisCursor);
}

TEST_F(GraphInput, TheWheelZoomsOneLevelScrollsStripesAndScrollsTime)
{
    auto window = Open(12);
    window->SetClientSize(1000, 120);
    window->SetZoomLevel(10);
    // Ctrl: one level per message, whatever the delta.
    for (const int delta : {360, 120, 1})
    {
        window->SetZoomLevel(10);
        EXPECT_TRUE(window->OnMouseWheel(MK_CONTROL, delta, {500, 100}));
        EXPECT_EQ(window->GetZoomLevel(), 9) << delta;
        window->SetZoomLevel(10);
        window->OnMouseWheel(MK_CONTROL, -delta, {500, 100});
        EXPECT_EQ(window->GetZoomLevel(), 11) << delta;
    }
    // Without a key: the stripes scroll by |delta| x lines x 10 / 120 pixels, a part of a notch
    // in proportion, and never past either end.
    ASSERT_GT(window->ComputeLayout().maxVScroll, 100);
    window->SetVScroll(50);
    window->OnMouseWheel(0, -60, {500, 100});
    EXPECT_EQ(window->VScroll(), 65);
    window->OnMouseWheel(0, 240, {500, 100});
    EXPECT_EQ(window->VScroll(), 5);
    window->OnMouseWheel(0, 120, {500, 100});
    EXPECT_EQ(window->VScroll(), 0);
    // A wheel set to pages scrolls by the visible height.
    WinSetWheelScrollLines(-1);
    window->OnMouseWheel(0, -120, {500, 100});
    EXPECT_EQ(window->VScroll(), window->ComputeLayout().visibleHeight);
    // Shift at the start of the time line stops at once; forward it scrolls 30 steps.
    WinSetWheelScrollLines(3);
    window->SetZoomLevel(0);
    window->Axis().SetOrigin(0);
    window->OnMouseWheel(MK_SHIFT, 120, {500, 100});
    EXPECT_EQ(window->Axis().GetOrigin(), 0u);
    window->OnMouseWheel(MK_SHIFT, -120, {500, 100});
    EXPECT_EQ(window->Axis().GetOrigin(), 300u);
}

TEST_F(GraphInput, ScrollBarsMoveTheStripesAndTheTime)
{
    DbuTimeRange range{0, 100'000};
    auto window = Open(12, &range);
    window->SetClientSize(1000, 120);
    const int largest = window->ComputeLayout().maxVScroll;
    ASSERT_GT(largest, 20);
    struct VerticalCase
    {
        int code;
        int position;
        int from;
        int to;
    };
    const int page = window->ComputeLayout().visibleHeight;
    for (const VerticalCase& row :
         {VerticalCase{SB_LINEDOWN, 0, 0, 10}, VerticalCase{SB_LINEUP, 0, 5, 0},
          VerticalCase{SB_PAGEDOWN, 0, 0, std::min(page, largest)}, VerticalCase{SB_THUMBTRACK, 17, 0, 17},
          VerticalCase{SB_THUMBPOSITION, 5000, 0, largest}})
    {
        window->SetVScroll(row.from);
        window->OnVScroll(row.code, row.position);
        EXPECT_EQ(window->VScroll(), row.to) << row.code;
    }
    // The time: a step or a page of 92 steps at 10 ns a step; back stops at 0.
    window->OnHScroll(SB_LINERIGHT, 0);
    EXPECT_EQ(window->Axis().GetOrigin(), 10u);
    window->OnHScroll(SB_PAGERIGHT, 0);
    EXPECT_EQ(window->Axis().GetOrigin(), 930u);
    window->OnHScroll(SB_PAGELEFT, 0);
    window->OnHScroll(SB_LINELEFT, 0);
    EXPECT_EQ(window->Axis().GetOrigin(), 0u);
    window->OnHScroll(SB_THUMBTRACK, 0);
    EXPECT_EQ(window->Axis().GetOrigin(), 0u) << "the thumb at the data's start";
}

TEST_F(GraphInput, ADoubleClickReachesTheStripeAcrossItsPlotFromItsFirstColumn)
{
    auto window = Open(2);
    // Stripe 1's labels need the wider column, which the window gives both; stripe 0's need less.
    StripeOf(*window, 0).labelNeed = 60;
    StripeOf(*window, 1).labelNeed = 90;
    window->UpdateLabelWidth();
    // Then stripe 1's value texts grew, and it needs more than the window measured (until the
    // window measures again).
    StripeOf(*window, 1).labelNeed = 93;
    ASSERT_EQ(window->PixelToTime(90), 0u) << "the plot's first column draws the view's first time";
    struct Case
    {
        size_t stripe;
        int x;
        bool reached;
    };
    for (const Case& row : {Case{0, 40, false}, Case{0, 75, false}, Case{0, 89, false}, Case{0, 90, true},
                            Case{1, 89, false}, Case{1, 90, true}, Case{1, 92, true}, Case{1, 300, true}})
    {
        SCOPED_TRACE(testing::Message() << "stripe " << row.stripe << " at x " << row.x);
        StripeOf(*window, 0).commands.clear();
        StripeOf(*window, 1).commands.clear();
        const GdiRect rect = window->ComputeLayout().stripes[row.stripe];
        const int y = RowOf(*window, row.stripe);
        window->OnLButtonDblClk(MK_LBUTTON, {row.x, y});
        EXPECT_TRUE(StripeOf(*window, 1 - row.stripe).commands.empty());
        const std::vector<TimelineTestBoolStripe::Command>& commands = StripeOf(*window, row.stripe).commands;
        if (!row.reached)
        {
            EXPECT_TRUE(commands.empty()) << "on the label column";
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].x, row.x);
        EXPECT_EQ(commands[0].y, y - rect.top);
        EXPECT_EQ(commands[0].time, uint64_t(row.x - 90));
    }
}

TEST_F(GraphInput, ADoubleClickAtATimeFallsWhereTheTimeIsDrawnWhateverDataComesMeanwhile)
{
    const DbuTimeRange range{0, 5000};
    auto window = Open(1, &range);
    // A following view that shows the data's end, with no cursor: new data carries it along.
    window->SetFollowing(true);
    window->Axis().SetOrigin(4600);
    AdvanceTicks(1000);
    window->Refresh();
    ASSERT_TRUE(window->IsVisible(5000));
    // Data up to 50,000 ns comes while the click's command lays out the rows.
    StripeOf(*window, 0).arriving = DbuTimeRange{0, 50'000};
    std::string answer;
    EXPECT_EQ(window->DoubleClickAt("s0", 0, 5000, false, answer), 0) << answer;
    const std::vector<TimelineTestBoolStripe::Command>& commands = StripeOf(*window, 0).commands;
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].x, kPlotLeft + 400);
    EXPECT_EQ(commands[0].time, 5000u) << "the click falls on the time asked for";
    // Follow mode catches up with the new data at the next refresh.
    EXPECT_TRUE(window->IsFollowing());
    AdvanceTicks(1000);
    window->Refresh();
    EXPECT_TRUE(window->IsVisible(50'000));
}

// A time the window does not draw is brought into view before a double click falls on it or a
// time marker puts the cursor there; one it draws leaves the view where it is. The plot's last
// column lies left of the client's width (x 999 shows 919 ns): 920 ns, in the column at the
// client's width, is not drawn, as 921 ns and later are not.
TEST_F(GraphInput, ATimeRightOfTheLastColumnDrawnIsScrolledIntoViewForAClickOrATimeMarker)
{
    const DbuTimeRange range{0, 50'000};
    struct Case
    {
        uint64_t time;
        bool scrolls;
    };
    for (const Case& row : {Case{919, false}, Case{920, true}, Case{921, true}, Case{30'000, true}})
    {
        SCOPED_TRACE(row.time);
        {
            auto window = Open(1, &range);
            std::string answer;
            ASSERT_EQ(window->DoubleClickAt("s0", 0, row.time, false, answer), 0) << answer;
            EXPECT_EQ(window->Axis().GetOrigin() != 0, row.scrolls);
            const std::vector<TimelineTestBoolStripe::Command>& commands = StripeOf(*window, 0).commands;
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].time, row.time) << "the click falls on the time's column";
            EXPECT_LT(commands[0].x, 1000) << "a column the window draws";
            ClearTimelineStripeFactories();
        }
        auto window = Open(1, &range);
        ASSERT_TRUE(window->ShowTimeMarker(row.time, "s0"));
        EXPECT_EQ(window->Axis().GetOrigin() != 0, row.scrolls);
        const DbuPixelAnswer cursor = window->TimeToPixel(row.time);
        EXPECT_EQ(cursor.side, 0);
        EXPECT_LT(cursor.x, 1000) << "the cursor is drawn";
        ClearTimelineStripeFactories();
    }
}

TEST_F(GraphInput, KeysMoveTheCursorTheSelectionAndTheOwner)
{
    DbuTimeRange range{100, 900};
    auto window = Open(2, &range);
    const int y = RowOf(*window, 1);
    window->OnLButtonDown(MK_LBUTTON, {330, y}); // 250 ns, on stripe 1
    window->OnLButtonUp(0, {330, y});
    EXPECT_TRUE(window->OnKeyDown(VK_RIGHT, 1));
    EXPECT_EQ(window->GetSelection().anchor, 300u);
    EXPECT_TRUE(window->OnKeyDown(VK_LEFT, 1));
    EXPECT_EQ(window->GetSelection().anchor, 200u);
    WinSetKeyDown(VK_SHIFT, true);
    window->OnKeyDown(VK_RIGHT, 1);
    window->OnKeyDown(VK_RIGHT, 1);
    EXPECT_EQ(window->GetSelection().anchor, 200u);
    EXPECT_EQ(window->GetSelection().tail, 400u);
    window->OnKeyDown(VK_END, 1);
    EXPECT_EQ(window->GetSelection().tail, 900u);
    WinSetKeyDown(VK_SHIFT, false);
    window->OnKeyDown(VK_HOME, 1);
    EXPECT_EQ(window->GetSelection().anchor, 100u);
    EXPECT_FALSE(window->GetSelection().nonEmpty);
    // Enter fits a span; Ctrl+End goes to the data's end.
    window->SetSelection(100, 900);
    window->SetZoomLevel(20);
    EXPECT_TRUE(window->OnKeyDown(VK_RETURN, 1));
    EXPECT_EQ(window->GetZoomLevel(), 0);
    WinSetKeyDown(VK_CONTROL, true);
    window->OnKeyDown(VK_END, 1);
    EXPECT_EQ(window->GetSelection().anchor, 900u);
    WinSetKeyDown(VK_CONTROL, false);
    // Up and Down move the owner mark, not past either end.
    EXPECT_TRUE(window->Stripes()[1]->IsOwner());
    window->OnKeyDown(VK_DOWN, 1);
    EXPECT_TRUE(window->Stripes()[1]->IsOwner());
    window->OnKeyDown(VK_UP, 1);
    EXPECT_TRUE(window->Stripes()[0]->IsOwner());
    // Plus and minus zoom by the key's repeat count; other keys are not the window's.
    window->SetZoomLevel(10);
    window->OnKeyDown(VK_ADD, 3);
    EXPECT_EQ(window->GetZoomLevel(), 7);
    window->OnKeyDown(VK_OEM_MINUS, 2);
    EXPECT_EQ(window->GetZoomLevel(), 9);
    EXPECT_FALSE(window->OnKeyDown('A', 1));
}

TEST_F(GraphInput, MenuIdsGoToTheStripeTheAxisOrTheWindowAndUnownedIdsDoNothing)
{
    auto window = Open(2);
    const GdiPoint onStripe{500, RowOf(*window, 1)};
    const GdiRect rect = window->ComputeLayout().stripes[1];
    window->SetZoomLevel(10);
    std::vector<CMenuItemRecord> shown;
    int answer = 0;
    SetMenuChooser(
        [&](const std::vector<CMenuItemRecord>& items, GdiPoint)
        {
            shown = items;
            return answer;
        });

    answer = 10007; // the stripe's own command 7, at the stripe-local point
    window->OnContextMenu(onStripe);
    ASSERT_EQ(StripeOf(*window, 1).commands.size(), 1u);
    EXPECT_EQ(StripeOf(*window, 1).commands[0].id, 7);
    EXPECT_EQ(StripeOf(*window, 1).commands[0].x, onStripe.x - rect.left);
    EXPECT_EQ(StripeOf(*window, 1).commands[0].y, onStripe.y - rect.top);
    EXPECT_NE(FindMenuCommand(shown, 10007), nullptr);

    answer = 9003; // the axis's zoom in
    window->OnContextMenu(onStripe);
    EXPECT_EQ(window->GetZoomLevel(), 9);

    answer = 2; // the window's follow switch
    window->OnContextMenu(onStripe);
    EXPECT_TRUE(window->IsFollowing());

    // Away from every stripe the menu has no stripe entries, and a stripe id reaches nobody.
    const GdiPoint below{500, window->ComputeLayout().axisBand.top + 2};
    answer = 10007;
    window->OnContextMenu(below);
    EXPECT_EQ(FindMenuCommand(shown, 10007), nullptr);
    EXPECT_EQ(StripeOf(*window, 1).commands.size(), 1u);
    window->DispatchMenuCommand(below, 10007);
    EXPECT_EQ(StripeOf(*window, 1).commands.size(), 1u);

    // Ids no part owns change nothing: not in the menu, and ignored when dispatched.
    const int level = window->GetZoomLevel();
    for (const int id : {50, 99, 102, 121, 8999})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(window->InvokeContextMenu(id), 1);
        window->DispatchMenuCommand(onStripe, id);
        EXPECT_EQ(window->Entries().size(), 2u);
        EXPECT_TRUE(window->Entries()[0].visible && window->Entries()[1].visible);
        EXPECT_EQ(window->GetZoomLevel(), level);
    }
    // A kind's entry toggles it and the stripes are built again.
    EXPECT_EQ(window->InvokeContextMenu(101), 0);
    EXPECT_FALSE(window->Entries()[1].visible);
    EXPECT_TRUE(window->IsRebuildPending());
}

TEST_F(GraphInput, OnlyTheFirstTenStripesShowTheirOwnTips)
{
    auto window = Open(11);
    window->SetClientSize(1000, 1000);
    for (size_t index : {0u, 9u, 10u})
    {
        SCOPED_TRACE(index);
        const GdiRect rect = window->ComputeLayout().stripes[index];
        const CViewToolInfo tool = window->OnToolHitTest({300, rect.top + 3});
        EXPECT_EQ(tool.id, 100 + static_cast<int>(index));
        const std::string text = window->GetToolText(tool.id);
        if (index < 10)
            EXPECT_EQ(text, "s" + std::to_string(index) + " at 300,3");
        else
            EXPECT_EQ(text, "");
    }
    EXPECT_EQ(window->TipSettings().maxWidth, 640);
    EXPECT_EQ(window->TipSettings().autoPopMs, 10000u);
    EXPECT_EQ(window->TipSettings().initialMs, 500u);
    EXPECT_EQ(window->OnToolHitTest({300, 2000}).id, 0) << "no stripe, no tool";
}

TEST_F(GraphInput, TheSelectionTipGivesTheSpanOrThePoint)
{
    auto window = Open();
    window->SetSelection(100, 350);
    const std::string span = window->BuildSelectionTooltip(-1, 200);
    EXPECT_NE(span.find("Length: "), std::string::npos) << span;
    EXPECT_NE(span.find("Frequency: 4000 kHz"), std::string::npos) << span;
    const std::string point = window->BuildSelectionTooltip(-1, 500);
    EXPECT_EQ(point.find("Length"), std::string::npos) << point;
    EXPECT_NE(point.find("(-)"), std::string::npos) << "no cycle clock: " << point;
}

TEST_F(GraphInput, TimeMarkersTakeTheWholeDataRangeAndGoToTheLastWindowMade)
{
    DbuTimeRange range{100, 900};
    auto first = Open(2, &range);
    struct Case
    {
        uint64_t time;
        bool accepted;
    };
    for (const Case& row : {Case{99, false}, Case{100, true}, Case{900, true}, Case{901, false}})
    {
        SCOPED_TRACE(row.time);
        first->ClearSelection();
        EXPECT_EQ(TimelineShowTimeMarker(row.time, "s1"), row.accepted);
        EXPECT_EQ(first->GetSelection().hasSelection, row.accepted);
        if (row.accepted)
        {
            EXPECT_EQ(first->GetSelection().anchor, row.time);
            EXPECT_TRUE(first->Stripes()[1]->IsOwner());
            EXPECT_TRUE(first->IsVisible(row.time));
        }
    }
    EXPECT_TRUE(first->ShowTimeMarker(500, "no such kind"));
    EXPECT_TRUE(first->Stripes()[0]->IsOwner()) << "an unknown key makes the first stripe the owner";

    auto second = std::make_unique<DbuTimelineGraphWindow>();
    second->SetClientSize(1000, 300);
    second->Refresh();
    EXPECT_TRUE(TimelineShowTimeMarker(600, "s0"));
    EXPECT_EQ(second->GetSelection().anchor, 600u);
    EXPECT_EQ(first->GetSelection().anchor, 500u);
    first.reset();
    EXPECT_TRUE(TimelineShowTimeMarker(700, "s0")) << "closing the older view leaves the newer one";
    second.reset();
    EXPECT_FALSE(TimelineShowTimeMarker(700, "s0"));
}

TEST_F(GraphInput, AHostsSelectionIsClampedToTheData)
{
    DbuTimeRange range{100, 900};
    auto window = Open(1, &range);
    std::string answer;
    EXPECT_EQ(window->SelectTimeSpan(50, 400, answer), 0);
    EXPECT_EQ(answer, "selected 100 to 400 ns");
    EXPECT_EQ(window->SelectTimeSpan(2000, 500, answer), 0);
    EXPECT_EQ(window->GetSelection().anchor, 500u);
    EXPECT_EQ(window->GetSelection().tail, 900u);
    EXPECT_EQ(window->SelectTimeSpan(950, 2000, answer), 1);
    EXPECT_NE(answer.find("outside the data"), std::string::npos) << answer;
    EXPECT_EQ(window->GetSelection().anchor, 500u) << "a refused span changes nothing";
}

} // namespace

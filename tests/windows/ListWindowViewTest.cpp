// The rows a window has in view, and what its model learns of them.
#include "SampleFactories.h"

#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"

#include <gtest/gtest.h>

TEST(ListWindowView, RowsAskedForAreCentredSelectionsOnlyBroughtIntoViewAndTheModelKnowsTheView)
{
    PlainFlatFactory factory;
    UxListWindow* window = UxOpenListWindow("SAMPLE_PLAIN");
    ASSERT_NE(window, nullptr);
    SampleFlatWindow& model = *SampleFlatWindow::current;
    // Empty: nothing in view.
    EXPECT_EQ(model.FirstVisibleRow(), -1);
    EXPECT_EQ(model.LastVisibleRow(), -1);

    window->SetVisibleRows(5);
    for (int row = 0; row < 30; ++row)
        model.AddRow(L"r" + std::to_wstring(row), L"");
    window->Redraw();
    // The last row added was asked for: at the end, the list allows no centring.
    EXPECT_EQ(window->FirstVisibleRow(), 25);
    EXPECT_EQ(model.FirstVisibleRow(), 25);
    EXPECT_EQ(model.LastVisibleRow(), 29);

    model.NormalUpdate(10);
    window->Redraw();
    EXPECT_EQ(model.FirstVisibleRow(), 8);
    EXPECT_EQ(model.LastVisibleRow(), 12);
    // A selection below the view scrolls just far enough; one in view scrolls nothing.
    model.SetSelection(14);
    window->Redraw();
    EXPECT_EQ(model.FirstVisibleRow(), 10);
    model.SetSelection(12);
    window->Redraw();
    EXPECT_EQ(model.FirstVisibleRow(), 10);
    // Scrolling past the end stops at the last full view; the visible rows within a smaller
    // row count end at its last row.
    window->ScrollTo(100);
    EXPECT_EQ(model.FirstVisibleRow(), 25);
    EXPECT_EQ(model.LastVisibleRowOf(27), 26);
}

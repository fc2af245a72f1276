/*
 * Tests UxTreeListWindowProvider through SampleTreeWindow, whose tree is cpu with core0 (r0, r1)
 * and core1 (pc), plus memory. The tests check the tree text of each row and the row counts that
 * expanding and collapsing add or remove. The set of expanded items is remembered beyond a single
 * provider, which FreshSampleTree clears before each case. Other tests cover selection kept across
 * Fill, row calls outside the visible rows, editable cells, and update numbering sent only while
 * the window is shown. The last tests cover key navigation and the item-based UxTreeListModel
 * face.
 */
#include "SampleTreeWindow.h"
#include "UpdateRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Pairs each visible row's first cell with its tree text, such as "core0 T-". The test fails if
// RowInfo refuses a row.
std::vector<std::string> TreeTexts(SampleTreeWindow& window)
{
    std::vector<std::string> texts;
    for (int64_t row = 0; row < window.RowCount(); ++row)
    {
        UxRowContent content;
        UxRowInfo info;
        EXPECT_TRUE(window.RowInfo(row, content, info));
        texts.push_back(UxU2M(content.cells.at(0)) + " " + info.treeText);
    }
    return texts;
}

// Scans the visible rows in order and gives the first row with that name, or -1 if there is none.
int64_t RowNamed(SampleTreeWindow& window, const std::string& name)
{
    for (int64_t row = 0; row < window.RowCount(); ++row)
        if (window.RowToItem(row)->GetName() == name)
            return row;
    return -1;
}

using TreeListProvider = FreshSampleTree;

} // namespace

TEST_F(TreeListProvider, TreeTextsDrawConnectorsAndExpansionMarks)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    // Before any expansion only the roots are rows. "+" marks a collapsed item with children, and
    // "." an item without children.
    EXPECT_EQ(TreeTexts(window), (std::vector<std::string>{"cpu +", "memory ."}));

    // ToggleExpansion answers the number of rows it added.
    EXPECT_EQ(window.ToggleExpansion(0), 2);
    EXPECT_EQ(window.ToggleExpansion(RowNamed(window, "core0")), 2);
    EXPECT_EQ(window.ToggleExpansion(RowNamed(window, "core1")), 1);
    EXPECT_EQ(TreeTexts(window), (std::vector<std::string>{
                                     "cpu -",    // root, expanded
                                     "core0 T-", // middle child
                                     "r0 IT.",   // its parent has later siblings: 'I'
                                     "r1 IL.",
                                     "core1 L-", // last child
                                     "pc  L.",   // its parent is the last child: blank
                                     "memory .", // root without children
                                 }));
    // r0 sits under cpu and core0, so its depth is 2.
    EXPECT_EQ(window.RowToItem(2)->Depth(), 2);
}

TEST_F(TreeListProvider, CollapseRemovesRowsAndKeepsDescendantsExpansion)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    window.ToggleExpansion(0);
    window.ToggleExpansion(RowNamed(window, "core0"));
    ASSERT_EQ(window.RowCount(), 6);

    // core0, r0, r1 and core1 go away.
    EXPECT_EQ(window.ToggleExpansion(0), -4);
    EXPECT_EQ(window.RowCount(), 2);
    EXPECT_EQ(SampleItem::Remembered().count("cpu"), 0u);
    EXPECT_EQ(SampleItem::Remembered().count("core0"), 1u);

    // Expanding the root again reopens core0 with its children in order.
    EXPECT_EQ(window.ToggleExpansion(0), 4);
    EXPECT_EQ(TreeTexts(window),
              (std::vector<std::string>{"cpu -", "core0 T-", "r0 IT.", "r1 IL.", "core1 L+", "memory ."}));
}

TEST_F(TreeListProvider, RebuiltTreeReopensTheBranchesTheUserHadOpen)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    window.ToggleExpansion(0);
    window.ToggleExpansion(RowNamed(window, "core1"));
    const auto before = TreeTexts(window);

    // Fill clears the tree and builds new items, and the remembered set reopens cpu and core1 on
    // them.
    window.Fill(SampleTree());
    EXPECT_EQ(TreeTexts(window), before);

    // The remembered set outlives the provider: a window opened again shows the same.
    SampleTreeWindow reopened;
    reopened.Fill(SampleTree());
    EXPECT_EQ(TreeTexts(reopened), before);
}

TEST_F(TreeListProvider, ClearKeepsTheSelection)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    window.SelectRow(1);
    // Fill rebuilds the items, yet the selection stays at row 1 and points to the new item in that
    // row.
    window.Fill(SampleTree());
    EXPECT_EQ(window.GetSelection(), 1);
    EXPECT_EQ(window.SelectedItem(), window.RowToItem(1));
}

TEST_F(TreeListProvider, RowsOutsideTheVisibleRowsHaveNoItemAndTheRowFaceAnswersWithoutCalling)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    auto* root = window.RowToItem(0);
    // Besides -1 and one past the last row, these include 1 << 32, a row beyond 32 bits, and both
    // int64 extremes.
    const int64_t outside[] = {-1, window.RowCount(), int64_t{1} << 32, INT64_MIN, INT64_MAX};
    for (const int64_t row : outside)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(window.RowToItem(row), nullptr);
        std::wstring text = L"kept";
        EXPECT_FALSE(window.GetEditableStringAt(row, 0, text));
        EXPECT_EQ(window.GetEditableStringColAt(row, 0, text), -1);
        EXPECT_FALSE(window.SetValueAt(row, 0, L"x"));
        EXPECT_EQ(window.ToolTipAt(row, 0, text), 0);
        EXPECT_FALSE(window.GetDragAt(row, 0, text));
        EXPECT_FALSE(window.DropAt(row, 0, L"x"));
        EXPECT_EQ(window.ToggleExpansion(row), 0);
        EXPECT_EQ(window.ToggleMore(row), 0);
        window.DoubleClickAt(row, 0);
        window.ToggleCheckMarkAt(row);
        UxRowContent content;
        UxRowInfo info;
        EXPECT_FALSE(window.RowInfo(row, content, info));
        // None of the calls may write the text.
        EXPECT_EQ(text, L"kept");
    }
    // No call reached an item: no double click was recorded and no children were populated.
    EXPECT_EQ(root->lastDoubleClickColumn, -2);
    EXPECT_EQ(window.populateCalls, 0);
    EXPECT_EQ(window.RowOfItem(nullptr), -1);
}

TEST_F(TreeListProvider, OnlyEditableCellsGiveTheirText)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    struct Case
    {
        int32_t column;
        bool editable;
    };
    // Column 0 holds the name and is editable. Column 1 is marked read-only by SampleItem, and -1
    // and 7 lie outside the columns.
    const Case cases[] = {{0, true}, {1, false}, {-1, false}, {7, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.column);
        std::wstring text;
        EXPECT_EQ(window.GetEditableStringAt(0, c.column, text), c.editable);
        EXPECT_EQ(window.GetEditableStringColAt(0, c.column, text), c.editable ? c.column : -1);
        if (c.editable)
        {
            EXPECT_EQ(text, L"cpu");
        }
    }
}

TEST_F(TreeListProvider, UpdatesAreNumberedAndSentOnlyWhileVisible)
{
    SampleTreeWindow window;
    TreeUpdateRecorder recorder;
    window.SetListener(&recorder);
    window.Fill(SampleTree());

    // Hidden: nothing is sent.
    window.SelectRow(1);
    EXPECT_TRUE(recorder.updates.empty());
    EXPECT_EQ(window.LatestIssuedUpdate(), 0u);

    // Events in order: Show sends an update-all numbered 1. The first SelectRow(0) sends a
    // selection update. The second Show sends update-all 2. After Show(false), SelectRow(1) sends
    // nothing.
    window.Show(true);
    window.SelectRow(0);
    window.SelectRow(0); // already selected: no update
    window.Show(true);
    window.Show(false);
    window.SelectRow(1);

    ASSERT_EQ(recorder.updates.size(), 3u);
    EXPECT_EQ(recorder.updates[0].kind, kUxUpdateAll);
    EXPECT_EQ(recorder.updates[0].sequence, 1u);
    EXPECT_EQ(recorder.updates[0].firstItem, nullptr);
    // A selection change carries the current number without taking a new one.
    EXPECT_EQ(recorder.updates[1].kind, kUxUpdateSelection);
    EXPECT_EQ(recorder.updates[1].sequence, 1u);
    EXPECT_EQ(recorder.updates[1].firstItem, window.RowToItem(0));
    EXPECT_EQ(recorder.updates[1].secondItem, nullptr);
    EXPECT_EQ(recorder.updates[2].kind, kUxUpdateAll);
    EXPECT_EQ(recorder.updates[2].sequence, 2u);
    // The selection itself still moved while hidden.
    EXPECT_EQ(window.GetSelection(), 1);
}

TEST_F(TreeListProvider, VisibleWindowNumbersUpdatesEvenWithoutListener)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    window.Show(true);
    window.Show(true);
    // Two Show(true) calls take numbers 1 and 2 even with no listener set.
    EXPECT_EQ(window.LatestIssuedUpdate(), 2u);
}

TEST_F(TreeListProvider, KeyNavigationMovesTheSelectionWithinTheRows)
{
    SampleTreeWindow window;
    TreeUpdateRecorder recorder;
    window.SetListener(&recorder);
    window.Fill(SampleTree());
    window.ToggleExpansion(0);
    window.Show(true);
    struct Case
    {
        int32_t operation;
        int64_t expected;
    };
    // With cpu expanded there are 4 rows: cpu, core0, core1, memory. The first Down selects row 0.
    // Down at the last row stays at 3, and next-segment from row 0 also stays at 0.
    const Case steps[] = {{kUxNavDown, 0}, {kUxNavDown, 1}, {kUxNavEnd, 3},        {kUxNavDown, 3},
                          {kUxNavUp, 2},   {kUxNavHome, 0}, {kUxNavNextSegment, 0}};
    for (const auto& step : steps)
    {
        window.KeyNavigate(step.operation, 10);
        EXPECT_EQ(window.GetSelection(), step.expected) << "operation " << step.operation;
    }
    // Show, then one selection update per move that changed the row.
    EXPECT_EQ(recorder.updates.size(), 1u + 5u);
}

TEST_F(TreeListProvider, ItemFaceRejectsForeignItemsAndSelectsOnClick)
{
    SampleTreeWindow window;
    window.Fill(SampleTree());
    struct Foreign : UxTreeItemModel
    {
        bool HasChildren() override { return true; }
        void GetRowCells(UxRowContent&) override {}
        bool IsExpanded() override { return false; }
    } foreign;
    UxTreeListModel& face = window;
    // An item that does not belong to this tree is refused: HasChildren is false, and ExpandItem
    // answers 0 and sets the added count to 0.
    EXPECT_FALSE(face.HasChildren(&foreign));
    int32_t added = 5;
    EXPECT_EQ(face.ExpandItem(&foreign, &added), 0);
    EXPECT_EQ(added, 0);

    UxTreeItemModel* root = window.RowToItem(0);
    EXPECT_EQ(face.ExpandItem(root, &added), 2);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(window.RowCount(), 4);
    face.Click(window.RowToItem(2), 0, 0);
    EXPECT_EQ(window.GetSelection(), 2);
    EXPECT_EQ(face.SelectedItem(), window.RowToItem(2));
    // Collapsing cpu removes its 2 child rows and takes cpu out of the remembered set.
    EXPECT_EQ(face.CollapseItem(root, true), 2);
    EXPECT_EQ(window.RowCount(), 2);
    EXPECT_EQ(SampleItem::Remembered().count("cpu"), 0u);
    size_t index = 99;
    // memory is the second root, so its root index is 1.
    EXPECT_TRUE(window.RootIndexOf(window.RowToItem(1), index));
    EXPECT_EQ(index, 1u);
}

/*
 * Checks the universal list wrappers, which put one row-based universal interface over a flat
 * provider window or a tree provider window. Each test builds a provider through the Wrapped
 * helper, drives it through the wrapper or its UxUniversalListModel face, and checks the answer
 * against the provider's own state. The checks cover rows, expansion, selection, editable strings,
 * the type-query methods, and updates. Update tests attach a ListUpdateRecorder and call
 * Show(true) before acting, then read the recorded updates in order.
 */
#include "SampleFactories.h"
#include "UpdateRecorder.h"

#include <gtest/gtest.h>

namespace
{

// A flat provider that claims to be sliding; the wrapper must not pass that on.
class SlidingClaimWindow : public SampleFlatWindow
{
public:
    // Returns a non-null pointer, so the test can show the wrapper gives nullptr even when its
    // provider answers otherwise.
    UxSlidingListModel* IsSlidingModel() override { return reinterpret_cast<UxSlidingListModel*>(this); }
};

// Creates the window through the wrapper and gives it back for inspection; the wrapper's
// Detach ends the window.
template <typename Window, typename Wrapper> struct Wrapped
{
    // The window is declared before the wrapper, so it is created first and the wrapper is built
    // over a live window.
    Window* window = new Window;
    Wrapper wrapper{window};
    ~Wrapped() { wrapper.Detach(); }
};

} // namespace

TEST(UniversalFlatWrapper, AnswersNoTreeAndForwardsRowsToTheFlatProvider)
{
    Wrapped<SampleFlatWindow, UxUniversalFlatWrapper<SampleFlatWindow>> w;
    w.window->rows = {{L"a", L"1", true}, {L"b", L"2", false}};
    UxUniversalListModel& model = w.wrapper;

    EXPECT_EQ(model.RowCount(), 2);
    EXPECT_EQ(model.ToggleExpansion(0), 0);
    EXPECT_EQ(model.ToggleMore(0), 0);
    UxRowContent content;
    // Seeded with non-zero, non-empty values so the test shows RowInfo overwrites both fields with
    // the flat answer of indent 0 and empty tree text.
    UxRowInfo info{7, "stale"};
    EXPECT_TRUE(model.RowInfo(1, content, info));
    EXPECT_EQ(info.indent, 0);
    EXPECT_EQ(info.treeText, "");
    EXPECT_EQ(content.cells, (std::vector<std::wstring>{L"b", L"2"}));
    EXPECT_FALSE(model.RowInfo(2, content, info));

    // Row 1 starts with enabled false, so the check below shows the toggle reached the provider's
    // row.
    model.ToggleCheckMark(1);
    EXPECT_TRUE(w.window->rows[1].enabled);
    model.DoubleClick(1, 0);
    EXPECT_EQ(w.window->doubleClicks.size(), 1u);

    std::string tag;
    EXPECT_TRUE(model.GetHelpTag(tag));
    EXPECT_EQ(tag, "SAMPLE_FLAT");
    UxListModel2::ListSpec spec;
    model.GetListSpec(spec);
    EXPECT_EQ(spec.background, UxColor::kDataLogFamilyBg);
    std::vector<UxColumnHeader> headers;
    EXPECT_EQ(model.GetColumnHeaders(headers), 2);
    EXPECT_EQ(model.RealModel(), static_cast<UxListModel2*>(w.window));
    EXPECT_EQ(model.IsFlatModel(), static_cast<UxFlatListModel*>(w.window));
    EXPECT_EQ(model.IsTreeModel(), nullptr);
    EXPECT_EQ(model.AsUniversalModel(), &model);
}

TEST(UniversalFlatWrapper, SelectedRowsHoldTheSingleSelectionOrNothing)
{
    Wrapped<SampleFlatWindow, UxUniversalFlatWrapper<SampleFlatWindow>> w;
    w.window->rows.resize(8);
    // Seeded with values so the test shows GetSelectedRows clears the vector when nothing is
    // selected.
    std::vector<int64_t> rows{42, 43};
    w.wrapper.GetSelectedRows(rows);
    EXPECT_TRUE(rows.empty());
    // Row 5 exists because rows were resized to 8; the single selection then comes back as {5}.
    w.wrapper.Click(5, 0, 0);
    w.wrapper.GetSelectedRows(rows);
    EXPECT_EQ(rows, (std::vector<int64_t>{5}));
}

TEST(UniversalFlatWrapper, IsNeverSlidingEvenOverASlidingProvider)
{
    Wrapped<SlidingClaimWindow, UxUniversalFlatWrapper<SlidingClaimWindow>> w;
    ASSERT_NE(static_cast<UxListModel2*>(w.window)->IsSlidingModel(), nullptr);
    EXPECT_EQ(w.wrapper.IsSlidingModel(), nullptr);
}

TEST(UniversalFlatWrapper, ProviderUpdatesReachTheUniversalListener)
{
    Wrapped<SampleFlatWindow, UxUniversalFlatWrapper<SampleFlatWindow>> w;
    ListUpdateRecorder recorder;
    w.wrapper.SetListener(&recorder);
    w.wrapper.Show(true);
    w.window->AddRow(L"x", L"1");
    w.wrapper.Click(0, 0, 0);
    // Expects one rows update from AddRow and one selection update from the click, and both carry
    // sequence 1.
    ASSERT_EQ(recorder.updates.size(), 2u);
    EXPECT_EQ(recorder.updates[0].kind, kUxUpdateRows);
    EXPECT_EQ(recorder.updates[0].sequence, 1u);
    EXPECT_EQ(recorder.updates[1].kind, kUxUpdateSelection);
    EXPECT_EQ(recorder.updates[1].firstRow, 0);
    EXPECT_EQ(recorder.updates[1].sequence, 1u);
}

using UniversalTreeWrapper = FreshSampleTree;

TEST_F(UniversalTreeWrapper, ForwardsRowsExpansionAndClicksToTheTreeProvider)
{
    Wrapped<FilledTreeWindow, UxUniversalTreeWrapper<FilledTreeWindow>> w;
    UxUniversalListModel& model = w.wrapper;
    EXPECT_EQ(model.RowCount(), 2);
    // Expanding row 0 reveals two children, taking the row count from 2 to 4; collapsing it below
    // returns -2.
    EXPECT_EQ(model.ToggleExpansion(0), 2);
    EXPECT_EQ(model.RowCount(), 4);
    UxRowContent content;
    UxRowInfo info;
    EXPECT_TRUE(model.RowInfo(1, content, info));
    EXPECT_EQ(info.treeText, "T+");
    EXPECT_EQ(content.cells.at(0), L"core0");

    model.Click(3, 1, 0);
    EXPECT_EQ(w.window->GetSelection(), 3);
    std::vector<int64_t> rows;
    model.GetSelectedRows(rows);
    EXPECT_EQ(rows, (std::vector<int64_t>{3}));

    std::wstring text;
    EXPECT_TRUE(model.GetEditableString(1, 0, text));
    EXPECT_EQ(text, L"core0");
    auto& b = static_cast<UxUniversalListModelB&>(w.wrapper);
    // Column 1 of row 1 and row 9, which lies past the 4 rows, both answer -1.
    EXPECT_EQ(b.GetEditableStringCol(1, 1, text), -1);
    EXPECT_EQ(b.GetEditableStringCol(9, 0, text), -1);
    EXPECT_EQ(b.Reserved(), nullptr);

    model.DoubleClick(1, 4);
    EXPECT_EQ(w.window->RowToItem(1)->lastDoubleClickColumn, 4);
    EXPECT_EQ(model.ToggleExpansion(0), -2);
    EXPECT_EQ(model.IsTreeModel(), static_cast<UxTreeListModel*>(w.window));
    EXPECT_EQ(model.IsSlidingModel(), nullptr);
}

TEST_F(UniversalTreeWrapper, ItemUpdatesReachTheUniversalListenerWithRows)
{
    Wrapped<FilledTreeWindow, UxUniversalTreeWrapper<FilledTreeWindow>> w;
    ListUpdateRecorder recorder;
    w.wrapper.SetListener(&recorder);
    w.wrapper.Show(true);
    w.wrapper.ToggleExpansion(0);
    w.wrapper.Click(2, 0, 0);
    w.window->SelectRow(-1);

    ASSERT_EQ(recorder.updates.size(), 3u);
    // Expansion is reported as an all-rows update with both rows at -1; the later selection update
    // shares its sequence number.
    EXPECT_EQ(recorder.updates[0].kind, kUxUpdateAll);
    EXPECT_EQ(recorder.updates[0].firstRow, -1);
    EXPECT_EQ(recorder.updates[0].secondRow, -1);
    EXPECT_EQ(recorder.updates[1].kind, kUxUpdateSelection);
    EXPECT_EQ(recorder.updates[1].firstRow, 2);
    EXPECT_EQ(recorder.updates[1].secondRow, -1);
    EXPECT_EQ(recorder.updates[1].sequence, recorder.updates[0].sequence);
    // Selecting nothing: no item, so no row.
    EXPECT_EQ(recorder.updates[2].firstRow, -1);
}

namespace
{
// A window that answers double-clicks at window level, as some windows do.
class WindowLevelClicks : public FilledTreeWindow
{
public:
    void DoubleClick(SampleItem* item, int32_t column) override
    {
        clicked.emplace_back(item->GetName(), column);
    }
    std::vector<std::pair<std::string, int32_t>> clicked;
};
} // namespace

TEST_F(UniversalTreeWrapper, TypedOperationsOverriddenByTheWindowAreReachedByRow)
{
    Wrapped<WindowLevelClicks, UxUniversalTreeWrapper<WindowLevelClicks>> w;
    // With the tree collapsed there are 2 rows, so row 1 maps to "memory", row 2 does not exist,
    // and row 0 maps to "cpu".
    w.wrapper.DoubleClick(1, 3);
    w.wrapper.DoubleClick(2, 0); // no such row: nothing
    UxTreeListModel& face = *w.window;
    face.DoubleClick(w.window->RowToItem(0), 1);
    EXPECT_EQ(w.window->clicked, (std::vector<std::pair<std::string, int32_t>>{{"memory", 3}, {"cpu", 1}}));
    // The item's column stays at -2, showing the window's override handled the double-click
    // instead of the item-level path that set the column to 4 in the earlier test.
    EXPECT_EQ(w.window->RowToItem(1)->lastDoubleClickColumn, -2);
}

// Windows opened by name through the registry, read as text the way a user reads them.
#include "SampleFactories.h"

#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ListWindowText, TreeWindowOpenedByNamePrintsItsRowsAsAUserSeesThem)
{
    // Factories register themselves when built, so the window can be opened by its name. Row
    // indexes count only visible rows.
    SampleTreeFactory factory("SAMPLE_TREE", "Sample tree");
    UxListWindow* window = UxOpenListWindow("SAMPLE_TREE");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->HelpTag(), "SAMPLE_TREE");
    // Expands cpu and then core0, each answering 2, which matches that row's Children column.
    // Click(2) then selects r0, now the third visible row.
    EXPECT_EQ(window->ToggleExpansion(0), 2);
    EXPECT_EQ(window->ToggleExpansion(1), 2);
    window->Click(2);
    // Each row starts with ">" for the selection, then tree lines, then "-" for expanded, "+" for
    // collapsed and "." for a leaf.
    EXPECT_EQ(window->Text(), "Sample tree\n"
                              "      Name   | Children\n"
                              "  -   cpu    | 2\n"
                              "  T-  core0  | 2\n"
                              "> IT. r0     | 0\n"
                              "  IL. r1     | 0\n"
                              "  L+  core1  | 1\n"
                              "  .   memory | 0\n");
    // Closing by name answers true and removes the window from the open set.
    EXPECT_TRUE(UxCloseListWindow("SAMPLE_TREE"));
    EXPECT_EQ(UxFindListWindow("SAMPLE_TREE"), nullptr);
}

TEST(ListWindowText, FlatWindowShowsCheckMarksAndFollowsItsContextMenu)
{
    SampleFlatFactory factory("SAMPLE_FLAT", "Watch");
    UxListWindow* window = UxOpenListWindow("SAMPLE_FLAT");
    ASSERT_NE(window, nullptr);
    SampleFlatWindow::current->AddRow(L"counter", L"41");
    SampleFlatWindow::current->AddRow(L"flags", L"0x3");
    // Rows start checked, so toggling row 1 clears the mark on flags. Click(0) puts the selection
    // marker on counter.
    window->ToggleCheckMark(1);
    window->Click(0);
    EXPECT_EQ(window->Text(), "Watch\n"
                              "      Name    | Value\n"
                              "> [x] counter | 41\n"
                              "  [ ] flags   | 0x3\n");
    const auto menu = window->ContextMenu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, L"Clear");
    EXPECT_TRUE(menu[0].enabled);
    // Clear empties the rows. After that the header narrows and the Clear entry is disabled.
    window->InvokeMenu(SampleFlatWindow::kClear);
    EXPECT_EQ(window->Text(), "Watch\n"
                              "  Name | Value\n");
    EXPECT_FALSE(window->ContextMenu()[0].enabled);
}

TEST(ListWindowText, OpeningAnOpenWindowAnswersTheSameWindowAndUnknownNamesNone)
{
    SampleFlatFactory factory("SAMPLE_FLAT", "Watch");
    UxListWindow* first = UxOpenListWindow("SAMPLE_FLAT");
    // Opening a name that is already open returns the same window, and the open list names it only
    // once.
    EXPECT_EQ(UxOpenListWindow("SAMPLE_FLAT"), first);
    EXPECT_EQ(UxOpenListWindowNames(), (std::vector<std::string>{"SAMPLE_FLAT"}));
    EXPECT_EQ(UxOpenListWindow("NO_SUCH_WINDOW"), nullptr);
    EXPECT_FALSE(UxCloseListWindow("NO_SUCH_WINDOW"));
}

TEST(ListWindowText, SecondFactoryWithATakenNameIsRefused)
{
    // Both factories register themselves when built. The second one's name is taken, so it is
    // refused and only the first is found and listed.
    SampleFlatFactory first("SAMPLE_FLAT", "Watch");
    SampleTreeFactory second("SAMPLE_FLAT", "Other");
    EXPECT_EQ(UxFindListModelFactory("SAMPLE_FLAT"), &first);
    EXPECT_EQ(UxListModelFactoryNames(), (std::vector<std::string>{"SAMPLE_FLAT"}));
}

TEST(ListWindowText, ClosingAWindowDetachesAndDeletesItsModel)
{
    SampleFlatFactory factory("SAMPLE_FLAT", "Watch");
    UxOpenListWindow("SAMPLE_FLAT");
    // SampleFlatWindow::current follows the live flat model: it is set while the window holds one
    // and null again once closing has let it go.
    ASSERT_NE(SampleFlatWindow::current, nullptr);
    UxCloseListWindow("SAMPLE_FLAT");
    EXPECT_EQ(SampleFlatWindow::current, nullptr);
}

TEST(ListWindowText, RemovingAFactoryClosesItsOpenWindow)
{
    {
        SampleFlatFactory factory("SAMPLE_FLAT", "Watch");
        UxOpenListWindow("SAMPLE_FLAT");
    }
    // Leaving the scope destroyed the factory, which also closed the window it opened and released
    // that window's model.
    EXPECT_EQ(UxFindListWindow("SAMPLE_FLAT"), nullptr);
    EXPECT_EQ(SampleFlatWindow::current, nullptr);
}

TEST(ListWindowText, WindowWithoutUniversalShapeIsReadThroughItsFlatModel)
{
    PlainFlatFactory factory;
    UxListWindow* window = UxOpenListWindow("SAMPLE_PLAIN");
    ASSERT_NE(window, nullptr);
    // PlainFlatFactory's model has no universal shape, so Universal() is null and clicks and text
    // go through the flat model. A double click is recorded as the pair (row 0, column 1).
    EXPECT_EQ(window->Universal(), nullptr);
    SampleFlatWindow::current->AddRow(L"a", L"1");
    window->DoubleClick(0, 1);
    EXPECT_EQ(SampleFlatWindow::current->doubleClicks, (std::vector<std::pair<int64_t, int32_t>>{{0, 1}}));
    EXPECT_EQ(window->Text(), "Plain\n"
                              "      Name | Value\n"
                              "  [x] a    | 1\n");
}

TEST(ListWindowText, RowsPostedByWorkersArriveThroughTheUiQueueWithNumberedUpdates)
{
    SampleFlatFactory factory("SAMPLE_FLAT", "Watch");
    UxListWindow* window = UxOpenListWindow("SAMPLE_FLAT");
    ASSERT_NE(window, nullptr);
    // Drains the updates produced by opening, so the twelve counted below come only from the
    // posted rows.
    window->TakeUpdates();
    std::vector<std::thread> workers;
    // Three workers post four rows each, twelve posts in all, from threads that never touch the
    // window.
    for (int w = 0; w < 3; ++w)
        workers.emplace_back(
            [w]
            {
                for (int i = 0; i < 4; ++i)
                    SampleFlatWindow::PostRow(L"w" + std::to_wstring(w), std::to_wstring(i));
            });
    for (auto& worker : workers)
        worker.join();
    // Nothing touched the window before the UI thread pumped.
    EXPECT_EQ(window->RowCount(), 0);
    // Each pumped item appends one row, so update i has sequence i + 1 and first row i however the
    // workers' posts interleaved: sequence 1 is row 0 and sequence 12 is row 11.
    EXPECT_EQ(UxPumpUiQueue(), 12u);
    EXPECT_EQ(window->RowCount(), 12);
    const auto updates = window->TakeUpdates();
    ASSERT_EQ(updates.size(), 12u);
    for (size_t i = 0; i < updates.size(); ++i)
    {
        EXPECT_EQ(updates[i].kind, kUxUpdateRows);
        EXPECT_EQ(updates[i].sequence, i + 1);
        EXPECT_EQ(updates[i].firstRow, static_cast<int64_t>(i));
    }
    // The window acknowledges once it has drawn, the latest update only.
    EXPECT_EQ(SampleFlatWindow::current->LatestReceivedAck(), 0u);
    // Text() draws, after which the model receives one acknowledgement carrying the newest
    // sequence, 12, rather than one per update.
    window->Text();
    EXPECT_EQ(SampleFlatWindow::current->LatestReceivedAck(), 12u);
}

TEST(ListWindowText, TreeRebuiltOnTheUiThreadAfterAWorkerKeepsExpansionAndSelection)
{
    SampleTreeFactory factory("SAMPLE_TREE", "Sample tree");
    UxListWindow* window = UxOpenListWindow("SAMPLE_TREE");
    ASSERT_NE(window, nullptr);
    // Expanding cpu makes core1 row 2. Expanding core1 shows its single child as row 3, which is
    // then selected.
    window->ToggleExpansion(0);
    window->ToggleExpansion(2); // core1
    window->Click(3);
    const std::string before = window->Text();
    // RealModel gives the FilledTreeWindow beneath the window's model, so Fill can be called on
    // it.
    auto* tree = dynamic_cast<FilledTreeWindow*>(window->Model().RealModel());
    ASSERT_NE(tree, nullptr);

    // New data arrive on a worker; the rebuild itself runs where the window lives.
    std::thread worker([tree] { UxPostToUiThread([tree] { tree->Fill(SampleTree()); }); });
    worker.join();
    EXPECT_EQ(UxPumpUiQueue(), 1u);
    EXPECT_EQ(window->Text(), before);
    EXPECT_EQ(window->Selection(), 3);
}

// The framework stand-in's helpers: keyboard navigation, scrolling, the flat provider's
// updates, progress bars and their presentations, and the window layer's message queue.
#include "SampleFlatWindow.h"
#include "UpdateRecorder.h"

#include "mfc/CDialog.h"
#include "norfra/UxListWindowProvider.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxProgressRecorder.h"
#include "norfra/UxTerminalProgressBar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

TEST(KeyNavHelper, MovesWithinTheRows)
{
    struct Case
    {
        int32_t operation;
        int64_t current;
        int64_t rows;
        int64_t expected;
    };
    // With 8 as the second argument: from -1, Down goes to row 0 and Up to the last row. Moves
    // clamp at 0 and rows-1, so PageDown from 2 gives 9 (10 clamped). NextSegment leaves the row,
    // and with no rows the result is -1.
    const Case cases[] = {
        {kUxNavDown, -1, 10, 0},       {kUxNavDown, 4, 10, 5}, {kUxNavDown, 9, 10, 9},
        {kUxNavUp, -1, 10, 9},         {kUxNavUp, 0, 10, 0},   {kUxNavPageDown, 2, 10, 9},
        {kUxNavPageUp, 8, 10, 0},      {kUxNavHome, 5, 10, 0}, {kUxNavEnd, 5, 10, 9},
        {kUxNavNextSegment, 5, 10, 5}, {kUxNavDown, 3, 0, -1}, {kUxNavEnd, -1, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UxListWindowProvider::KeyNavHelper(c.operation, 8, c.current, c.rows), c.expected)
            << "operation " << c.operation << " from " << c.current << " of " << c.rows;
}

TEST(ScrollHelper, BringsTheTargetRowIntoView)
{
    struct Case
    {
        UxScrollRequest request;
        int64_t rows;
        int64_t first;
        int64_t target;
    };
    // The middle value acts as the count of rows in view. Target 15 with 10 in view gives first
    // 15-10+1=6. A target above the view becomes the first row, and 500 of 100 rows clamps to 99
    // with first 90. A target of -1 changes nothing, and zero rows gives first 0, target -1.
    const Case cases[] = {
        {{0, 10, 5}, 100, 0, 5},     {{0, 10, 15}, 100, 6, 15},   {{50, 10, 20}, 100, 20, 20},
        {{0, 10, 500}, 100, 90, 99}, {{30, 10, -1}, 100, 30, -1}, {{30, 10, 3}, 0, 0, -1},
    };
    // Taken by value because ScrollHelper rewrites each case's request.
    for (auto c : cases)
    {
        UxListWindowProvider::ScrollHelper(c.request, c.rows);
        EXPECT_EQ(c.request.firstVisibleRow, c.first);
        EXPECT_EQ(c.request.targetRow, c.target);
    }
}

TEST(FlatListWindowProvider, UpdatesAreNumberedAndSentOnlyWhileVisible)
{
    SampleFlatWindow window;
    ListUpdateRecorder recorder;
    window.SetListener(&recorder);
    // While hidden, adding a row sends nothing and issues no sequence number.
    window.AddRow(L"hidden", L"0");
    EXPECT_TRUE(recorder.updates.empty());
    EXPECT_EQ(window.LatestIssuedUpdate(), 0u);

    window.Show(true);
    // Once visible, numbering starts at 1. The selection shares 1 with the rows update before it,
    // while freeze, thaw and the full update each take the next number.
    window.NormalUpdate(0);
    window.SetSelection(0);
    window.Freeze(true);
    window.Freeze(true); // already frozen: nothing
    window.Freeze(false);
    window.FullUpdate(-1);
    struct Expected
    {
        int32_t kind;
        uint64_t sequence;
        int64_t row;
    };
    const Expected expected[] = {{kUxUpdateRows, 1, 0},
                                 {kUxUpdateSelection, 1, 0},
                                 {kUxUpdateFreeze, 2, -1},
                                 {kUxUpdateThaw, 3, -1},
                                 {kUxUpdateAll, 4, -1}};
    ASSERT_EQ(recorder.updates.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(recorder.updates[i].kind, expected[i].kind) << i;
        EXPECT_EQ(recorder.updates[i].sequence, expected[i].sequence) << i;
        EXPECT_EQ(recorder.updates[i].firstRow, expected[i].row) << i;
    }
    // Acknowledging the last sequence, 4, records it; the second Freeze(false) left the window
    // thawed.
    window.AcknowledgeUpdate(4);
    EXPECT_EQ(window.LatestReceivedAck(), 4u);
    EXPECT_FALSE(window.IsFrozen());
}

TEST(FlatListWindowProvider, EditableColumnAndLocalDropFollowTheRowOperations)
{
    SampleFlatWindow window;
    std::wstring text;
    // The sample has no editable column (-1), refuses local drops and has no reserved pointer.
    EXPECT_EQ(window.GetEditableStringCol(0, 1, text), -1);
    EXPECT_FALSE(window.DropLocal(0, 0, L"x", 0));
    EXPECT_EQ(window.Reserved(), nullptr);
    EXPECT_EQ(window.GetFlatModelB(), static_cast<UxFlatListModelB*>(&window));
}

TEST(ProgressBar, ClampsToItsRangeAndWithoutProviderIsNeverCancelled)
{
    // Range 0 to 100. Without a provider nothing cancels, so Set returns false, and the position
    // clamps both ways.
    UxProgressBar bar("T", "M", 0, 100, 0, 1, true, false);
    EXPECT_FALSE(bar.Set(150));
    EXPECT_EQ(bar.Position(), 100);
    bar.Set(-5);
    EXPECT_EQ(bar.Position(), 0);
}

TEST(ProgressBar, RecorderRestoresThePreviousProvider)
{
    // Each recorder installs itself and restores the previous provider when destroyed, so nesting
    // unwinds in order.
    UxProgressRecorder outer;
    {
        UxProgressRecorder inner;
        EXPECT_EQ(UxGetProgressBarProvider(), &inner);
    }
    EXPECT_EQ(UxGetProgressBarProvider(), &outer);
}

TEST(TerminalProgressBar, DrawsOneLineRedrawnInPlaceOnlyWhenTheBarChanges)
{
    char* buffer = nullptr;
    size_t size = 0;
    // POSIX open_memstream writes into a growing buffer that the caller frees after fclose.
    std::FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    {
        // Ten marks wide. The bar is drawn first at 0. At 50 it shows 5 marks; 52 still gives 5,
        // so it is not redrawn; 100 gives 10 marks and ends the line.
        UxTerminalProgressBar terminal(stream, 10);
        UxSetProgressBarProvider(&terminal);
        {
            UxProgressBar bar("Download", "app.elf", 0, 100, 0, 1, false, false);
            bar.Set(50);
            bar.Set(52); // the same number of marks: not redrawn
            bar.Set(100);
        }
        // The provider is removed before the terminal object it points to is destroyed.
        UxSetProgressBarProvider(nullptr);
    }
    // buffer and size are final only after the stream is closed.
    std::fclose(stream);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(text, "\rDownload [..........]   0% app.elf"
                    "\rDownload [#####.....]  50% app.elf"
                    "\rDownload [##########] 100% app.elf\n");
}

TEST(WindowLayer, PostedMessagesWaitForTheWindowsThreadAndDieWithTheWindow)
{
    // Template 900 has a visible OK and a hidden Cancel.
    AfxRegisterDialogTemplate(900, {{IDOK, true}, {IDCANCEL, false}});
    auto dialog = std::make_unique<CDialog>();
    ASSERT_TRUE(dialog->Create(900));
    dialog->ShowWindow(SW_SHOW);
    EXPECT_FALSE(dialog->ClickButton(IDCANCEL)); // hidden button
    // The click posts to the window's own thread. The posting thread then finds nothing of its own
    // to pump.
    std::thread other(
        [&]
        {
            EXPECT_TRUE(dialog->ClickButton(IDOK));
            // Another thread's message is not this thread's to pump.
            EXPECT_FALSE(AfxPeekMessage());
        });
    other.join();
    // The creating thread holds the message, and pumping it runs OK.
    EXPECT_TRUE(AfxPeekMessage());
    EXPECT_TRUE(AfxPumpMessage());
    EXPECT_FALSE(dialog->IsWindowVisible()); // OK hides the dialog
    // This click's message stays queued. Destroying the window drops it, so nothing remains to
    // peek or pump.
    dialog->ClickButton(IDOK);
    dialog.reset();
    EXPECT_FALSE(AfxPeekMessage());
    EXPECT_FALSE(AfxPumpMessage());
    CDialog unknown;
    // No template 901 was registered, so Create fails.
    EXPECT_FALSE(unknown.Create(901));
}

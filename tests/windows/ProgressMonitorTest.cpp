/*
 * Tests ProgressMonitor, a progress dialog that appears only after a delay and is driven by Step
 * calls. The test installs a fake tick source, so time moves only when a test advances fakeNow.
 * The constructor takes a title, a low..high range, a delay in seconds, how many Step calls pass
 * between clock reads, and whether cancel is allowed. Once the dialog is open, the bar runs
 * 0..1000 and moves only when more than 500 ms have passed since the last move. A cancel press
 * shows up as true from the next Step that is due to move the bar. All of this happens only in IDE
 * mode. StepCurrentProgress steps whichever monitor was constructed last and is still open.
 */
#include "runtime/ProgressMonitor.h"

#include "mfc/CDialog.h"
#include "norfra/UxUsingMode.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

// The fake clock, shared by every test. clockReads counts how often the monitor asks for the time,
// so tests can check the step interval.
uint64_t fakeNow = 0;
int clockReads = 0;

uint64_t FakeTicks()
{
    ++clockReads;
    return fakeNow;
}

class ProgressMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UxSetUsingMode(UxUsingMode::IDE);
        fakeNow = 10'000;
        WinSetTickSource(&FakeTicks);
    }
    void TearDown() override { WinSetTickSource(nullptr); }

    static CWnd* Dialog(const char* title) { return CWnd::FindWindow(title); }
    // Gives -1 when the dialog has no bar control. The dialog itself must be open.
    static int BarPosition(const char* title)
    {
        CWnd* bar = Dialog(title)->GetDlgItem(ProgressMonitor::kProgressControlId);
        return bar ? bar->Position() : -1;
    }
};

} // namespace

TEST_F(ProgressMonitorTest, OpensOnlyAfterTheDelay)
{
    // A delay of 2 means 2000 ms: 1999 ms is too soon, and the step at exactly 2000 ms opens the
    // dialog.
    ProgressMonitor monitor("Reading trace", 0, 100, 2, 1, false);
    fakeNow += 1999;
    EXPECT_FALSE(monitor.Step(10));
    EXPECT_EQ(Dialog("Reading trace"), nullptr);
    fakeNow += 1;
    EXPECT_FALSE(monitor.Step(20));
    ASSERT_NE(Dialog("Reading trace"), nullptr);
    EXPECT_TRUE(Dialog("Reading trace")->IsWindowVisible());
    EXPECT_EQ(Dialog("Reading trace")->GetDlgItem(ProgressMonitor::kProgressControlId)->RangeHigh(), 1000);
    monitor.Close();
    EXPECT_EQ(Dialog("Reading trace"), nullptr);
}

// Eleven steps 50 ms apart span 550 ms, which is under the 1-second delay, so no window is ever
// created.
TEST_F(ProgressMonitorTest, OperationEndingBeforeTheDelayShowsNothing)
{
    {
        ProgressMonitor monitor("Quick", 0, 10, 1, 1, true);
        for (int i = 0; i <= 10; ++i)
        {
            fakeNow += 50;
            EXPECT_FALSE(monitor.Step(i));
        }
        monitor.Close();
    }
    EXPECT_TRUE(CWnd::TopLevelWindows().empty());
}

// The range 0..1000 matches the bar's 0..1000, so each value equals its position. A move needs
// strictly more than 500 ms since the last move. A value above high fills the bar, here 2000
// giving 1000.
TEST_F(ProgressMonitorTest, MovesAtMostEveryHalfSecond)
{
    ProgressMonitor monitor("Coverage", 0, 1000, 1, 1, false);
    fakeNow += 1000;
    // Opens, and since more than half a second has passed, moves at once.
    monitor.Step(100);
    EXPECT_EQ(BarPosition("Coverage"), 100);
    struct Tick
    {
        int advanceMs;
        int64_t value;
        int position;
    };
    const Tick ticks[] = {
        {500, 200, 100},                    // exactly 500 ms: too soon
        {1, 300, 300},                      // 501 ms since the last move
        {499, 400, 300},                    // 499 ms since the last move
        {2, 500, 500},   {600, 2000, 1000}, // above high: full bar
    };
    for (const auto& tick : ticks)
    {
        fakeNow += tick.advanceMs;
        monitor.Step(tick.value);
        EXPECT_EQ(BarPosition("Coverage"), tick.position) << "value " << tick.value;
    }
}

// With an interval of 10, 35 Step calls read the clock only 3 times.
TEST_F(ProgressMonitorTest, StepIntervalReadsTheClockOnlyEveryIntervalCalls)
{
    ProgressMonitor monitor("Coverage", 0, 100, 1, 10, false);
    clockReads = 0;
    for (int i = 0; i < 35; ++i)
        monitor.Step(i);
    EXPECT_EQ(clockReads, 3);
}

// The position is the value's share of low..high out of 1000: 150 in 100..200 gives 50 * 1000 /
// 100 = 500. A value at or below low gives 0, and low == high gives a full bar. INT64_MAX / 4 over
// 0..INT64_MAX must come out as 250 without overflowing.
TEST_F(ProgressMonitorTest, ValuesAtAndBelowLowDrawAnEmptyBarAndAnEmptyRangeAFullOne)
{
    struct Case
    {
        int64_t low;
        int64_t high;
        int64_t value;
        int position;
    };
    const Case cases[] = {
        {100, 200, 100, 0},   {100, 200, 50, 0}, {100, 200, 150, 500},
        {100, 200, 199, 990}, {5, 5, 5, 1000},   {0, INT64_MAX, INT64_MAX / 4, 250},
    };
    for (const auto& c : cases)
    {
        ProgressMonitor monitor("Range", c.low, c.high, 0, 1, false);
        fakeNow += 1000;
        // The first step opens the dialog, since the delay is 0. The second comes 501 ms later, so
        // the bar is due to move.
        monitor.Step(c.low); // opens
        fakeNow += 501;
        monitor.Step(c.value);
        EXPECT_EQ(BarPosition("Range"), c.position) << c.low << ".." << c.high << " at " << c.value;
        monitor.Close();
    }
}

TEST_F(ProgressMonitorTest, CancelPressedMakesTheNextWorkingStepAnswerTrue)
{
    ProgressMonitor monitor("Reading trace", 0, 100, 0, 1, true);
    fakeNow += 1;
    EXPECT_FALSE(monitor.Step(0));
    CWnd* dialog = Dialog("Reading trace");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->GetDlgItem(IDCANCEL)->IsWindowVisible());

    // The press is only noticed by a step that is due to move the bar. At 100 ms Step still
    // answers false, and at 601 ms it answers true. A cancelled step leaves the bar at 0.
    EXPECT_TRUE(dialog->ClickButton(IDCANCEL));
    // Within the half second the dialog is left alone; the press waits.
    fakeNow += 100;
    EXPECT_FALSE(monitor.Step(10));
    fakeNow += 501;
    EXPECT_TRUE(monitor.Step(60));
    // The bar did not move and the dialog stays until the operation closes the monitor.
    EXPECT_EQ(BarPosition("Reading trace"), 0);
    EXPECT_TRUE(dialog->IsWindowVisible());
}

TEST_F(ProgressMonitorTest, CancelPressedFromTheUserInterfaceThreadReachesTheWorkingThread)
{
    ProgressMonitor monitor("Filling", 0, 100, 0, 1, true);
    fakeNow += 1;
    monitor.Step(0);
    CWnd* dialog = Dialog("Filling");
    ASSERT_NE(dialog, nullptr);
    // The click happens on another thread, and join makes sure it has finished before the next due
    // step checks for it.
    std::thread user([dialog] { dialog->ClickButton(IDCANCEL); });
    user.join();
    fakeNow += 501;
    EXPECT_TRUE(monitor.Step(50));
}

// A monitor that is not cancellable builds no cancel button, so clicking it fails and Step keeps
// answering false while the bar moves normally.
TEST_F(ProgressMonitorTest, DialogWithoutCancelHasNoCancelAndNeverCancels)
{
    ProgressMonitor monitor("Reading trace", 0, 100, 0, 1, false);
    fakeNow += 1;
    monitor.Step(0);
    CWnd* dialog = Dialog("Reading trace");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetDlgItem(IDCANCEL), nullptr);
    EXPECT_FALSE(dialog->ClickButton(IDCANCEL));
    fakeNow += 501;
    EXPECT_FALSE(monitor.Step(50));
    EXPECT_EQ(BarPosition("Reading trace"), 500);
}

TEST_F(ProgressMonitorTest, CancelButtonOfATemplateIsHiddenWhenTheMonitorIsNotCancellable)
{
    // A registered template can supply its own cancel button. When the monitor is not cancellable,
    // that button is hidden and clicking it does nothing.
    AfxRegisterDialogTemplate(ProgressMonitor::kTemplatePlain,
                              {{ProgressMonitor::kProgressControlId, true}, {IDCANCEL, true}});
    ProgressMonitor monitor("Reading trace", 0, 100, 0, 1, false);
    fakeNow += 1;
    monitor.Step(0);
    CWnd* dialog = Dialog("Reading trace");
    ASSERT_NE(dialog, nullptr);
    CWnd* cancel = dialog->GetDlgItem(IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->IsWindowVisible());
    EXPECT_FALSE(dialog->ClickButton(IDCANCEL));
    fakeNow += 501;
    EXPECT_FALSE(monitor.Step(50));
    EXPECT_EQ(BarPosition("Reading trace"), 500);
}

TEST_F(ProgressMonitorTest, TemplateWithoutBarGivesADialogWithoutBar)
{
    // A template with no controls still gives a dialog, and stepping works without a bar.
    AfxRegisterDialogTemplate(ProgressMonitor::kTemplatePlain, {});
    ProgressMonitor monitor("Bare", 0, 100, 0, 1, false);
    fakeNow += 1;
    monitor.Step(0);
    fakeNow += 501;
    EXPECT_FALSE(monitor.Step(50));
    ASSERT_NE(Dialog("Bare"), nullptr);
    EXPECT_EQ(Dialog("Bare")->GetDlgItem(ProgressMonitor::kProgressControlId), nullptr);
}

TEST_F(ProgressMonitorTest, OutsideTheIdeNothingIsShownAndNothingCancels)
{
    // In these modes Step never reads the clock, never opens a window and always answers false.
    const UxUsingMode modes[] = {UxUsingMode::Batch, UxUsingMode::Interactive, UxUsingMode::Testing};
    for (const auto mode : modes)
    {
        UxSetUsingMode(mode);
        ProgressMonitor monitor("Hidden", 0, 100, 0, 1, true);
        clockReads = 0;
        for (int i = 0; i < 5; ++i)
        {
            fakeNow += 1000;
            EXPECT_FALSE(monitor.Step(i * 20));
        }
        EXPECT_EQ(clockReads, 0);
        EXPECT_TRUE(CWnd::TopLevelWindows().empty());
    }
}

// With no monitor constructed, StepCurrentProgress answers false. After Close, or after a monitor
// is destroyed without Close, it no longer reaches that monitor and answers false.
TEST_F(ProgressMonitorTest, CurrentMonitorIsTheLastConstructedUntilClosedOrDestroyed)
{
    EXPECT_FALSE(ProgressMonitor::StepCurrentProgress(1));
    {
        ProgressMonitor monitor("Current", 0, 100, 0, 1, true);
        fakeNow += 1;
        ProgressMonitor::StepCurrentProgress(0);
        ASSERT_NE(Dialog("Current"), nullptr);
        Dialog("Current")->ClickButton(IDCANCEL);
        fakeNow += 501;
        EXPECT_TRUE(ProgressMonitor::StepCurrentProgress(5));
        monitor.Close();
        EXPECT_FALSE(ProgressMonitor::StepCurrentProgress(6));
    }
    {
        ProgressMonitor forgotten("Forgotten", 0, 100, 0, 1, true);
    }
    // A monitor destroyed without Close is no longer current.
    EXPECT_FALSE(ProgressMonitor::StepCurrentProgress(7));
}

/*
 * Tests the download and trace progress bars against a recorder that turns each bar call into a
 * text event and counts open bars. There is one slot for a download bar, opened with
 * OpenDriverProgress, and one for a trace bar, opened with OpenTraceProgress. Each bar runs
 * 0..100: the first is fixed, the second cancellable. Opening a bar in a slot that is already in
 * use closes the old one first. ProgressPercent turns done-of-total into the percent that each set
 * event carries. ScaledFileSize gives three quarters of a file's size, or -1 when the path cannot
 * be read as a file.
 */
#include "runtime/DbuProgressBars.h"

#include "norfra/UxProgressRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Events = std::vector<std::string>;

TEST(ProgressBars, DownloadBarRunsFromOpenToCloseAndEndsFull)
{
    UxProgressRecorder recorder;
    // The recorded events show what happens: 3 of 8 is 300 / 8 = 37.5, kept as 37, and closing the
    // bar first sets it to 100.
    OpenDriverProgress("Download", "Erasing");
    SetDriverProgressMessage(nullptr, "Writing");
    SetDriverProgress(3, 8);
    CloseDriverProgress();
    EXPECT_EQ(recorder.Events(), (Events{"open Download|Erasing|0..100|fixed", "message Writing", "set 37",
                                         "set 100", "close Download"}));
    EXPECT_EQ(recorder.OpenBars(), 0);
}

TEST(ProgressBars, PercentIsRightForLargeImagesAndBoundedForOddTotals)
{
    struct Case
    {
        int64_t done;
        int64_t total;
        int32_t percent;
    };
    // The percent is held to 0..100, and cases with no known total (zero or negative) give 0.
    // INT32_MAX / 2 is 1073741823, just under half of INT32_MAX, so its percent rounds down to 49.
    const Case cases[] = {
        {3, 8, 37},
        {0, 8, 0},
        {8, 8, 100},
        {30'000'000, 40'000'000, 75}, // done * 100 is beyond 32 bits
        {INT32_MAX, INT32_MAX, 100},
        {INT32_MAX / 2, INT32_MAX, 49},
        {5, 0, 0}, // total unknown
        {5, -1, 0},
        {9, 8, 100}, // done beyond the total
        {-3, 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(ProgressBars, DownloadOfALargeImageMovesTheBarRightAndTotalZeroDoesNotCrash)
{
    UxProgressRecorder recorder;
    OpenDriverProgress("Download", "");
    SetDriverProgress(30'000'000, 40'000'000);
    // A total of 0 must give 0 rather than divide by zero.
    SetDriverProgress(1, 0);
    EXPECT_EQ(recorder.Events(), (Events{"open Download||0..100|fixed", "set 75", "set 0"}));
    CloseDriverProgress();
}

// The events show that a bar closed because a new bar replaces it gets no "set 100". Only the bar
// closed by its own Close call is filled first.
TEST(ProgressBars, OpeningABarWhileOneIsOpenClosesTheOldOne)
{
    UxProgressRecorder recorder;
    OpenDriverProgress("First", "");
    OpenDriverProgress("Second", "");
    EXPECT_EQ(recorder.OpenBars(), 1);
    OpenTraceProgress(nullptr, "Save A", "");
    OpenTraceProgress(nullptr, "Save B", "");
    EXPECT_EQ(recorder.OpenBars(), 2);
    CloseDriverProgress();
    CloseTraceProgress();
    EXPECT_EQ(recorder.OpenBars(), 0);
    EXPECT_EQ(recorder.Events(),
              (Events{"open First||0..100|fixed", "close First", "open Second||0..100|fixed",
                      "open Save A||0..100|cancellable", "close Save A", "open Save B||0..100|cancellable",
                      "set 100", "close Second", "set 100", "close Save B"}));
}

// With no bar open, every call is ignored and sends no event. SetTraceProgress then answers false,
// meaning not cancelled.
TEST(ProgressBars, OperationsOnEmptySlotsDoNothing)
{
    UxProgressRecorder recorder;
    SetDriverProgressMessage(nullptr, "x");
    SetDriverProgressMessageRes(nullptr, 1);
    SetDriverProgressMessageRes2(1, 2);
    SetDriverProgress(1, 2);
    CloseDriverProgress();
    SetTraceProgressMessage("x");
    EXPECT_FALSE(SetTraceProgress(1, 2));
    CloseTraceProgress();
    EXPECT_TRUE(recorder.Events().empty());
}

// Once cancel is pressed, SetTraceProgress answers true. Pressing cancel again with false does not
// take that answer back. The answer stays set after the bar closes, and only opening a new trace
// bar clears it.
TEST(ProgressBars, TraceCancelAnswerHoldsUntilTheNextOpen)
{
    UxProgressRecorder recorder;
    OpenTraceProgress(nullptr, "Save", "Writing");
    EXPECT_FALSE(SetTraceProgress(1, 10));
    recorder.PressCancel();
    EXPECT_TRUE(SetTraceProgress(2, 10));
    recorder.PressCancel(false);
    EXPECT_TRUE(TraceProgressCancelled());
    CloseTraceProgress();
    EXPECT_TRUE(TraceProgressCancelled());
    OpenTraceProgress(nullptr, "Save", "Writing");
    EXPECT_FALSE(TraceProgressCancelled());
    CloseTraceProgress();
}

// A press made before any bar is open has no effect on the download bar. The trace bar opened
// afterwards still reports it as a cancel.
TEST(ProgressBars, DownloadBarCannotBeCancelled)
{
    UxProgressRecorder recorder;
    recorder.PressCancel();
    OpenDriverProgress("Download", "");
    SetDriverProgress(1, 2);
    CloseDriverProgress();
    OpenTraceProgress(nullptr, "Save", "");
    EXPECT_TRUE(SetTraceProgress(1, 2));
    CloseTraceProgress();
}

TEST(ProgressBars, ScaledFileSizeIsThreeQuartersOfTheFile)
{
    // Each size shrinks to three quarters, rounded down: 1001 * 3 / 4 = 750.75, so 750, and 3
    // bytes give 2. A missing file or a directory gives -1.
    const std::string path = ::testing::TempDir() + "scaled_file_size.bin";
    struct Case
    {
        size_t bytes;
        int32_t scaled;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {3, 2}, {4, 3}, {1001, 750}};
    for (const auto& c : cases)
    {
        {
            // The inner scope closes the stream, so the bytes are on disk before ScaledFileSize
            // reads the size.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << std::string(c.bytes, 'x');
        }
        EXPECT_EQ(ScaledFileSize(path), c.scaled) << c.bytes;
    }
    std::remove(path.c_str());
    EXPECT_EQ(ScaledFileSize(path), -1);
    EXPECT_EQ(ScaledFileSize(::testing::TempDir()), -1);
}

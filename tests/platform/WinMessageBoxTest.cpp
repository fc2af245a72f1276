#include "win/WinMessageBox.h"
#include "norfra/UxMessageBox.h"
#include "win/WinStdErr.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(WinMessageBox, BoxesAreRecordedAndGiveTheAnswerSetLast)
{
    EXPECT_EQ(MessageBoxA(nullptr, "first", "Driver", MB_ICONWARNING), IDOK);
    WinSetMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_YESNO), IDNO);
    const auto boxes = WinRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "first");
    EXPECT_EQ(boxes[0].caption, "Driver");
    EXPECT_EQ(boxes[0].style, MB_ICONWARNING);
    EXPECT_EQ(boxes[1].text, "");
    EXPECT_EQ(boxes[1].style, MB_YESNO);
}

TEST(UxMessageBox, BothFormsRecordTheirCaptionAndCategory)
{
    const UxDontAskMgr::Category category("zel_key", 1);
    UxSetMessageBoxAnswer(6);
    EXPECT_EQ(UxMessageBox("one", 0x04000030, &category), 6);
    EXPECT_EQ(UxMessageBox("two", "Caption", 0x10, nullptr), 6);
    EXPECT_EQ(UxMessageBox("three", nullptr, 0x10, nullptr), 6);
    const auto boxes = UxRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_FALSE(boxes[0].caption.has_value());
    ASSERT_TRUE(boxes[0].category.has_value());
    EXPECT_EQ(boxes[0].category->Key(), "zel_key");
    EXPECT_EQ(boxes[0].category->Number(), 1);
    EXPECT_EQ(boxes[1].caption, "Caption");
    EXPECT_FALSE(boxes[1].category.has_value());
    EXPECT_FALSE(boxes[2].caption.has_value());
}

TEST(WinStdErr, TextsGoToTheRedirectedStreamWhole)
{
    std::ostringstream captured;
    WinSetStdErrStream(&captured);
    WinWriteStdErr("line one\n");
    WinWriteStdErr("no end of line");
    WinSetStdErrStream(nullptr);
    EXPECT_EQ(captured.str(), "line one\nno end of line");
}

TEST(UxMessageBox, QueuedAnswersComeFirstThenTheAnswerSetLast)
{
    UxSetMessageBoxAnswer(1);
    UxQueueMessageBoxAnswers({3, 2});
    EXPECT_EQ(UxMessageBox("a", nullptr, 2, nullptr), 3);
    EXPECT_EQ(UxMessageBox("b", nullptr, 2, nullptr), 2);
    EXPECT_EQ(UxMessageBox("c", nullptr, 2, nullptr), 1);
}

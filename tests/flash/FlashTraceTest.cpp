// The flash trace log: where its files go, how they begin and end, and that the process's
// current directory stays where it was.
#include "../common/ZelOwnProcess.h"
#include "FlashTestSupport.h"

#include "flash/FlashTrace.h"
#include "norfra/UxIndexedArgVarExpander.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

class FlashTraceFolderFixture : public testing::Test
{
protected:
    // PROJ_DIR of the flashtest set points at the test's folder, so trace files land there;
    // TearDown takes it away again, so later tests see no project.
    void SetUp() override { UxIndexedArgVarExpander::Set("flashtest", "PROJ_DIR", folder.Path().string()); }
    void TearDown() override { UxIndexedArgVarExpander::Remove("flashtest", "PROJ_DIR"); }

    FlashTempFolder folder;
};

TEST_F(FlashTraceFolderFixture, APassTraceBeginsWithItsDateAndEndsWhenThePassIsOver)
{
    ZEL_IN_OWN_PROCESS();
    const std::filesystem::path before = std::filesystem::current_path();
    // The switch follows the file: it is false while flash0.trace is missing from the project
    // folder and true once the file exists, even when it is empty.
    EXPECT_FALSE(TraceSwitchFromProject());
    folder.Write("flash0.trace", "");
    EXPECT_TRUE(TraceSwitchFromProject());
    SetFlashTraceOn(TraceSwitchFromProject());
    OpenFlashTrace(2);
    EXPECT_EQ(std::filesystem::current_path(), before);
    FlashTrace() << "Pass 3 of 3\n";
    CloseFlashTrace();
    // A second close must add nothing, because the end text below is checked to occur only once,
    // at the very end.
    CloseFlashTrace();
    EXPECT_EQ(std::filesystem::current_path(), before);
    const std::string text = FlashFileText((folder.Path() / "flash2.trace").string());
    EXPECT_EQ(text.rfind("File generated ", 0), 0u) << text;
    const std::string end = "\n\nPass 3 of 3\nFlash loading pass finished\n";
    ASSERT_GT(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // Nothing written while no file is open reaches a file.
    FlashTrace() << "lost\n";
    EXPECT_EQ(FlashFileText((folder.Path() / "flash2.trace").string()), text);
}

TEST_F(FlashTraceFolderFixture, TraceFilesGoToTheProjectFolderByTheirFullPath)
{
    EXPECT_EQ(FlashTraceFolder(), folder.Path().string());
    EXPECT_EQ(FlashTracePath(42), (folder.Path() / "flash42.trace").string());
}

TEST(FlashTraceWithoutProject, TraceFilesGoToTheCurrentDirectoryWhichStaysWhereItWas)
{
    // Without the fixture no PROJ_DIR is set, so the current directory is the trace folder.
    const std::filesystem::path before = std::filesystem::current_path();
    EXPECT_EQ(FlashTraceFolder(), before.string());
    EXPECT_EQ(FlashTracePath(0), (before / "flash0.trace").string());
    EXPECT_EQ(std::filesystem::current_path(), before);
}

} // namespace

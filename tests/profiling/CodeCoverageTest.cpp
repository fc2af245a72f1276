// Code coverage: executed addresses kept as merged ranges, and the session file that keeps
// them, written and read whole.
#include "../common/ZelOwnProcess.h"

#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "profiling/DbuCodeCoverage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using Ranges = std::map<uint64_t, uint64_t>;
constexpr uint64_t kTop = ~uint64_t{0};

std::string CoverageFolder()
{
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("coverage-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string WriteCoverageFile(const std::string& name, const std::string& text)
{
    const std::string path = CoverageFolder() + "/" + name;
    std::ofstream(path, std::ios_base::binary) << text;
    return path;
}

std::string ReadCoverageFile(const std::string& path)
{
    std::ifstream file(path, std::ios_base::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CodeCoverage, AddressesMergeIntoRangesThatNeitherOverlapNorTouch)
{
    struct Case
    {
        std::vector<std::pair<uint64_t, uint64_t>> adds; // start, count
        Ranges ranges;
    };
    const Case cases[] = {
        {{{0x100, 1}, {0x102, 1}, {0x101, 1}}, {{0x100, 0x102}}},
        {{{0x1000, 16}, {0x1010, 1}}, {{0x1000, 0x1010}}},
        {{{0x100, 1}, {0x104, 1}}, {{0x100, 0x100}, {0x104, 0x104}}},
        {{{0x200, 0x10}, {0x100, 0x10}, {0x110, 0xF0}}, {{0x100, 0x20F}}},
        {{{0x100, 0x100}, {0x120, 4}}, {{0x100, 0x1FF}}},
        {{{0x300, 1}, {0x100, 1}, {0x0FF, 0x300}}, {{0xFF, 0x3FE}}},
        {{{0x100, 0}}, {}},
        {{{0, 1}, {1, 1}}, {{0, 1}}},
        // At the top of the address space: nothing past it, and no range end wraps to 0.
        {{{kTop, 1}, {kTop - 15, 16}}, {{kTop - 15, kTop}}},
        {{{kTop - 3, 100}, {0, 1}}, {{0, 0}, {kTop - 3, kTop}}},
        {{{kTop, 1}, {kTop - 1, 1}, {kTop - 5, 2}}, {{kTop - 5, kTop - 4}, {kTop - 1, kTop}}},
    };
    for (const Case& row : cases)
    {
        DbuCodeCoverage coverage(true);
        for (const auto& [start, count] : row.adds)
            EXPECT_EQ(coverage.AddRange(start, count), 0);
        EXPECT_EQ(coverage.Ranges(), row.ranges) << "first add at 0x" << std::hex << row.adds.front().first;
    }
}

TEST(CodeCoverage, AnAddressIsCoveredUpToItsRangesEnd)
{
    DbuCodeCoverage coverage(true);
    coverage.AddRange(0x100, 0x10);
    coverage.AddRange(kTop, 1);
    EXPECT_TRUE(coverage.IsCovered(0x100));
    EXPECT_TRUE(coverage.IsCovered(0x10F));
    EXPECT_FALSE(coverage.IsCovered(0x110));
    EXPECT_FALSE(coverage.IsCovered(0xFF));
    EXPECT_TRUE(coverage.IsCovered(kTop));
    EXPECT_FALSE(coverage.IsCovered(kTop - 1));
    EXPECT_EQ(coverage.Clear(), 0);
    EXPECT_FALSE(coverage.IsCovered(0x100));
    EXPECT_TRUE(coverage.Ranges().empty());
}

TEST(CodeCoverage, WhileDisabledAddsQueriesAndClearsDoNothing)
{
    DbuCodeCoverage coverage(false);
    EXPECT_FALSE(coverage.IsEnabled());
    EXPECT_EQ(coverage.AddRange(0x100, 4), 0);
    EXPECT_TRUE(coverage.Ranges().empty());
    coverage.Enable();
    coverage.AddRange(0x100, 4);
    coverage.Disable();
    EXPECT_FALSE(coverage.IsCovered(0x100));
    EXPECT_EQ(coverage.Clear(), 0);
    coverage.Enable();
    EXPECT_TRUE(coverage.IsCovered(0x100)) << "the clear while disabled kept the range";
}

TEST(CodeCoverage, ASessionFileHoldsOneLinePerRangeAndTheEndLine)
{
    DbuCodeCoverage coverage(true);
    coverage.AddRange(0x9000, 4);
    coverage.AddRange(0x8000, 0x100);
    const std::string path = CoverageFolder() + "/saved.dat";
    ASSERT_EQ(coverage.SaveTo(path), 0);
    EXPECT_EQ(ReadCoverageFile(path), "8000 80ff\n9000 9003\n0 0\n");
    coverage.Disable(); // saving and loading work either way

    DbuCodeCoverage loaded(false);
    ASSERT_EQ(loaded.LoadFrom(path), 0);
    EXPECT_EQ(loaded.Ranges(), (Ranges{{0x8000, 0x80FF}, {0x9000, 0x9003}}));

    DbuCodeCoverage empty(true);
    ASSERT_EQ(empty.SaveTo(path), 0);
    EXPECT_EQ(ReadCoverageFile(path), "0 0\n");
    DbuCodeCoverage top(true);
    top.AddRange(kTop - 1, 2);
    ASSERT_EQ(top.SaveTo(path), 0);
    EXPECT_EQ(ReadCoverageFile(path), "fffffffffffffffe ffffffffffffffff\n0 0\n");
}

// Files as other tools or hands may leave them: the end line without a line end, ranges out of
// order, overlapping or touching (merged as they are read), upper-case digits.
TEST(CodeCoverage, ASessionFileLoadsWhateverItsLayout)
{
    struct Case
    {
        const char* text;
        Ranges ranges;
    };
    const Case cases[] = {
        {"8000 80ff\n0 0", {{0x8000, 0x80FF}}},
        {"0 0\n", {}},
        {"9000 9003\n8000 80ff\n0 0\n", {{0x8000, 0x80FF}, {0x9000, 0x9003}}},
        {"100 1ff\n180 2ff\n300 310\n0 0\n", {{0x100, 0x310}}},
        {"100 1FF\r\n  200   20F \n\n0 0\nignored after the end line", {{0x100, 0x20F}}},
        {"100 100\n100 100\n0 0\n", {{0x100, 0x100}}},
    };
    for (const Case& row : cases)
    {
        DbuCodeCoverage coverage(true);
        coverage.AddRange(0x5000, 1);
        ASSERT_EQ(coverage.LoadFrom(WriteCoverageFile("layout.dat", row.text)), 0) << row.text;
        EXPECT_EQ(coverage.Ranges(), row.ranges) << row.text;
    }
}

// A file that cannot be read whole loads nothing: the coverage collected so far stays, and the
// user is told which file it was.
TEST(CodeCoverage, ABadSessionFileKeepsTheSessionAndSaysSo)
{
    const char* const texts[] = {
        "",                           // empty
        "8000 80ff\n",                // no end line
        "8000 80ff\n9000\n",          // a range without its end
        "8000 80zz\n0 0\n",           // not hexadecimal
        "0x8000 0x80ff\n0 0\n",       //
        "-1 5\n0 0\n",                // no sign
        "80ff 8000\n0 0\n",           // ends before it starts
        "1ffffffffffffffff 2\n0 0\n", // more than 64 bits
    };
    for (const char* text : texts)
    {
        DbuCodeCoverage coverage(true);
        coverage.AddRange(0x5000, 2);
        const std::string path = WriteCoverageFile("bad.dat", text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(coverage.LoadFrom(path), -1) << text;
        const std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_NE(shown.find(path), std::string::npos) << shown;
        EXPECT_EQ(coverage.Ranges(), (Ranges{{0x5000, 0x5001}})) << text;
    }
    DbuCodeCoverage coverage(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(coverage.LoadFrom(CoverageFolder() + "/missing/none.dat"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("none.dat"), std::string::npos);
}

// A save that fails leaves an earlier session file as it was, and says which file.
TEST(CodeCoverage, AFailedSaveKeepsTheEarlierFile)
{
    DbuCodeCoverage coverage(true);
    coverage.AddRange(0x100, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(coverage.SaveTo(CoverageFolder() + "/no/such/folder/cover.dat"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cover.dat"), std::string::npos);
    const std::string path = WriteCoverageFile("earlier.dat", "earlier\n");
    std::filesystem::permissions(CoverageFolder(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    testing::internal::CaptureStderr();
    const int16_t saved = coverage.SaveTo(path);
    testing::internal::GetCapturedStderr();
    std::filesystem::permissions(CoverageFolder(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    if (getuid() != 0) // the super-user writes anywhere
    {
        EXPECT_EQ(saved, -1);
    }
    if (saved == -1)
    {
        EXPECT_EQ(ReadCoverageFile(path), "earlier\n");
    }
}

// Through the file dialogs: an automated test run of the host answers them from its storage;
// a dialog nobody answers is a cancel, which writes and reads nothing.
TEST(CodeCoverage, TheDialogsPathIsSavedToAndLoadedFrom)
{
    ZEL_IN_OWN_PROCESS();
    DbuCodeCoverage coverage(true);
    coverage.AddRange(0x8000, 0x100);
    EXPECT_EQ(coverage.Save(), 0) << "no host answers: cancelled";
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    UxSetUsingMode(UxUsingMode::Testing);
    EXPECT_EQ(coverage.Save(), 0) << "no answer: cancelled";
    const std::string path = CoverageFolder() + "/dialog.dat";
    storage.Store("VeskOpal", "FileSaveDialog:Path", path);
    EXPECT_EQ(coverage.Save(), 0);
    EXPECT_EQ(ReadCoverageFile(path), "8000 80ff\n0 0\n");

    DbuCodeCoverage loaded(false);
    EXPECT_EQ(loaded.Load(), 0);
    EXPECT_TRUE(loaded.Ranges().empty()) << "the open dialog has its own answer";
    storage.Store("VeskOpal", "FileOpenDialog:Path", path);
    EXPECT_EQ(loaded.Load(), 0);
    EXPECT_EQ(loaded.Ranges(), (Ranges{{0x8000, 0x80FF}}));
}

} // namespace

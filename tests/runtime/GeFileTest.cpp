/*
 * Exercises the GeFile helpers on plain text and on a real scratch directory. The areas covered
 * are building, splitting, normalising and resolving paths; creating directories; reading and
 * writing UTF-8 text; copying and emptying trees; searching for files; and temporary and user
 * folders. Most tests work under a StringsTestDirectory, whose operator/ yields a std::string
 * path, so expected paths compare directly with results. Tests that call chdir or change the
 * environment first create a ScopedWorkingDirectory or ScopedEnvironmentVariable. MakeTree builds
 * the shared tree of plain, dot-named, upper-case and read-only entries that the copy, delete and
 * search tests walk.
 */
#include "runtime/GeFile.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "runtime/GeKnownFolders.h"

#include "ProcessStateGuards.h"
#include "StringsTestDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using Strings = std::vector<std::string>;

TEST(GeFile, MakePathJoinsAndRefusesOverLongResults)
{
    // The directory gains a separator and the extension a dot only when they lack one, and an
    // empty directory and extension leave the bare name.
    EXPECT_EQ(GeFile::MakePath("", "/w/src", "main", "c"), "/w/src/main.c");
    EXPECT_EQ(GeFile::MakePath("", "/w/src/", "main", ".c"), "/w/src/main.c");
    EXPECT_EQ(GeFile::MakePath("", "", "main", ""), "main");
    // With 252 name characters the result is 3 + 252 + 1 + 3 = 259 characters, the longest
    // accepted; 253 would give 260, and an empty string comes back instead.
    EXPECT_EQ(GeFile::MakePath("", "/d/", std::string(252, 'n'), "ext").size(), 259u);
    EXPECT_EQ(GeFile::MakePath("", "/d/", std::string(253, 'n'), "ext"), "");
    // With every argument wide the result is a std::wstring, and the non-ASCII character passes
    // through unchanged.
    EXPECT_EQ(GeFile::MakePath(std::wstring(), L"/d", L"n\u00E9", L"x"), L"/d/n\u00E9.x");
}

TEST(GeFile, SplitPathGivesPiecesOrNothing)
{
    std::string drive, directory, name, extension;
    // Slash and backslash both end the directory, only the last dot starts the extension, and the
    // drive stays empty for a path with none.
    GeFile::SplitPath("/w\\src/main.tar.c", drive, directory, name, extension);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(directory, "/w\\src/");
    EXPECT_EQ(name, "main.tar");
    EXPECT_EQ(extension, ".c");
    // "/d/" plus 512 name characters plus ".c" is refused, and every out piece comes back empty;
    // with 511 characters the whole name still fits.
    GeFile::SplitPath("/d/" + std::string(512, 'n') + ".c", drive, directory, name, extension);
    EXPECT_EQ(directory + name + extension, "");
    GeFile::SplitPath("/d/" + std::string(511, 'n') + ".c", drive, directory, name, extension);
    EXPECT_EQ(name.size(), 511u);
    EXPECT_EQ(GeFile::ChangeExtension("/w/a.out", ".sim"), "/w/a.sim");
    EXPECT_EQ(GeFile::DirectoryPart("/w/a.out"), "/w/");
    EXPECT_EQ(GeFile::DirectoryPart(std::wstring(L"/w/a.out")), L"/w/");
    EXPECT_EQ(GeFile::FileNamePart("/w/a.out"), "a.out");
}

TEST(GeFile, ParentDirectoryWorksOnTextAlone)
{
    const struct
    {
        std::string path, parent;
    } cases[] = {
        {"/a/b/", "/a"}, {"/a", "/"}, {"a", "a"}, {"a//", "a//"}, {"a\\b", "a"}, {"/", "/"}, {"", ""},
    };
    // "/a/b/" loses its trailing slash and last name, "/a" keeps the root, and "a", "a//", "/" and
    // "" have nothing to cut, so they come back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(GeFile::ParentDirectory(c.path), c.parent) << c.path;
}

TEST(GeFile, NormalisePathRemovesDotsButNeverTheFirstComponent)
{
    const struct
    {
        std::string path;
        bool ok;
        std::string result;
    } cases[] = {
        {"/a/../b", true, "/b"},   {"a/..", false, ""}, {"\\\\srv\\share\\x\\..\\y", true, "//srv/share/y"},
        {"/a/./b/", true, "/a/b"}, {"/..", false, ""},  {"/a/..", true, "/"},
        {"a//b", true, "a//b"},
    };
    for (const auto& c : cases)
    {
        // result starts as "stale", so each failing case also shows that a failed call clears it.
        std::string result = "stale";
        // A ".." that would remove the first component, as in "a/.." or "/..", fails, while
        // "/a/.." may climb to the root; backslashes become slashes, the server and share survive,
        // and the doubled slash in "a//b" is kept.
        EXPECT_EQ(GeFile::NormalisePath(c.path, result), c.ok) << c.path;
        EXPECT_EQ(result, c.result) << c.path;
    }
}

TEST(GeFile, ResolvePathRespectsArgumentVariables)
{
    const struct
    {
        std::string base, path, expected;
    } cases[] = {
        {"/w", "sub/f.c", "/w/sub/f.c"},
        {"/w", "sub\\f.c", "/w/sub/f.c"},
        {"/w", "/x", "/x"},
        {"/w", "\\x\\y", "/x/y"},
        {"/w", "$PROJ_DIR$\\..\\x", "$PROJ_DIR$/../x"},
        {"/w", "$PROJ_DIR$\\a\\..\\x", "$PROJ_DIR$/x"},
        {"/w", "../x", "/x"},
        {"", "../x", "../x"},
        {"/w/", "./f", "/w/f"},
        {"/w", "../../../x", "/w/../../../x"},
    };
    // A relative path is joined to base with backslashes turned into slashes, and a rooted one
    // ignores base. A leading $PROJ_DIR$ is a component no ".." removes. An empty base leaves
    // "../x" relative, and "../../../x" from "/w" would climb above the root, so it is joined but
    // not normalised.
    for (const auto& c : cases)
        EXPECT_EQ(GeFile::ResolvePath(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

// The system takes a ".." after a linked folder out of the folder the link leads to: such a path
// is left as it is, and reaches what the system reaches.
TEST(GeFile, ResolvePathLeavesAClimbOutOfALinkedFolderAsItIs)
{
    StringsTestDirectory dir;
    boost::filesystem::create_directories(dir / "deep/inner");
    boost::filesystem::create_directory_symlink("deep/inner", dir / "link");
    // The climb out of link stays in the result whether it comes from path or from base.
    EXPECT_EQ(GeFile::ResolvePath(dir.Path(), "link/../x"), dir / "link/../x");
    EXPECT_EQ(GeFile::ResolvePath(dir / "link/..", "x"), dir / "link/../x");
    // With no link in the way the same climb is normalised, which sets the link case apart.
    EXPECT_EQ(GeFile::ResolvePath(dir.Path(), "deep/inner/../x"), dir / "deep/x");
}

TEST(GeFile, ResolvePathTreatsCompleteUserVariablesAsAbsolute)
{
    // $SDK$ has a rooted value, so it counts as an absolute start: it is not joined to base and
    // its ".." is removed. $REL$ has a relative value and is joined under "/w".
    UxIndexedArgVarExpander::Set("userArgVars", "SDK", "/opt/sdk");
    UxIndexedArgVarExpander::Set("userArgVars", "REL", "relative/dir");
    EXPECT_EQ(GeFile::ResolvePath("/w", "$SDK$/inc/../x.h"), "$SDK$/x.h");
    // Leading blanks keep the variable from being seen at the start, and the text comes back
    // untouched, neither joined nor normalised.
    EXPECT_EQ(GeFile::ResolvePath("/w", "  $SDK$/x.h"), "  $SDK$/x.h");
    EXPECT_EQ(GeFile::ResolvePath("/w", "$REL$/x.h"), "/w/$REL$/x.h");
}

TEST(GeFile, CreateDirectoryRecursiveNeverCreatesALoneRelativeName)
{
    ScopedWorkingDirectory workingDirectory;
    StringsTestDirectory dir;
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    // A bare relative name is refused even with the working directory set to the scratch
    // directory, and nothing is made there.
    EXPECT_FALSE(GeFile::CreateDirectoryRecursive("lone"));
    EXPECT_FALSE(boost::filesystem::exists(dir / "lone"));
    EXPECT_TRUE(GeFile::CreateDirectoryRecursive(dir / "a/b/c"));
    // A second call on a tree that already exists still returns true.
    EXPECT_TRUE(GeFile::CreateDirectoryRecursive(dir / "a/b/c"));
    StringsTestDirectory::Write(dir / "file", "x");
    // A plain file standing where the directory should be, or as one of its parents, makes the
    // call fail, as does an empty path.
    EXPECT_FALSE(GeFile::CreateDirectoryRecursive(dir / "file"));
    EXPECT_FALSE(GeFile::CreateDirectoryRecursive(dir / "file/sub"));
    EXPECT_FALSE(GeFile::CreateDirectoryRecursive(""));
}

TEST(GeFile, FileExistsOnlyForReadableNonDirectories)
{
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "f", "x");
    EXPECT_TRUE(GeFile::FileExists(dir / "f"));
    // A directory or a missing path is not a file for FileExists.
    EXPECT_FALSE(GeFile::FileExists(dir.Path()));
    EXPECT_FALSE(GeFile::FileExists(dir / "missing"));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_TRUE(GeFile::FileExists(dir / "pipe")); // opened without waiting for a writer
    uint64_t fileTime = 0;
    EXPECT_TRUE(GeFile::GetWriteTime(dir / "f", fileTime));
    EXPECT_GT(fileTime, 116444736000000000ULL); // after 1970
    // GetWriteTime, unlike FileExists, also answers for a directory, and returns false for a
    // missing path.
    EXPECT_TRUE(GeFile::GetWriteTime(dir.Path(), fileTime));
    EXPECT_FALSE(GeFile::GetWriteTime(dir / "missing", fileTime));
}

TEST(GeFile, LongPathNameNeedsAnExistingPathThatFits)
{
    ScopedWorkingDirectory workingDirectory;
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "f", "x");
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    std::string result;
    // The relative name is taken from the working directory set above and comes back as the full
    // path.
    EXPECT_TRUE(GeFile::LongPathName("./f", result));
    EXPECT_EQ(result, dir / "f");
    EXPECT_FALSE(GeFile::LongPathName("missing", result));
    const std::string deep = dir / (std::string(200, 'd') + "/" + std::string(100, 'e'));
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(deep));
    // deep exists, yet its full path runs more than 301 characters past the scratch directory, so
    // the false comes from length alone.
    EXPECT_FALSE(GeFile::LongPathName(deep, result));
}

TEST(GeFile, ReadUtf8TextFileRejectsInvalidTextAndUnreadableFiles)
{
    StringsTestDirectory dir;
    const struct
    {
        std::string bytes;
        bool ok;
        std::wstring text;
    } cases[] = {
        {"", true, L""},
        {"caf\xC3\xA9\r\n", true, L"caf\u00E9\r\n"},
        {"\xEF\xBB\xBFx", true, L"\uFEFFx"},
        {"ab\xFF", false, L"untouched"},
        {"\xC0\x80", false, L"untouched"},
        {"\xE2\x82", false, L"untouched"},
    };
    for (const auto& c : cases)
    {
        StringsTestDirectory::Write(dir / "t.txt", c.bytes);
        // text is reset for each case so that a rejected file can be seen to leave it unchanged.
        std::wstring text = L"untouched";
        EXPECT_EQ(GeFile::ReadUtf8TextFile(dir / "t.txt", text), c.ok);
        EXPECT_EQ(text, c.text);
    }
    std::wstring text = L"untouched";
    // A missing file, a directory and a named pipe all fail and keep text as it was.
    EXPECT_FALSE(GeFile::ReadUtf8TextFile(dir / "missing", text));
    EXPECT_FALSE(GeFile::ReadUtf8TextFile(dir.Path(), text));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(GeFile::ReadUtf8TextFile(dir / "pipe", text)); // answers at once, no writer needed
    EXPECT_EQ(text, L"untouched");
}

TEST(GeFile, WriteUtf8TextFileWritesWholeOrLeavesTheOldFile)
{
    StringsTestDirectory dir;
    const std::string path = dir / "out.txt";
    EXPECT_TRUE(GeFile::WriteUtf8TextFile(path, L"caf\u00E9\n"));
    EXPECT_EQ(StringsTestDirectory::Read(path), "caf\xC3\xA9\n");
    // A lone surrogate has no UTF-8 form: nothing is written, the old file stays.
    EXPECT_FALSE(GeFile::WriteUtf8TextFile(path, std::wstring{L'a', wchar_t(0xD800)}));
    EXPECT_EQ(StringsTestDirectory::Read(path), "caf\xC3\xA9\n");
    // Empty content still replaces the file, leaving it at zero bytes.
    EXPECT_TRUE(GeFile::WriteUtf8TextFile(path, L""));
    EXPECT_TRUE(boost::filesystem::exists(path));
    EXPECT_EQ(boost::filesystem::file_size(path), 0u);
    // A missing parent directory, or a directory given as the target, makes the write fail.
    EXPECT_FALSE(GeFile::WriteUtf8TextFile(dir / "no/dir/f", L"x"));
    EXPECT_FALSE(GeFile::WriteUtf8TextFile(dir.Path(), L"x"));
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(GeFile, WriteUtf8TextFileWritesThroughALinkAndRefusesReadOnlyFiles)
{
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "real", "old");
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
    // Writing through a symbolic link changes the file it points at, and the link itself stays a
    // link.
    EXPECT_TRUE(GeFile::WriteUtf8TextFile(dir / "link", L"new"));
    EXPECT_EQ(StringsTestDirectory::Read(dir / "real"), "new");
    EXPECT_TRUE(boost::filesystem::is_symlink(dir / "link"));
    // The read-only check is skipped for the superuser, for whom mode 0444 does not stop a write.
    if (geteuid() != 0)
    {
        ASSERT_EQ(chmod((dir / "real").c_str(), 0444), 0);
        EXPECT_FALSE(GeFile::WriteUtf8TextFile(dir / "real", L"newer"));
        EXPECT_EQ(StringsTestDirectory::Read(dir / "real"), "new");
    }
}

namespace
{

// Puts under src a plain file, a dot-named file and a dot-named directory, two *.flashdict matches
// at two depths with differing case, and a read-only file. An ASSERT failing here returns from
// MakeTree only, not from the calling test.
void MakeTree(const StringsTestDirectory& dir)
{
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "src/sub/deeper"));
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "src/.cache"));
    StringsTestDirectory::Write(dir / "src/a.txt", "A");
    StringsTestDirectory::Write(dir / "src/.settings", "S");
    StringsTestDirectory::Write(dir / "src/.cache/c", "C");
    StringsTestDirectory::Write(dir / "src/sub/b.flashdict", "B");
    StringsTestDirectory::Write(dir / "src/sub/deeper/d.FLASHDICT", "D");
    StringsTestDirectory::Write(dir / "src/ro.txt", "R");
    chmod((dir / "src/ro.txt").c_str(), 0444);
}

} // namespace

TEST(GeFile, CopyDirectoryTreeCopiesEverythingButDotNames)
{
    StringsTestDirectory dir;
    MakeTree(dir);
    std::string error;
    // Dot-named entries, files and directories alike, are left out, while everything else down to
    // sub/deeper is copied.
    EXPECT_TRUE(GeFile::CopyDirectoryTree(dir / "src", dir / "dst", &error)) << error;
    EXPECT_EQ(StringsTestDirectory::Read(dir / "dst/a.txt"), "A");
    EXPECT_EQ(StringsTestDirectory::Read(dir / "dst/sub/deeper/d.FLASHDICT"), "D");
    EXPECT_FALSE(boost::filesystem::exists(dir / "dst/.settings"));
    EXPECT_FALSE(boost::filesystem::exists(dir / "dst/.cache"));
    // A read-only source gives a writable copy.
    EXPECT_EQ(access((dir / "dst/ro.txt").c_str(), W_OK), 0);
    // Copying again replaces the files.
    StringsTestDirectory::Write(dir / "src/a.txt", "A2");
    EXPECT_TRUE(GeFile::CopyDirectoryTree(dir / "src", dir / "dst", &error)) << error;
    EXPECT_EQ(StringsTestDirectory::Read(dir / "dst/a.txt"), "A2");
}

TEST(GeFile, CopyDirectoryTreeCopiesLinksAsLinksWithoutFollowingThem)
{
    StringsTestDirectory dir;
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "src"));
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "outside"));
    StringsTestDirectory::Write(dir / "outside/secret", "S");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "src/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "src/dangling").c_str()), 0);
    std::string error;
    // Each link is recreated with its own target text, so dst/dirlink still leads outside the
    // tree, and the dangling link, which cannot be followed, does not make the copy fail.
    EXPECT_TRUE(GeFile::CopyDirectoryTree(dir / "src", dir / "dst", &error)) << error;
    EXPECT_TRUE(boost::filesystem::is_symlink(dir / "dst/dirlink"));
    EXPECT_TRUE(boost::filesystem::is_symlink(dir / "dst/dangling"));
    EXPECT_EQ(boost::filesystem::read_symlink(dir / "dst/dangling").string(), "nowhere");
}

TEST(GeFile, CopyDirectoryTreeFailsWhenAFileInASubdirectoryIsLost)
{
    StringsTestDirectory dir;
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "src/sub"));
    StringsTestDirectory::Write(dir / "src/sub/lost", "L");
    StringsTestDirectory::Write(dir / "src/z.txt", "Z");
    // The copy of sub/lost cannot take the place of a directory of that name.
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "dst/sub/lost"));
    std::string error;
    EXPECT_FALSE(GeFile::CopyDirectoryTree(dir / "src", dir / "dst", &error));
    // The message names the destination path and then gives the system's reason text after "
    // Reason: ".
    EXPECT_EQ(error, " Failed to copy file: \"" + (dir / "dst/sub/lost") + "\"\n Reason: Is a directory");
    // The rest is still copied.
    EXPECT_EQ(StringsTestDirectory::Read(dir / "dst/z.txt"), "Z");
}

TEST(GeFile, CopyDirectoryTreeFailsOnAnUnreadableFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    StringsTestDirectory dir;
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "src"));
    StringsTestDirectory::Write(dir / "src/unreadable", "U");
    ASSERT_EQ(chmod((dir / "src/unreadable").c_str(), 0), 0);
    std::string error;
    EXPECT_FALSE(GeFile::CopyDirectoryTree(dir / "src", dir / "dst", &error));
    EXPECT_EQ(error,
              " Failed to copy file: \"" + (dir / "dst/unreadable") + "\"\n Reason: Permission denied");
}

TEST(GeFile, CopyDirectoryTreeRefusesSpecialFilesAndItsOwnInside)
{
    StringsTestDirectory dir;
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "src"));
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "src/sub"));
    ASSERT_EQ(mkfifo((dir / "src/sub/pipe").c_str(), 0600), 0);
    std::string error;
    // A named pipe, even one level down, fails the copy with a message that has no reason part.
    EXPECT_FALSE(GeFile::CopyDirectoryTree(dir / "src", dir / "dst", &error));
    EXPECT_EQ(error, " Failed to copy file \"" + (dir / "dst/sub/pipe") + "\"\n");
    unlink((dir / "src/sub/pipe").c_str());
    // Copying src into its own subdirectory is refused before anything is created, and a missing
    // source fails with a null error pointer allowed.
    EXPECT_FALSE(GeFile::CopyDirectoryTree(dir / "src", dir / "src/inner", &error));
    EXPECT_FALSE(boost::filesystem::exists(dir / "src/inner"));
    EXPECT_FALSE(GeFile::CopyDirectoryTree(dir / "missing", dir / "dst2", nullptr));
}

TEST(GeFile, DeleteDirectoryContentsRemovesLinksNotTheirTargets)
{
    StringsTestDirectory dir;
    MakeTree(dir);
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "keep"));
    StringsTestDirectory::Write(dir / "keep/precious", "P");
    ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "src/link").c_str()), 0);
    // Every entry goes, the read-only file and dot names included, while src itself stays; the
    // link is removed as a link, and keep/precious behind it survives.
    EXPECT_TRUE(GeFile::DeleteDirectoryContents(dir / "src"));
    EXPECT_TRUE(boost::filesystem::is_directory(dir / "src"));
    EXPECT_TRUE(boost::filesystem::is_empty(dir / "src"));
    EXPECT_FALSE(boost::filesystem::exists(boost::filesystem::symlink_status(dir / "src/link")));
    EXPECT_EQ(StringsTestDirectory::Read(dir / "keep/precious"), "P");
    EXPECT_FALSE(GeFile::DeleteDirectoryContents(dir / "missing"));
    const std::string keep = dir / "keep";
    // The wide overload gets the path widened one character at a time and empties keep the same
    // way.
    EXPECT_TRUE(GeFile::DeleteDirectoryContents(std::wstring(keep.begin(), keep.end())));
    EXPECT_TRUE(boost::filesystem::is_empty(keep));
}

TEST(GeFile, FindFilesAndDirectoriesWalkRealDirectoriesOnly)
{
    StringsTestDirectory dir;
    MakeTree(dir);
    ASSERT_TRUE(GeFile::CreateDirectoryRecursive(dir / "elsewhere"));
    StringsTestDirectory::Write(dir / "elsewhere/e.flashdict", "E");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "src/linked").c_str()), 0);

    Strings files = {"kept"};
    // files already holds "kept", so FindFiles appends and returns only the count it added. The
    // pattern matches case-insensitively, so d.FLASHDICT is found, but e.flashdict behind the
    // linked directory is not, since links are not entered.
    EXPECT_EQ(GeFile::FindFiles("*.flashdict", dir / "src", files, true), 2u);
    EXPECT_EQ(files, (Strings{"kept", dir / "src/sub/b.flashdict", dir / "src/sub/deeper/d.FLASHDICT"}));

    Strings flat;
    // Without recursion "*.*" matches the three top-level files, .settings included, but not the
    // directories sub and .cache.
    EXPECT_EQ(GeFile::FindFiles("*.*", dir / "src", flat, false), 3u);
    EXPECT_EQ(flat, (Strings{dir / "src/.settings", dir / "src/a.txt", dir / "src/ro.txt"}));

    Strings directories;
    // Directories include dot names and src/linked itself, which is listed but not entered;
    // comparing exact vectors also fixes the order of the results.
    EXPECT_EQ(GeFile::FindDirectories("*", dir / "src", directories, true), 4u);
    EXPECT_EQ(directories,
              (Strings{dir / "src/.cache", dir / "src/linked", dir / "src/sub", dir / "src/sub/deeper"}));
}

TEST(GeFile, TempDirectoryCreatesItsSubdirectory)
{
    StringsTestDirectory dir;
    ScopedEnvironmentVariable tmpdir("TMPDIR", dir.Path());
    // With TMPDIR at the scratch directory, an empty name gives TMPDIR itself and a nested name is
    // created below it; a plain file in the way makes the result empty.
    EXPECT_EQ(GeFile::TempDirectory(""), dir.Path());
    EXPECT_EQ(GeFile::TempDirectory("zel/run"), dir / "zel/run");
    EXPECT_TRUE(boost::filesystem::is_directory(dir / "zel/run"));
    StringsTestDirectory::Write(dir / "blocked", "x");
    EXPECT_EQ(GeFile::TempDirectory("blocked/sub"), "");
}

TEST(GeFile, SpecialFoldersComeFromTheUsersDirectories)
{
    ScopedEnvironmentVariable home("HOME", "/home/tester");
    ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME");
    ScopedEnvironmentVariable documents("XDG_DOCUMENTS_DIR");
    // Both XDG variables are unset, so Documents and AppData fall back to fixed names under HOME.
    configHome.Unset();
    documents.Unset();
    std::string path = "stale";
    EXPECT_TRUE(GeFile::SpecialFolders::Instance().Documents(path));
    EXPECT_EQ(path, "/home/tester/Documents");
    EXPECT_TRUE(GeFile::SpecialFolders::Instance().AppData(path));
    EXPECT_EQ(path, "/home/tester/.config");
    EXPECT_TRUE(GeFile::SpecialFolders::Instance().CommonAppData(path));
    // A folder number that Query does not know fails and clears path.
    EXPECT_FALSE(GeFile::SpecialFolders::Instance().Query(999, path));
    EXPECT_EQ(path, "");
    // A 301-character HOME makes Documents fail and clear path, as an unknown folder does.
    home.Set("/" + std::string(300, 'h'));
    EXPECT_FALSE(GeFile::SpecialFolders::Instance().Documents(path));
    EXPECT_EQ(path, "");
}

TEST(GeFile, OverLongNamesFailCleanly)
{
    StringsTestDirectory dir;
    const std::string tooLong = dir / std::string(300, 'n');
    const std::string longest = dir / std::string(255, 'm');
    std::wstring text = L"untouched";
    // Every call on the 300-character name fails without throwing, and the read leaves text
    // unchanged.
    EXPECT_FALSE(GeFile::CreateDirectoryRecursive(tooLong));
    EXPECT_FALSE(GeFile::WriteUtf8TextFile(tooLong, L"x"));
    EXPECT_FALSE(GeFile::ReadUtf8TextFile(tooLong, text));
    EXPECT_EQ(text, L"untouched");
    EXPECT_FALSE(GeFile::FileExists(tooLong));
    std::string result;
    EXPECT_FALSE(GeFile::LongPathName(tooLong, result));
    // A name as long as names can be is written like any other.
    EXPECT_TRUE(GeFile::WriteUtf8TextFile(longest, L"x"));
    EXPECT_TRUE(GeFile::ReadUtf8TextFile(longest, text));
    EXPECT_EQ(text, L"x");
}

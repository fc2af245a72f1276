/*
 * Checks GePath, a path value type whose failing calls can raise
 * boost::filesystem::filesystem_error. It is tested on text alone and on real files: copying,
 * decomposing, extension changes, completeness, narrow and wide conversion, iteration over
 * elements and directories, file queries, renaming, output-path resolution and stream opening.
 * File tests run in a StringsTestDirectory, and tests that call chdir first create a
 * ScopedWorkingDirectory. The test that calls EnableUtf8 runs through ZEL_IN_OWN_PROCESS.
 * OpenOutput and OpenInput return stream handles whose state, not an exception, reports failure.
 */
#include "runtime/GePath.h"
#include "runtime/GeUnicode.h"

#include "../common/ZelOwnProcess.h"
#include "ProcessStateGuards.h"
#include "StringsTestDirectory.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

TEST(GePath, DefaultPathIsEmptyEverywhere)
{
    const GePath path;
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(path.String(), "");
    EXPECT_FALSE(path.Exists());
    EXPECT_TRUE(path.Leaf().IsEmpty());
}

TEST(GePath, CopiesAreIndependentValues)
{
    GePath first("/a/b");
    GePath second(first);
    // second is extended after being copied from first, showing that the two share no state.
    second /= GePath("c");
    EXPECT_EQ(first.String(), "/a/b");
    EXPECT_EQ(second.String(), "/a/b/c");
    GePath& alias = first;
    // Assigning through alias is a self-assignment and must leave the value intact.
    first = alias;
    EXPECT_EQ(first.String(), "/a/b");
    first.Swap(second);
    EXPECT_EQ(first.String(), "/a/b/c");
    EXPECT_EQ(second.String(), "/a/b");
}

TEST(GePath, DecompositionFollowsTheLibrary)
{
    const GePath path("/w/prog.tar.out");
    EXPECT_EQ(path.Parent().String(), "/w");
    EXPECT_EQ(path.Leaf().String(), "prog.tar.out");
    // Stem and Extension split at the last dot only.
    EXPECT_EQ(path.Stem().String(), "prog.tar");
    EXPECT_EQ(path.Extension(), ".out");
    EXPECT_EQ(path.WExtension(), L".out");
    EXPECT_EQ(GePath::Join(GePath("/w"), GePath("x.c")).String(), "/w/x.c");
    // A trailing slash on the left does not produce a doubled separator.
    EXPECT_EQ(GePath::Join(GePath("/w/"), GePath("x.c")).String(), "/w/x.c");
}

TEST(GePath, ReplaceExtensionAcceptsItWithOrWithoutDot)
{
    const GePath path("a.b.c");
    // The dot is optional, an empty extension removes the old one, and each call returns a new
    // path, so path keeps "a.b.c".
    EXPECT_EQ(path.ReplaceExtension("sim").String(), "a.b.sim");
    EXPECT_EQ(path.ReplaceExtension(".sim").String(), "a.b.sim");
    EXPECT_EQ(path.ReplaceExtension(std::wstring(L"sim")).String(), "a.b.sim");
    EXPECT_EQ(path.ReplaceExtension(GePath(".sim")).String(), "a.b.sim");
    EXPECT_EQ(path.ReplaceExtension("").String(), "a.b");
    EXPECT_EQ(path.String(), "a.b.c");
}

TEST(GePath, OnlyRootedPathsAreComplete)
{
    EXPECT_TRUE(GePath("/x/y").IsComplete());
    EXPECT_FALSE(GePath("x/y").IsComplete());
    EXPECT_FALSE(GePath("").IsComplete());
    // SystemComplete turns a relative path into a rooted one and keeps its last element.
    const GePath completed = GePath("x/y").SystemComplete();
    EXPECT_TRUE(completed.IsComplete());
    EXPECT_EQ(completed.Leaf().String(), "y");
}

TEST(GePath, NarrowTextFollowsTheProcessMode)
{
    // UTF-8 mode, once on, stays on for the process.
    ZEL_IN_OWN_PROCESS();
    GeUnicode::SetSystemLocaleName("C");
    const std::wstring wide = std::wstring(L"/tmp/caf") + wchar_t(0xE9) + wchar_t(0x1F600);
    const GePath path(wide);
    EXPECT_EQ(path.WString(), wide);
    EXPECT_EQ(path.String(), "/tmp/caf??");
    EXPECT_EQ(path.Utf8String(), "/tmp/caf\xC3\xA9\xF0\x9F\x98\x80");
    // With the true argument the bytes are read as UTF-8, and the invalid byte 0xFF becomes '@'.
    EXPECT_EQ(GePath("a\xC3\xA9", true).WString(), L"a\u00E9");
    EXPECT_EQ(GePath("a\xFF", true).WString(), L"a@");
    // After EnableUtf8, narrow text is UTF-8 both ways: String encodes it, the one-argument
    // constructor decodes it, and streaming a path writes its Utf8String.
    GePath::EnableUtf8();
    EXPECT_EQ(path.String(), "/tmp/caf\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(GePath("x\xC3\xA9").WString(), L"x\u00E9");
    std::ostringstream stream;
    stream << path;
    EXPECT_EQ(stream.str(), path.Utf8String());
}

TEST(GePath, IteratorsWalkElementsAndCompareByTheirPath)
{
    const GePath path("/a/b/");
    std::vector<std::string> elements;
    for (GePath::Iterator it = path.Begin(); it != path.End(); ++it)
        elements.push_back(*it);
    // A trailing slash yields a final "." element after the root and the names.
    EXPECT_EQ(elements, (std::vector<std::string>{"/", "a", "b", "."}));

    GePath::Iterator first = path.Begin();
    GePath::Iterator second = path.Begin();
    ++first;
    ++second;
    EXPECT_TRUE(first == second);
    const GePath twin("/a/b/");
    // twin has the same text, yet its Begin differs from path's, so iterators are equal only when
    // they stand at the same place in the same path object; two default iterators equal each other
    // but no real one.
    EXPECT_FALSE(twin.Begin() == path.Begin());
    EXPECT_TRUE(GePath::Iterator() == GePath::Iterator());
    EXPECT_FALSE(GePath::Iterator() == path.Begin());
}

TEST(GePath, FileQueriesOnRealFiles)
{
    ScopedWorkingDirectory workingDirectory;
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "f.txt", "12345");
    const GePath file(dir / "f.txt");
    EXPECT_TRUE(file.Exists());
    EXPECT_FALSE(file.IsDirectory());
    EXPECT_EQ(file.FileSize(), 5u);
    EXPECT_GT(file.LastWriteTime(), 0);
    EXPECT_TRUE(GePath(dir.Path()).IsDirectory());
    // IsDirectory answers false for a missing path, while FileSize throws filesystem_error for it.
    EXPECT_FALSE(GePath(dir / "missing").IsDirectory());
    EXPECT_THROW(GePath(dir / "missing").FileSize(), boost::filesystem::filesystem_error);

    // A relative path is looked up under the current directory.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    EXPECT_TRUE(GePath("f.txt").Exists());
    // Remove returns true when it deleted the file and false when there was nothing to delete.
    EXPECT_TRUE(GePath("f.txt").Remove());
    EXPECT_FALSE(GePath("f.txt").Remove());
    EXPECT_FALSE(GePath("f.txt").Exists());
}

TEST(GePath, ExistsNeverRaises)
{
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "file", "x");
    // A file used as a directory is an error of the file system, answered with false.
    EXPECT_FALSE(GePath(dir / "file/below").Exists());
    // A 5000-character name also gives false instead of an exception.
    EXPECT_FALSE(GePath(std::string(5000, 'a')).Exists());
}

TEST(GePath, RenameRefusesToReplaceAnExistingTarget)
{
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "a", "A");
    StringsTestDirectory::Write(dir / "b", "B");
    // Rename fails when the target exists, leaving both files unchanged, and also fails when the
    // source is missing.
    EXPECT_FALSE(GePath::Rename(GePath(dir / "a"), GePath(dir / "b")));
    EXPECT_EQ(StringsTestDirectory::Read(dir / "a"), "A");
    EXPECT_EQ(StringsTestDirectory::Read(dir / "b"), "B");
    EXPECT_FALSE(GePath::Rename(GePath(dir / "none"), GePath(dir / "c")));
    EXPECT_TRUE(GePath::Rename(GePath(dir / "a"), GePath(dir / "c")));
    EXPECT_EQ(StringsTestDirectory::Read(dir / "c"), "A");
    // A dangling link is an existing target too.
    ASSERT_EQ(symlink("nowhere", (dir / "link").c_str()), 0);
    EXPECT_FALSE(GePath::Rename(GePath(dir / "c"), GePath(dir / "link")));
}

TEST(GePath, CreateDirectoriesAndDirectoryIteration)
{
    StringsTestDirectory dir;
    EXPECT_TRUE(GePath(dir / "x/y/z").CreateDirectories());
    // CreateDirectories returns false when nothing was created, unlike
    // GeFile::CreateDirectoryRecursive on an existing tree.
    EXPECT_FALSE(GePath(dir / "x/y/z").CreateDirectories());
    const GePath x(dir / "x");
    // x holds only y, so a single step reaches DirectoryEnd; DirectoryBegin on a missing directory
    // throws.
    GePath::DirectoryIterator it = x.DirectoryBegin();
    ASSERT_TRUE(it != GePath::DirectoryEnd());
    EXPECT_EQ(it.Path().Leaf().String(), "y");
    ++it;
    EXPECT_TRUE(it == GePath::DirectoryEnd());
    EXPECT_THROW(GePath(dir / "missing").DirectoryBegin(), boost::filesystem::filesystem_error);
}

TEST(GePath, ResolveOutputPathRule)
{
    ScopedWorkingDirectory workingDirectory;
    StringsTestDirectory dir;
    ASSERT_TRUE(GePath(dir / "o").CreateDirectories());
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    const GePath source("/w/prog.out");
    const struct
    {
        std::string option;
        std::string alternative;
        std::string expected;
    } cases[] = {
        {"", "", "prog.sim"},
        {"-", "", "-"},
        {dir / "o", "", dir / "o/prog.sim"},
        {"res", "", "res.sim"},
        {"res.txt", "", "res.txt"},
        {"+", "/alt/base.elf", "/alt/base.sim"},
        {"+", "", "+.sim"},
    };
    // An empty option gives the source stem plus the extension, relative; "-" passes through; an
    // existing directory receives that name; a name without an extension gets one, and a name with
    // one keeps it. "+" takes the alternative with its extension replaced, but with an empty
    // alternative "+" is a plain name, giving "+.sim".
    for (const auto& c : cases)
        EXPECT_EQ(GePath::ResolveOutputPath(c.option, source, ".sim", GePath(c.alternative)).String(),
                  c.expected)
            << c.option;
}

TEST(GePath, ExecutablePathNamesThisProgram)
{
    const GePath executable = GePath::ExecutablePath();
    EXPECT_TRUE(executable.IsComplete());
    // The leaf is this test binary's name, so the check holds only when it runs as test_runtime.
    EXPECT_EQ(executable.Leaf().String(), "test_runtime");
}

TEST(GePath, OpenedStreamsReportFailureThroughTheirState)
{
    StringsTestDirectory dir;
    auto out = GePath::OpenOutput(GePath(dir / "o.txt"), std::ios::out);
    ASSERT_TRUE(out->good());
    *out << "text";
    // Destroying the output stream puts "text" in the file before it is read back.
    out.reset();
    auto in = GePath::OpenInput(GePath(dir / "o.txt"), std::ios::in);
    std::string text;
    *in >> text;
    EXPECT_EQ(text, "text");
    // Failures still return a stream handle, whose good() is false.
    EXPECT_FALSE(GePath::OpenInput(GePath(dir / "missing"), std::ios::in)->good());
    EXPECT_FALSE(GePath::OpenOutput(GePath(dir / "no/such/dir/f"), std::ios::out)->good());
}

TEST(GePath, FreshOutputReplacesTheFileOnlyWhenWrittenWhole)
{
    StringsTestDirectory dir;
    const GePath path(dir / "save.log");
    StringsTestDirectory::Write(path.String(), "old");
    {
        auto out = GePath::OpenOutput(path, std::ios::out);
        *out << "new";
        out->flush();
        // A stream opened with std::ios::out alone keeps the old file in place while writing, even
        // after flush, and replaces it only when destroyed.
        EXPECT_EQ(StringsTestDirectory::Read(path.String()), "old");
    }
    EXPECT_EQ(StringsTestDirectory::Read(path.String()), "new");
    {
        auto out = GePath::OpenOutput(path, std::ios::out | std::ios::binary);
        *out << "partial";
        // With badbit set before destruction the written text is dropped, so "partial" never
        // reaches the file.
        out->setstate(std::ios::badbit);
    }
    EXPECT_EQ(StringsTestDirectory::Read(path.String()), "new");
    {
        auto out = GePath::OpenOutput(path, std::ios::out | std::ios::app);
        *out << "+more";
    }
    // In append mode the text is added after the existing content.
    EXPECT_EQ(StringsTestDirectory::Read(path.String()), "new+more");
    // Only save.log remains, so none of the opens left another file behind.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.Path()), {}), 1);
}

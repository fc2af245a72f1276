// The generator that turns text files into a language module's table: what it accepts and
// what fails the build.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

struct Generated
{
    // -1 when the generator did not exit normally, for example when a signal ended it.
    int exitCode;
    std::string messages; // what the generator wrote to its error stream
    std::string source;   // the generated C source, empty when none was written
};

class Generator : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place and creates the directory, so each test starts in
        // its own empty directory; a null return fails the setup.
        std::string pattern = (fs::path(testing::TempDir()) / "textgenXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Removal errors are ignored so that cleanup never fails a test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path Write(const std::string& name, const std::string& content)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs the generator from ZEL_TEXTGEN through the shell, output path first and then each
    // input, every argument in single quotes, with stderr sent to errors.txt; a missing output
    // file reads as empty, which is how source stays empty when nothing was written.
    Generated Run(const std::vector<fs::path>& inputs)
    {
        const fs::path output = dir_ / "texts.c";
        const fs::path errors = dir_ / "errors.txt";
        std::string command = std::string("'") + ZEL_TEXTGEN + "' '" + output.string() + "'";
        for (const auto& input : inputs)
            command += " '" + input.string() + "'";
        command += " 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        // status is only meaningful as an exit code when WIFEXITED holds.
        Generated result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(errors), Read(output)};
        return result;
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path dir_;
};

} // namespace

TEST_F(Generator, TextsAreSortedByIdAndEscapedForC)
{
    // b.txt comes first on the command line yet holds the higher id, so the order found below
    // follows the ids, not the files; its comment line, blank line and CRLF ending leave nothing
    // in the output.
    const auto first = Write("b.txt", "# comment\n\n300\tlast\\nline\r\n");
    // Escapes are decoded first (two backslashes to one, \t to a tab), then characters such as the
    // quote, backslash, tab, '?' and each UTF-8 byte of é are written as three-digit octal
    // escapes; 4294967295 is accepted as an id and the text may be empty.
    const auto second = Write("a.txt", "7\tq\"uote\\\\ \\t caf\xC3\xA9?\n4294967295\t\n");
    const Generated result = Run({first, second});
    ASSERT_EQ(result.exitCode, 0) << result.messages;
    const size_t at7 = result.source.find("{7u, \"q\\042uote\\134 \\011 caf\\303\\251\\077\"}");
    const size_t at300 = result.source.find("{300u, \"last\\012line\"}");
    const size_t atMax = result.source.find("{4294967295u, \"\"}");
    ASSERT_NE(at7, std::string::npos) << result.source;
    ASSERT_NE(at300, std::string::npos) << result.source;
    ASSERT_NE(atMax, std::string::npos) << result.source;
    EXPECT_LT(at7, at300);
    EXPECT_LT(at300, atMax);
    // The table's header carries the entry count, 3 here.
    EXPECT_NE(result.source.find("ZelLanguageTexts = {1u, 3u, entries}"), std::string::npos);
}

TEST_F(Generator, BadInputFailsAndNamesTheLine)
{
    struct Case
    {
        const char* content;
        const char* message;
    };
    // Every bad line must exit nonzero, name its file and line such as t.txt:2 after a comment
    // line, and leave no source; an id above 4294967295 fails like a missing one, and a repeated
    // id points back to its first place.
    const Case cases[] = {
        {"12 no tab\n", "t.txt:1: expected <decimal id><TAB><text>"},
        {"# fine\nx12\ttext\n", "t.txt:2: expected <decimal id><TAB><text>"},
        {"4294967296\ttoo big\n", "t.txt:1: expected <decimal id><TAB><text>"},
        {"\ttext without id\n", "t.txt:1: expected <decimal id><TAB><text>"},
        {"5\tbad \\q escape\n", "t.txt:1: unknown escape \\q"},
        {"5\tends in \\\n", "t.txt:1: a backslash ends the text"},
        {"5\tonce\n5\ttwice\n", "t.txt:2: id 5 is already given at"},
    };
    for (const auto& c : cases)
    {
        // t.txt is rewritten for each case, so only that case's content is read.
        const Generated result = Run({Write("t.txt", c.content)});
        EXPECT_NE(result.exitCode, 0) << c.content;
        EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
        EXPECT_EQ(result.source, "") << c.content;
    }
}

TEST_F(Generator, AnIdGivenInTwoFilesFailsTheBuild)
{
    // The clash is reported at the later file's line, and the message must also name the earlier
    // place, runtime.txt:1.
    const auto first = Write("runtime.txt", "25672\tWarning: %1%\n");
    const auto second = Write("other.txt", "1\tfine\n25672\tsomething else\n");
    const Generated result = Run({first, second});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.messages.find("other.txt:2: id 25672 is already given at"), std::string::npos)
        << result.messages;
    EXPECT_NE(result.messages.find("runtime.txt:1"), std::string::npos) << result.messages;
    EXPECT_EQ(result.source, "");
}

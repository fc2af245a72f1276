// The communication log: line prefix, level names, the file's life from connect to disconnect.
#include "stlink/FILELog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The reporting level as the program loaded, taken before any test opened a log: the level is
// process-wide and the first open changes it for good.
const int kLevelAtLoad = FILELog::ReportingLevel();

// Puts the process id into the name so that test processes running at once never share a log file;
// for example, pid 4242 and name "prefix" give stlinklog_4242_prefix.txt in the temp directory.
std::filesystem::path LogPath(const char* name)
{
    return std::filesystem::temp_directory_path() /
           (std::string("stlinklog_") + std::to_string(getpid()) + "_" + name + ".txt");
}

// Reads the file from its start on each call, so it sees every line written so far. A file that
// does not exist gives an empty vector, because getline fails at once on a stream that never
// opened.
std::vector<std::string> LinesOf(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A line split into its parts: "mon d/hh:mm:ss.mmm NAME___: <tabs>text".
struct ParsedLine
{
    std::string name;
    size_t tabs = 0;
    std::string text;
};

// Accepts three lowercase letters, a space, a one- or two-digit day, a slash and a
// twelve-character time.
bool StampIsWellFormed(const std::string& stamp)
{
    // "mon d/hh:mm:ss.mmm" or "mon dd/hh:mm:ss.mmm"
    auto slash = stamp.find('/');
    // 18 is the length of the one-digit-day form (3 + 1 + 1 + 1 + 12). The size test comes first,
    // so stamp[3] is read only when it exists.
    if (stamp.size() < 18 || slash == std::string::npos || stamp[3] != ' ')
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (!std::islower(static_cast<unsigned char>(stamp[i])))
            return false;
    const std::string time = stamp.substr(slash + 1);
    const char* shape = "dd:dd:dd.ddd";
    // slash - 4 is the number of day characters: 1 for "mar 3/", 2 for "dec 31/". A slash before
    // index 4 wraps the unsigned difference to a huge value, which fails the > 2 test.
    if (time.size() != 12 || slash - 4 < 1 || slash - 4 > 2)
        return false;
    // Where the shape has 'd', the time must have a digit; every other position must match the
    // shape's character exactly.
    for (size_t i = 0; i < time.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(time[i])) : time[i] != shape[i])
            return false;
    return true;
}

std::optional<ParsedLine> Parse(const std::string& line)
{
    // The search starts at 4, past the space after the month, so the first blank it finds is the
    // one that ends the stamp.
    auto blank = line.find(' ', 4);
    if (blank == std::string::npos || !StampIsWellFormed(line.substr(0, blank)))
        return std::nullopt;
    // The name takes 7 characters and ": " follows it. With the blank at 18 ("mar 3/09:05:07.042
    // "), the name is at 19..25, ": " is at 26 and the text starts at 28, which is blank + 10.
    if (line.size() < blank + 1 + 7 + 2 || line.compare(blank + 8, 2, ": ") != 0)
        return std::nullopt;
    ParsedLine parsed;
    parsed.name = line.substr(blank + 1, 7);
    size_t at = blank + 10;
    // Counts the leading tabs as the indent and strips them from the text.
    while (at < line.size() && line[at] == '\t')
        ++at, ++parsed.tabs;
    parsed.text = line.substr(at);
    return parsed;
}

class CommLogTest : public ::testing::Test
{
protected:
    // Closes the log before deleting the files, and deletes every path the test registered, even
    // when the test stopped early. A path that was never created is skipped without error.
    void TearDown() override
    {
        CommLogClose();
        for (const auto& path : m_paths)
            std::filesystem::remove(path);
    }
    // Registers the path so that TearDown removes it.
    std::filesystem::path Path(const char* name)
    {
        m_paths.push_back(LogPath(name));
        return m_paths.back();
    }
    std::vector<std::filesystem::path> m_paths;
};
} // namespace

TEST_F(CommLogTest, TimeStampNamesTheMonthAndPadsTheTime)
{
    struct Case
    {
        int month, day, hour, minute, second;
        unsigned ms;
        const char* expected;
    };
    // tm_mon counts from 0, so 2 gives "mar" and 11 gives "dec". The day is not padded, the other
    // time fields are padded to two digits, and the milliseconds to three (42 becomes "042").
    const Case cases[] = {
        {2, 3, 9, 5, 7, 42, "mar 3/09:05:07.042"},
        {0, 1, 0, 0, 0, 0, "jan 1/00:00:00.000"},
        {11, 31, 23, 59, 59, 999, "dec 31/23:59:59.999"},
        {4, 15, 12, 30, 5, 7, "may 15/12:30:05.007"},
    };
    for (const auto& c : cases)
    {
        std::tm local{};
        local.tm_mon = c.month, local.tm_mday = c.day, local.tm_hour = c.hour;
        local.tm_min = c.minute, local.tm_sec = c.second;
        EXPECT_EQ(FormatTimeStamp(local, c.ms), c.expected);
    }
}

TEST_F(CommLogTest, LinePrefixCarriesLevelNameAndIndent)
{
    auto path = Path("prefix");
    ASSERT_TRUE(CommLogOpen(path.string()));
    struct Case
    {
        TLogLevel level;
        const char* name;
        size_t tabs;
    };
    // Every name is padded to seven characters. DEBUG1 to DEBUG4 are indented by as many tabs as
    // their number, and the other levels get none.
    const Case cases[] = {{logERROR, "ERROR  ", 0},  {logWARNING, "WARNING", 0}, {logINFO, "INFO   ", 0},
                          {logDEBUG, "DEBUG  ", 0},  {logDEBUG1, "DEBUG1 ", 1},  {logDEBUG2, "DEBUG2 ", 2},
                          {logDEBUG3, "DEBUG3 ", 3}, {logDEBUG4, "DEBUG4 ", 4}};
    for (const auto& c : cases)
        FILELog().BeginLine(c.level) << "STLinkOpen";
    auto lines = LinesOf(path);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
    {
        auto parsed = Parse(lines[i]);
        ASSERT_TRUE(parsed) << lines[i];
        EXPECT_EQ(parsed->name, cases[i].name);
        EXPECT_EQ(parsed->tabs, cases[i].tabs);
        EXPECT_EQ(parsed->text, "STLinkOpen");
    }
}

TEST_F(CommLogTest, ParseLevelMatchesExactNamesOnly)
{
    auto path = Path("parse");
    ASSERT_TRUE(CommLogOpen(path.string()));
    struct Case
    {
        const char* text;
        TLogLevel expected;
    };
    const Case cases[] = {{"ERROR", logERROR},   {"WARNING", logWARNING}, {"INFO", logINFO},
                          {"DEBUG", logDEBUG},   {"DEBUG1", logDEBUG1},   {"DEBUG2", logDEBUG2},
                          {"DEBUG3", logDEBUG3}, {"DEBUG4", logDEBUG4}};
    for (const auto& c : cases)
        EXPECT_EQ(FILELog::ParseLevel(c.text), c.expected) << c.text;
    // Parsing a known name writes nothing to the log.
    EXPECT_TRUE(LinesOf(path).empty());

    // Matching is case-sensitive and allows no trailing blank, and an empty name is unknown too.
    // Each of the three falls back to INFO and writes one warning line.
    for (const char* unknown : {"debug2", "DEBUG2 ", ""})
        EXPECT_EQ(FILELog::ParseLevel(unknown), logINFO) << unknown;
    auto lines = LinesOf(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" WARNING: Unknown logging level 'debug2'. Using INFO level as default."),
              std::string::npos)
        << lines[0];
}

TEST_F(CommLogTest, OpenStartsTheFileAfreshAndCloseStopsWriting)
{
    auto path = Path("rollover");
    {
        // Earlier content is put in first, so the open can be seen to truncate the file.
        std::ofstream old(path);
        old << "a line of an earlier session\n";
    }
    // Before any open the level is the widest. Opening then sets it to DEBUG2, overriding the INFO
    // set just before.
    EXPECT_EQ(kLevelAtLoad, logDEBUG4);
    FILELog::ReportingLevel() = logINFO;
    ASSERT_TRUE(CommLogOpen(path.string()));
    EXPECT_EQ(FILELog::ReportingLevel(), logDEBUG2);
    EXPECT_TRUE(CommLogActive());
    FILELog().BeginLine(logDEBUG2) << "STLinkOpen";
    // Each line is in the file as soon as it is written.
    auto lines = LinesOf(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("STLinkOpen"), std::string::npos);

    FILELog().BeginLine(logDEBUG2) << "Shutdown";
    CommLogClose();
    EXPECT_FALSE(CommLogActive());
    // Written after the close, so it never reaches the file, which keeps its two lines.
    FILELog().BeginLine(logDEBUG2) << "after the close";
    EXPECT_EQ(LinesOf(path).size(), 2u);

    // Opening again truncates the file, so only the new session's line remains.
    ASSERT_TRUE(CommLogOpen(path.string()));
    FILELog().BeginLine(logDEBUG2) << "next session";
    lines = LinesOf(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("next session"), std::string::npos);
}

TEST_F(CommLogTest, WithoutAPathNothingIsWrittenOrCreated)
{
    // Registered only so that TearDown can clean up; the test requires the file never to appear.
    auto path = Path("never");
    EXPECT_FALSE(CommLogOpen(""));
    EXPECT_FALSE(CommLogActive());
    FILELog().BeginLine(logDEBUG2) << "dropped";
    EXPECT_FALSE(std::filesystem::exists(path));
    // A path that cannot be opened leaves the log closed.
    EXPECT_FALSE(CommLogOpen("/nonexistent/dir/log.txt"));
    EXPECT_FALSE(CommLogActive());
}

TEST_F(CommLogTest, LinesFromSeveralThreadsStayWhole)
{
    auto path = Path("threads");
    ASSERT_TRUE(CommLogOpen(path.string()));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back(
            [t]
            {
                for (int i = 0; i < kLines; ++i)
                    FILELog().BeginLine(logDEBUG2) << "ReadTarget32 thread " << t << " line " << i;
            });
    for (auto& writer : writers)
        writer.join();
    auto lines = LinesOf(path);
    // 4 threads writing 200 lines each must give exactly 800 lines, none lost or merged.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // next[t] is the index expected for thread t's next line.
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines)
    {
        auto parsed = Parse(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(parsed->name, "DEBUG2 ");
        EXPECT_EQ(parsed->tabs, 2u);
        int thread = -1, index = -1;
        ASSERT_EQ(std::sscanf(parsed->text.c_str(), "ReadTarget32 thread %d line %d", &thread, &index), 2)
            << line;
        // The range is checked before next is indexed with the thread number read from the line.
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        // Each thread's lines arrive whole and in its own order.
        EXPECT_EQ(index, next[thread]++) << line;
    }
}

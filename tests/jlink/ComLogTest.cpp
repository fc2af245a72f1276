// The communication log: fragments assembled into lines with their arrival time, the roll-over
// into numbered files, and the log the library writes through the driver while a session runs.
#include "JLinkFixture.h"

#include "jlink/JLinkComLog.h"
#include "jlink/JLinkTexts.h"
#include "runtime/ResString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace
{

// Tests install ManualClock with WinSetTickSource so they set the log's timestamps by hand; the
// value is atomic so other threads may read it without a data race.
std::atomic<uint64_t> g_manualNow{0};
uint64_t ManualClock()
{
    return g_manualNow.load();
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Lines come back without their newlines, so one line in the file is one element.
std::vector<std::string> FileLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

class JLinkComLogFile : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        // A folder of this run's own: runs of the program at the same time (two builds' test
        // runs, one case run alone beside the whole program) must not share or remove the files.
        std::string pattern = ::testing::TempDir() + "jlink_comlog_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer itself, which is why the non-const string's
        // data is passed; null means no folder was made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
        directory = pattern;
        path = directory + "/jl.log";
    }
    void TearDown() override
    {
        JLinkTest::TearDown();
        // The error_code overload keeps TearDown from throwing when the folder is already gone.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string directory;
    std::string path;
};

TEST_F(JLinkComLogFile, FragmentsOfALineArePrefixedWithTheTimeTheLineTook)
{
    WinSetTickSource(ManualClock);
    // Tick values: the line begins at 5000 and ends at 5003, giving the prefix (0003). "Halt"
    // arrives whole, so it gets (0000); Close adds an empty line and "Closed".
    g_manualNow = 5000;
    JLinkComLog log;
    ASSERT_TRUE(log.Open(path));
    log.Write("ReadMem(0x20000000)");
    g_manualNow = 5003;
    log.Write(" -- 4\n");
    g_manualNow = 6000;
    log.Write("Halt\n");
    log.Close();
    EXPECT_EQ(FileText(path), "(0003) ReadMem(0x20000000) -- 4\n(0000) Halt\n(0000) \n(0000) Closed\n");
    EXPECT_FALSE(log.IsOpen());
}

TEST_F(JLinkComLogFile, TheClockCountsOverTheWrapOfItsThirtyOneBits)
{
    WinSetTickSource(ManualClock);
    // From 0x7FFFFFFE to 0x80000003 is 5 ticks across bit 31, and the expected prefix is (0005).
    g_manualNow = 0x7FFFFFFE;
    JLinkComLog log;
    ASSERT_TRUE(log.Open(path));
    log.Write("first half");
    g_manualNow = 0x80000003;
    log.Write(", second half\n");
    log.Close();
    EXPECT_EQ(FileLines(path).at(0), "(0005) first half, second half");
}

TEST_F(JLinkComLogFile, ALongLineIsWrittenOutAsItGrows)
{
    WinSetTickSource(ManualClock);
    JLinkComLog log;
    ASSERT_TRUE(log.Open(path));
    const std::string piece(300, 'x');
    for (int index = 0; index < 4; ++index)
        log.Write(piece);
    log.Write("end\n");
    log.Close();
    // The 1203 characters written in five pieces still come out as one line with one prefix.
    EXPECT_EQ(FileLines(path).at(0), "(0000) " + std::string(1200, 'x') + "end");
}

TEST_F(JLinkComLogFile, ItRollsOverIntoNumberedFiles)
{
    WinSetTickSource(ManualClock);
    JLinkComLog log(100);
    ASSERT_TRUE(log.Open(path));
    const std::string line(59, 'a');
    log.Write(line + "\n"); // 60 bytes
    log.Write(line + "\n"); // 120: over the limit, continues in jl.log_1
    EXPECT_EQ(log.CurrentPath(), path + "_1");
    log.Write(line + "\n");
    log.Write(line + "\n"); // and in jl.log_2
    EXPECT_EQ(log.CurrentPath(), path + "_2");
    log.Close();
    // The expectations show where each line lands. jl.log keeps the first line and then the
    // LogContinued note, and jl.log_1 holds the second and third lines and then the note. jl.log_2
    // ends with Closed.
    const std::string note = LoadStr(JLinkText::LogContinued);
    EXPECT_EQ(FileText(path), "(0000) " + line + "\n" + note);
    EXPECT_EQ(FileText(path + "_1"), "(0000) " + line + "\n" + "(0000) " + line + "\n" + note);
    EXPECT_EQ(FileLines(path + "_2").back(), "(0000) Closed");
}

TEST_F(JLinkComLogFile, AFailedRollOverEndsTheLog)
{
    JLinkComLog log(10);
    ASSERT_TRUE(log.Open(path));
    // Nothing can be created where the next file would go.
    std::filesystem::create_directory(path + "_1");
    // 14 bytes pass the 10-byte limit, the rollover cannot create jl.log_1, and the log closes.
    // Only the note stays in jl.log, and the later write and Close change nothing.
    log.Write("0123456789abc\n");
    EXPECT_FALSE(log.IsOpen());
    log.Write("lost\n");
    log.Close();
    EXPECT_EQ(FileText(path), LoadStr(JLinkText::LogContinued));
}

TEST_F(JLinkComLogFile, AnEmptyPathOpensNothingAndASecondOpenNotesTheRestart)
{
    JLinkComLog log;
    EXPECT_FALSE(log.Open(""));
    EXPECT_FALSE(log.IsOpen());
    log.Close();
    ASSERT_TRUE(log.Open(path));
    // Open on a log that is already open returns false but writes the restart line.
    EXPECT_FALSE(log.Open(path));
    log.Close();
    // The prefix is the time the line took, which a loaded machine may stretch.
    const std::string line = FileLines(path).at(0);
    // 33 characters means a four-digit prefix; the comparison skips those digits.
    ASSERT_EQ(line.size(), 33u) << line;
    EXPECT_EQ(line.substr(0, 1) + line.substr(5), "() **** Logging restarted ???") << line;
}

TEST_F(JLinkComLogFile, TheDriverLogsTheLibrarysTrafficForTheSession)
{
    StartBoard();
    // --drv_communication_log names the file the driver's session writes to.
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_communication_log", path.c_str()});
    ParseDriverOptions({});
    Connect();
    uint8_t bytes[4] = {};
    const DkLocation location = At(7, 0x20000000);
    ASSERT_EQ(driver.ReadMemory(&location, 4, bytes, nullptr), 0);
    // The library's thread hands its lines over in its own time.
    JLinkSim_FlushOutput();
    ASSERT_EQ(driver.Disconnect(), 0);
    const std::vector<std::string> lines = FileLines(path);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(\(\d{4,}\) Logging started @ \d{4}-\d\d-\d\d \d\d:\d\d)")))
        << lines[0];
    // The library's own lines come from its thread: the driver's lines stand among them.
    const std::string all = FileText(path);
    EXPECT_NE(all.find("DLL Compiled: Jan  1 2024 12:00:00\n"), std::string::npos);
    EXPECT_NE(all.find("JLINKARM_Open() -- ok\n"), std::string::npos);
    EXPECT_NE(all.find("JLINKARM_ReadMemU32(0x20000000, 0x1) -- 1\n"), std::string::npos);
    EXPECT_THAT(lines.back(), ::testing::MatchesRegex("\\([0-9]{4}\\) Closed"));
    // The driver also shows the user a message naming the log file.
    EXPECT_NE(ShownMessages::Instance().All().find((ResFormat(JLinkText::CommunicationLogFile) % path).Str()),
              std::string::npos);
}

TEST_F(JLinkComLogFile, TheSessionsLogRollsOverAfterItsLimit)
{
    StartBoard();
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_communication_log", path.c_str()});
    ParseDriverOptions({});
    Connect();
    const std::string chunk = std::string(1 << 20, 'c') + "\n";
    // One-MiB lines, one more than fit in kRollOverBytes, push the session past the limit once.
    // The first file must then hold at least the limit less one line, and jl.log_1 must end with
    // Closed.
    const uint64_t chunks = JLinkComLog::kRollOverBytes / chunk.size() + 1;
    for (uint64_t index = 0; index < chunks; ++index)
    {
        JLinkSim_ReportComLog(chunk);
        JLinkSim_FlushOutput();
    }
    ASSERT_EQ(driver.Disconnect(), 0);
    EXPECT_TRUE(std::filesystem::exists(path + "_1"));
    EXPECT_GE(std::filesystem::file_size(path), JLinkComLog::kRollOverBytes - chunk.size());
    EXPECT_THAT(FileLines(path + "_1").back(), ::testing::MatchesRegex("\\([0-9]{4}\\) Closed"));
}

TEST_F(JLinkComLogFile, TheLibrarysThreadAndTheDriverWriteWholeLines)
{
    StartBoard();
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_communication_log", path.c_str()});
    ParseDriverOptions({});
    Connect();
    // The connect's own traffic is in before the two writers start.
    JLinkSim_FlushOutput();
    // 2000 lines from each of two threads at once. A line split by the other writer fails the
    // full-line regex, so any interleaving inside a line lowers a count below kLines.
    constexpr int kLines = 2000;
    std::thread library(
        []
        {
            for (int index = 0; index < kLines; ++index)
                JLinkSim_ReportComLog("library line " + std::to_string(index) + "\n");
        });
    for (int index = 0; index < kLines; ++index)
        TheJLinkComLog().Write("driver line " + std::to_string(index) + "\n");
    library.join();
    JLinkSim_FlushOutput();
    ASSERT_EQ(driver.Disconnect(), 0);
    int driverLines = 0;
    int libraryLines = 0;
    const std::regex driverLine(R"(\(\d{4,}\) driver line \d+)");
    const std::regex libraryLine(R"(\(\d{4,}\) library line \d+)");
    for (const std::string& line : FileLines(path))
    {
        driverLines += std::regex_match(line, driverLine);
        libraryLines += std::regex_match(line, libraryLine);
    }
    EXPECT_EQ(driverLines, kLines);
    EXPECT_EQ(libraryLines, kLines);
}

} // namespace

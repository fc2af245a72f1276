// The power keeper's files: the saved power log and power sample files, the live file with its
// markers, and what happens when a file cannot be written.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"
#include "PowerTestSupport.h"

#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxPersistentStorage.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace
{

using namespace PowerTest;
namespace fs = std::filesystem;

std::string PfRead(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A folder of the test's own, removed with everything in it.
class PfFolder
{
public:
    PfFolder()
    {
        path_ = fs::temp_directory_path() /
                ("zel_power_files_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~PfFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& Path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// A clock of nanoseconds for the cases that need time texts.
class PfNanosecondClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "Power test clock"; }
};

void PfUseNanosecondClock()
{
    static PfNanosecondClock clock;
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e9);
}

constexpr uint8_t kRead = DbuPowerSample::kValueRead;
constexpr uint8_t kPc = DbuPowerSample::kPcKnown;
constexpr uint8_t kNoPc = DbuPowerSample::kPcUnknown;
constexpr uint8_t kMarker = DbuPowerSample::kHighSpeed;

class PowerFiles : public PowerPipeline
{
protected:
    void SetUp() override
    {
        PowerPipeline::SetUp();
        target.channels[1] = Channel(2, L"I1", 1);
    }
    // Saves through the window's command as an automated test run does.
    std::string Save(bool expectWritten = true)
    {
        const fs::path path = folder / "PowerLog.log";
        UxIndexedArgVarExpander::Set("Host", "POWER_LOG_SAVE_NAME", path.string());
        Keeper().SaveToFile();
        EXPECT_EQ(fs::exists(path), expectWritten);
        return PfRead(path);
    }
    std::string ClockLine() { return Dbu::Trace::TimepieceRegistry::Instance().TimepieceName(0) + "\n"; }

    PfFolder folder;
};

// Every kind of row of a saved power log, and the header's channel cells, before and after a
// channel is removed.
TEST_F(PowerFiles, TheSavedPowerLogHoldsTheClockTheTitlesAndARowPerEntry)
{
    ZEL_IN_OWN_PROCESS();
    MakeRecording();
    Keeper().SetShowTime(false);
    Push({Sample(100, {{1, kRead | kPc, 1500}}, 0x8000123), Read(200, 2500), Overflow(300),
          Sample(400, {{0, kRead | kMarker, 7}, {1, kRead, 3000}}), Sample(500, {{0, kNoPc, 9}})});

    const std::string titles = "Cycles\tStatus\tPC\tI0 [mA]\tI1 [mA]\t\n";
    EXPECT_EQ(Save(), ClockLine() + titles +
                          // only channel 1: one tab for channel 0, its value, six tabs for 2 to 7
                          "100\tX\t0x8000123\t\t1.5\t\t\t\t\t\t\t\n"
                          "200\tX\t(not available)\t2.5\t\t\t\t\t\t\t\t\n"
                          "300\tOverflow\n"
                          "400\t \t----\t0.007\t3\t\t\t\t\t\t\t\n"
                          // a sample whose channel was not read: no value, still a row
                          "500\tX\t(not available)\t\t\t\t\t\t\t\t\t\n");

    // Channel 1 removed: entries holding only its values leave the file, entries holding others
    // too keep an empty cell; its title cell stays with an empty name and its last unit.
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(1, setup));
    setup.enabled = false;
    ASSERT_TRUE(probe->SetChannelSetup(1, setup));
    EXPECT_EQ(Save(), ClockLine() + "Cycles\tStatus\tPC\tI0 [mA]\t [mA]\t\n" +
                          "200\tX\t(not available)\t2.5\t\t\t\t\t\t\t\t\n"
                          "300\tOverflow\n"
                          "400\t \t----\t0.007\t\t\t\t\t\t\t\t\n"
                          "500\tX\t(not available)\t\t\t\t\t\t\t\t\t\n");

    // Cleared, the log keeps its clock: the clock line and the titles alone.
    Manager().Clear();
    EXPECT_EQ(Save(), ClockLine() + "Cycles\tStatus\tPC\tI0 [mA]\t [mA]\t\n");
}

// The power sample file's time cell is in microseconds below 5 ms, in milliseconds from there.
TEST_F(PowerFiles, ThePowerSampleFileWritesTimesInMicrosecondsBelowFiveMilliseconds)
{
    ZEL_IN_OWN_PROCESS();
    PfUseNanosecondClock();
    target.channels[1].reset();
    Make(true);
    EXPECT_EQ(Keeper().GetHeader(false), "Time\tOverflow\tI0 [mA]\t\n") << "an empty log: the titles alone";
    EXPECT_EQ(Keeper().GetHeader(true), "Time [us] \tI0\t\n");
    struct Case
    {
        uint64_t nanoseconds;
        bool overflow;
        std::string row;
    };
    const Case cases[] = {
        {4900000, false, "4900 us\t\t1.5\t\t\t\t\t\t\t\t\n"},
        {5000000, false, "5.0 ms\t\t1.5\t\t\t\t\t\t\t\t\n"},
        {12345678, true, "12.3 ms\tOverflow\n"},
        {0, false, "0 us\t\t1.5\t\t\t\t\t\t\t\t\n"},
    };
    for (const Case& c : cases)
    {
        DbuPowerEntry entry;
        entry.time = Timestamp::OfCount(0, c.nanoseconds);
        entry.overflow = c.overflow;
        entry.valueMask = c.overflow ? 0 : 1;
        entry.value[0] = 1500;
        EXPECT_EQ(Keeper().FormatEntry(entry, 4), c.row) << c.nanoseconds;
    }
}

// The live file: the header and marker of a chosen file, rows of raw values as the samples come
// (the pc in full before any save), the markers of switching and of a reset, and a clear while
// off.
TEST_F(PowerFiles, TheLiveFileGetsEverySampleAsItArrivesWithItsMarkers)
{
    ZEL_IN_OWN_PROCESS();
    ::setenv("TEST_CORE_DIR", folder.Path().c_str(), 1);
    fs::create_directories(folder / "ide/Test");
    const fs::path live = folder / "ide/Test/powerlog_temp_live_log.log";
    MakeRecording();
    Keeper().ChooseLiveFile();
    EXPECT_EQ(Keeper().LiveFileName(), "powerlog_temp_live_log.log");
    EXPECT_FALSE(Keeper().IsLiveEnabled()) << "choosing a file does not switch live logging";
    const std::string emptyHeader = "\nCycles\tStatus\tPC\tI0\tI1\t\n";
    EXPECT_EQ(PfRead(live), emptyHeader + "--- live log file chosen ---\n")
        << "no clock is known before the first sample: its line stays empty";

    Keeper().SetLiveEnabled(true);
    PushToKeeper({Sample(100, {{1, kRead | kPc, 1500}}, 0x12345678), Sample(150, {}), Overflow(175),
                  Sample(200, {{0, kRead | kMarker, 7}, {1, kRead | kPc, 8}}, 0x20),
                  Sample(250, {{0, kRead | kNoPc, 5}, {1, kRead | kPc, 6}}, 0x20)});
    Manager().Notify(2);
    Keeper().SetLiveEnabled(false);
    const std::string rows = "100\tX\t0x12345678\t\t1500\t\t\t\t\t\t\t\n"
                             // no channel: every condition holds
                             "150\tX\t(not available)\t\t\t\t\t\t\t\t\t\n"
                             "175\tOverflow\n"
                             // a channel that knows nothing of the pc: no pc
                             "200\t \t----\t7\t8\t\t\t\t\t\t\t\n"
                             // one channel without a pc, one with it: the pc
                             "250\tX\t0x20\t5\t6\t\t\t\t\t\t\t\n";
    EXPECT_EQ(PfRead(live), emptyHeader + "--- live log file chosen ---\n--- live logging on ---\n" + rows +
                                "--- log reset ---\n--- live logging off ---\n");

    Keeper().ClearLiveFile();
    EXPECT_EQ(PfRead(live), ClockLine() + "Cycles\tStatus\tPC\tI0\tI1\t\n--- live logging off ---\n");
    EXPECT_TRUE(ShownMessages::Instance().All().empty()) << ShownMessages::Instance().All();
}

// A live file that cannot be written switches live logging off, and its feature client with it,
// with the path in the message; the log's settings are as they were.
TEST_F(PowerFiles, AnUnwritableLiveFileSwitchesLiveLoggingOffAndSaysWhere)
{
    ZEL_IN_OWN_PROCESS();
    MakeRecording();
    const int usersBefore = Keeper().GetFeatureUseCount();
    const std::string path = (folder / "no such folder/live.log").string();
    Keeper().SetLiveFile(path);
    Keeper().SetLiveEnabled(true);
    EXPECT_FALSE(Keeper().IsLiveEnabled());
    EXPECT_EQ(Keeper().GetFeatureUseCount(), usersBefore) << "the live client holds the capture no longer";
    EXPECT_NE(ShownMessages::Instance().All().find("Cannot write the live power log file " + path),
              std::string::npos)
        << ShownMessages::Instance().All();
    // Samples after it reach the log, not a file.
    Push({Read(10, 1000)});
    EXPECT_EQ(StoredValues(), std::vector<uint32_t>{1000});

    ShownMessages::Instance().Clear();
    ::unsetenv("TEST_CORE_DIR");
    Keeper().ChooseLiveFile();
    EXPECT_NE(ShownMessages::Instance().All().find("Failed to find TEST_CORE_DIR environment variable"),
              std::string::npos);
    EXPECT_EQ(Keeper().LivePath(), path) << "the live file stays as it was";
}

// The save dialog no longer empties the chosen file, and a save that cannot be written leaves
// an earlier file as it was.
TEST_F(PowerFiles, ASaveNeverEmptiesTheChosenFileBeforeItIsWrittenWhole)
{
    ZEL_IN_OWN_PROCESS();
    MakeRecording();
    Keeper().SetShowTime(false);
    Push({Read(10, 1000)});
    const fs::path chosen = folder / "chosen.log";
    std::ofstream(chosen) << "an earlier log\n";
    UxPersistentStorage::GetStorage("Debug")->Store("VeskOpal", "FileSaveDialog:Path", chosen.string());
    std::string path;
    bool cancelled = true;
    EXPECT_TRUE(Keeper().AskFileName(false, path, cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(path, chosen.string());
    EXPECT_EQ(PfRead(chosen), "an earlier log\n") << "asking for the name must not touch the file";

    const fs::path unwritable = folder / "no such folder/PowerLog.log";
    EXPECT_FALSE(Keeper().WritePowerFile(unwritable.string()));
    EXPECT_NE(
        ShownMessages::Instance().All().find("Cannot open the file " + unwritable.string() + " for writing."),
        std::string::npos);

    EXPECT_TRUE(Keeper().SaveWithDialog());
    EXPECT_EQ(PfRead(chosen),
              ClockLine() +
                  "Cycles\tStatus\tPC\tI0 [mA]\tI1 [mA]\t\n10\tX\t(not available)\t1\t\t\t\t\t\t\t\t\n");
}

// A manager whose formatting checks, on another thread, that the keeper can be locked meanwhile:
// the updater is never held up by a save's writing.
class PfLockProbingManager final : public DbuPowerManager
{
public:
    explicit PfLockProbingManager(DbuPowerProbeManager& probe) : DbuPowerManager(false, probe) {}
    std::string FormatChannelValue(uint32_t channel, uint32_t raw) const override
    {
        if (!probed.exchange(true))
        {
            pending = std::async(std::launch::async,
                                 [this]
                                 {
                                     DbuLogKeeperLock lock(*Keeper());
                                     return true;
                                 });
            // Ready at once unless the save holds the lock while it formats (the future is kept,
            // so that a held lock fails the case instead of hanging it).
            lockFree = pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        }
        return DbuPowerManager::FormatChannelValue(channel, raw);
    }
    mutable std::atomic<bool> probed{false};
    mutable std::atomic<bool> lockFree{false};
    mutable std::future<bool> pending;
};

TEST_F(PowerFiles, SavingFormatsTheRowsOutsideTheKeeperLock)
{
    ZEL_IN_OWN_PROCESS();
    PfLockProbingManager* manager = nullptr;
    Make(false,
         [&manager](DbuPowerProbeManager& owner)
         {
             auto made = std::make_unique<PfLockProbingManager>(owner);
             manager = made.get();
             return made;
         });
    Keeper().SetLogEnabled(true);
    Push({Read(10, 1000), Read(20, 2000)});
    Save();
    EXPECT_TRUE(manager->probed.load());
    EXPECT_TRUE(manager->lockFree.load());
}

} // namespace

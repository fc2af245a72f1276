// The event log whole: its manager's channels and their formats, the keeper's conversion into
// entries, summary and stripe content, the time ranges the timeline reads, and the two files.
#include "LogTestKeeper.h"

#include "logs/DbuEventLogManager.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace
{

using Dbu::Trace::Timestamp;

// Flags of a record: bit 0 exact time, bit 1 PC, bits 2-3 width code, bit 7 overflow.
constexpr uint8_t kExact = 0x01;
constexpr uint8_t kPc = 0x02;
// kByte is zero, so a record with neither width bit set reads as one byte.
constexpr uint8_t kByte = 0x00;
constexpr uint8_t kHalf = 0x04;
constexpr uint8_t kWord = 0x08;
constexpr uint8_t kOverflow = 0x80;

// A started manager of core 0 whose keeper records, with its updater's batches counted.
class EventLog : public testing::Test
{
protected:
    void SetUp() override
    {
        // The drain hook is set before Start, and the log is switched on after it, so each test's
        // pushes are recorded.
        manager_ = std::make_unique<DbuEventLogManager>(0);
        manager_->Keeper()->SetDrainHook(
            [this]
            {
                std::lock_guard lock(mutex_);
                ++drained_;
                changed_.notify_all();
            });
        manager_->Start();
        manager_->Keeper()->SetLogEnabled(true);
    }
    void TearDown() override
    {
        // The manager is destroyed before the UI queue is pumped and the shared latest counts are
        // reset, so the next test starts without this test's latest times.
        manager_.reset();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
    }

    // Pushes the records as one batch and waits until the updater has taken it.
    void Push(std::initializer_list<EventLogRecord> records)
    {
        auto batch = std::make_unique<EventLogRecord[]>(records.size());
        std::copy(records.begin(), records.end(), batch.get());
        // The target is read under the lock before the push. That way only the drain after this
        // batch satisfies the wait, not drains counted earlier.
        uint32_t target = 0;
        {
            std::lock_guard lock(mutex_);
            target = drained_ + 1;
        }
        Keeper().PushFragment(std::move(batch), static_cast<uint32_t>(records.size()));
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return drained_ >= target; });
    }

    DbuEventLogKeeper& Keeper() { return *manager_->Keeper(); }

    std::string SavedLog()
    {
        // Writes the log to a temporary file and returns its text; ReadFile then deletes the file.
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "EventLogTest.log";
        EXPECT_TRUE(Keeper().WriteEventLogFile(path.string()));
        return ReadFile(path);
    }
    std::string SavedSummary()
    {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "EventSummaryTest.log";
        // The summary writes its text through the callback into the stream that WriteSummaryFile
        // opens.
        EXPECT_TRUE(DbuLogSummary::WriteSummaryFile(path.string(), [this](std::ostream& stream)
                                                    { manager_->Summary().Write(stream); }));
        return ReadFile(path);
    }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        // Binary mode keeps the bytes exactly as written, so the text compares byte for byte.
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        std::filesystem::remove(path);
        return text.str();
    }

    std::unique_ptr<DbuEventLogManager> manager_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t drained_ = 0;
};

TEST_F(EventLog, AfterLoadingTheFourChannelsAreDefinedAsFourByteHex)
{
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        DataLogSymbol symbol;
        ASSERT_TRUE(manager_->GetSourceSymbol(channel, symbol));
        EXPECT_EQ(symbol.desc, "Ch" + std::to_string(channel));
        EXPECT_EQ(symbol.noOfBytes, 4u);
        EXPECT_TRUE(symbol.hex);
        EXPECT_EQ(symbol.factoryMax, 0xFFFFFFFF);
        std::wstring name;
        EXPECT_TRUE(manager_->GetChannelName(channel, name));
        EXPECT_EQ(name, L"Ch" + std::to_wstring(channel));
    }
    DataLogSymbol symbol;
    // Channel 4 has no symbol, yet channel 5, which is not in use, is still shown in hex by
    // default.
    EXPECT_FALSE(manager_->GetSourceSymbol(4, symbol));
    EXPECT_FALSE(manager_->IsSourceInUse(5));
    EXPECT_TRUE(manager_->IsHexDisplay(5));
    EXPECT_EQ(manager_->GetSourceText(3), "Ch3");
    // 74565 is 0x12345. Shown in two bytes it is 0x2345, which reads as 9029 once hex display is
    // off.
    EXPECT_EQ(manager_->GetValueText(0, 74565, 2), "0x2345");
    manager_->SetHexDisplay(0, false);
    EXPECT_EQ(manager_->GetValueText(0, 74565, 2), "9029");
    EXPECT_FALSE(manager_->IsHexDisplay(0));
}

// The example entry, an overflow and the file they make with the time shown in cycles.
TEST_F(EventLog, EntriesAndTheirRowsInEventLogLog)
{
    Push({{At(100), 0x1FF, 0x1A2B, kExact | kPc | kByte, 2}, {At(130), 0, 0, kOverflow, 0}});
    ASSERT_EQ(Keeper().GetEntryCount(), 2u);
    uint64_t base = 0;
    uint32_t head = 0;
    std::vector<uint32_t> words;
    ASSERT_TRUE(Keeper().ReadEntry(0, 3, base, head, words));
    // The first entry's position bits are zero, so its whole head is compared without masking.
    EXPECT_EQ(head, 0x8C03FC00u);
    ASSERT_TRUE(Keeper().ReadEntry(1, 3, base, head, words));
    EXPECT_EQ(head & ~kEventLogLayout.positionMask, 0x30000000u);
    EventLogEntry entry;
    ASSERT_TRUE(Keeper().GetEntry(0, entry));
    EXPECT_EQ(entry.value, 0xFFu);
    EXPECT_TRUE(entry.hasPc);

    Keeper().SetShowTime(false);
    // Time is shown in cycles: a line with the clock name, then the header row. The event row
    // shows the PC in lowercase hex and the value under Ch2 padded to the channel's four bytes.
    // The overflow row shows only its time and "Overflow".
    EXPECT_EQ(SavedLog(), Keeper().GetClockName() + "\nCycles\tStatus\tPC\tCh0\tCh1\tCh2\tCh3\t\n"
                                                    "100\t \t0x1a2b\t\t\t0x000000FF\t\t\n"
                                                    "130\tOverflow\n");

    const DbuStripeContent& content = *manager_->GetStripeContent();
    EXPECT_EQ(content.SampleCount(2), 1u);
    // The summary total is the overflow count, which is one.
    EXPECT_EQ(manager_->GetSummaryTotal(), 1u) << "the overflow count";
}

// A channel's width is learned from its records after a clear and only ever grows; a width
// code that names no width keeps its value whole rather than reading back as an overflow.
TEST_F(EventLog, ChannelWidthsGrowWithTheRecords)
{
    manager_->Clear();
    // After Clear a channel's learned width is 0 bytes.
    EXPECT_EQ(manager_->GetSourceSize(1), 0u);
    struct Step
    {
        uint8_t width;
        uint32_t expected;
    };
    // A byte gives 1, a half gives 2, a byte after a half keeps 2, and a word gives 4; the manager
    // and its summary agree at every step.
    for (const Step step : {Step{kByte, 1}, Step{kHalf, 2}, Step{kByte, 2}, Step{kWord, 4}})
    {
        Push({{At(10), 0x1234, 0, uint8_t(kExact | step.width), 1}});
        EXPECT_EQ(manager_->GetSourceSize(1), step.expected);
        EXPECT_EQ(manager_->Summary().GetSourceSize(1), step.expected);
    }
    // 0x0C sets both width bits, which is width code 3.
    Push({{At(20), 0xDEADBEEF, 0, kExact | 0x0C, 3}});
    EventLogEntry entry;
    ASSERT_TRUE(Keeper().GetEntryAt(Keeper().GetEntryCount() - 1, entry));
    EXPECT_FALSE(entry.overflow);
    EXPECT_EQ(entry.value, 0xDEADBEEFu);
    // Width code 3 reads back as code 2, the same code as kWord.
    EXPECT_EQ(entry.widthCode, 2u);
}

// A channel byte above 3 is its low bits' channel everywhere: no stripe source beyond the four.
TEST_F(EventLog, AChannelByteAboveThreeIsItsLowBitsChannel)
{
    // The channel byte 6 keeps its low two bits: 6 & 3 = 2.
    Push({{At(10), 7, 0, kExact, 6}});
    EventLogEntry entry;
    ASSERT_TRUE(Keeper().GetEntryAt(0, entry));
    EXPECT_EQ(entry.channel, 2u);
    EXPECT_EQ(manager_->GetStripeContent()->SampleCount(6), 0u);
    EXPECT_EQ(manager_->GetStripeContent()->SampleCount(2), 1u);
    EventChannelStatistics statistics;
    ASSERT_TRUE(manager_->Summary().GetChannelStatistics(2, statistics));
    EXPECT_EQ(statistics.count, 1u);
}

std::vector<uint64_t> Ticks(const std::vector<EventLogEntry>& entries)
{
    std::vector<uint64_t> ticks;
    for (const EventLogEntry& entry : entries)
        ticks.push_back(entry.time.Count());
    return ticks;
}

TEST_F(EventLog, CollectRangeReachesFromTheEventInForceToTheFirstAfter)
{
    // An overflow at tick 20 followed by a channel-0 event at the same tick: the event counts.
    Push({{At(10), 1, 0, kExact, 0},
          {At(20), 0, 0, kOverflow, 0},
          {At(20), 2, 0, kExact, 0},
          {At(30), 3, 0, kExact, 0},
          {At(40), 4, 0, kExact, 0},
          {At(25), 9, 0, kExact, 1}});
    struct Case
    {
        uint32_t channel;
        uint64_t from;
        uint64_t to;
        std::vector<uint64_t> ticks;
    };
    // Channel 0 holds events at 10, 20, 30 and 40. For 22..30 the result is 20 (in force at 22),
    // 30, and 40 (the first after). For 20..25 it is 10, 20 and 30, and for 0..5 only 10. The
    // overflow at 20 never appears. The reversed range 30..20 and the range past the last event
    // give nothing. Channel 1 holds only its record at 25, pushed after 40.
    const Case cases[] = {
        {0, 22, 30, {20, 30, 40}},     {0, 20, 25, {10, 20, 30}}, {0, 0, 5, {10}},   {0, 50, 60, {}},
        {0, 0, 100, {10, 20, 30, 40}}, {0, 30, 20, {}},           {1, 0, 100, {25}}, {3, 0, 100, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("channel " + std::to_string(c.channel) + " " + std::to_string(c.from) + ".." +
                     std::to_string(c.to));
        std::vector<EventLogEntry> entries;
        Keeper().CollectRange(c.channel, At(c.from), At(c.to), entries);
        EXPECT_EQ(Ticks(entries), c.ticks);
    }
    std::vector<EventLogEntry> entries;
    Keeper().CollectRange(0, At(20), At(20), entries);
    ASSERT_FALSE(entries.empty());
    // In the range 20..20, entry 1 is the event at tick 20 with value 2.
    EXPECT_EQ(entries[1].value, 2u) << "the event, not the overflow, at tick 20";
}

TEST_F(EventLog, TheSummaryCountsAndItsFile)
{
    // Channel 0's times 100, 130 and 200 give intervals of 30 and 70, averaging 50. The record at
    // 200 lacks the exact-time flag.
    Push({{At(100), 5, 0, kExact | kWord, 0},
          {At(130), 0xFFFFFFFF, 0, kExact | kWord, 0},
          {At(200), 1, 0, kWord, 0},
          {At(300), 9, 0, kExact | kWord, 1},
          {At(310), 0, 0, kOverflow, 0}});
    EventChannelStatistics statistics;
    ASSERT_TRUE(manager_->Summary().GetChannelStatistics(0, statistics));
    EXPECT_EQ(statistics.count, 3u);
    EXPECT_EQ(statistics.minInterval.Count(), 30u);
    EXPECT_EQ(statistics.maxInterval.Count(), 70u);
    EXPECT_EQ(DbuEventAverageInterval(statistics).Count(), 50u);
    EXPECT_EQ(statistics.minValue, 1u);
    EXPECT_EQ(statistics.maxValue, 0xFFFFFFFFu);
    EXPECT_FALSE(manager_->Summary().GetChannelStatistics(4, statistics));

    DbuLogValueStats stats;
    ASSERT_TRUE(manager_->Summary().GetEntry(0, stats));
    EXPECT_EQ(stats.maximum, 0xFFFFFFFF);
    EXPECT_EQ(stats.maximumTime.Count(), 130u);
    EXPECT_EQ(stats.minimum, 1);
    // The smallest value, 1, comes from the record at 200 that has no exact time.
    EXPECT_TRUE(stats.minimumFlag) << "set by a record without an exact time";
    ASSERT_TRUE(manager_->Summary().GetEntry(2, stats));
    EXPECT_FALSE(stats.valid);
    EXPECT_EQ(stats.maximumTime.Count(), 0u);

    // The average value is (5 + 0xFFFFFFFF + 1) / 3 = 0x100000005 / 3 = 0x55555557, so the sum
    // does not wrap at 32 bits. A channel with one event has no interval lines, and an empty
    // channel shows only its count.
    EXPECT_EQ(SavedSummary(), "Ch0\n"
                              "  Count: \t3\n"
                              "  Average value: \t0x55555557\n"
                              "  Smallest value: \t0x00000001\n"
                              "  Largest value: \t0xFFFFFFFF\n"
                              "  Average interval: \t50\n"
                              "  Shortest interval: \t30\n"
                              "  Longest interval: \t70\n"
                              "\n\n"
                              "Ch1\n"
                              "  Count: \t1\n"
                              "  Average value: \t0x00000009\n"
                              "  Smallest value: \t0x00000009\n"
                              "  Largest value: \t0x00000009\n"
                              "\n\n"
                              "Ch2\n"
                              "  Count: \t0\n"
                              "\n\n"
                              "Ch3\n"
                              "  Count: \t0\n"
                              "\n\n"
                              "\nEvents without an exact time stamp: 1\n\n"
                              "Overflows: 1\n");

    // The value range scales to round bounds of the values seen.
    DbuLogValueStats range;
    // Channel 1's only value, 9, scales to the bounds 0 and 16.
    ASSERT_TRUE(manager_->GetValueRange(1, range));
    EXPECT_EQ(range.minimum, 0);
    EXPECT_EQ(range.maximum, 16);
    EXPECT_FALSE(manager_->GetValueRange(2, range)) << "no statistics yet";
}

TEST_F(EventLog, SettingsKeepTheChannelsFormatsAndTheSortOrder)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    manager_->SetHexDisplay(2, false);
    manager_->Summary().SetSortOrder(1);
    // "Temp" is remembered as a source, though no channel's record named it.
    manager_->RememberSource(
        []
        {
            DataLogSymbol temp;
            temp.desc = "Temp";
            temp.noOfBytes = 2;
            return temp;
        }());
    manager_->StoreSettings();
    // Index after the sources just stored: a title and symbol written directly under it load as
    // one more remembered source, named like a channel.
    const std::string next = std::to_string(manager_->RememberedSources().size());
    storage.Store("EventLog", "Title_" + next, std::string("Ch7"));
    storage.Store("EventLog", "Symbol_" + next, std::string("0 4 1"));
    {
        DbuEventLogManager loaded(0);
        loaded.Start();
        EXPECT_FALSE(loaded.IsHexDisplay(2));
        EXPECT_TRUE(loaded.IsHexDisplay(1));
        EXPECT_EQ(loaded.Summary().GetSortOrder(), 1);
        bool temp = false;
        bool ch7 = false;
        for (const DataLogSymbol& symbol : loaded.RememberedSources())
        {
            temp = temp || symbol.desc == "Temp";
            ch7 = ch7 || symbol.desc == "Ch7";
        }
        EXPECT_FALSE(temp) << "not a channel's record";
        EXPECT_TRUE(ch7) << "named like a channel, though none uses it";
    }
    // Stored sort orders of 5 and -1 both load as order 0.
    for (const int32_t stored : {5, -1})
    {
        storage.Store("EventLog", "SumSortOrder", stored);
        DbuEventLogManager loaded(0);
        loaded.Start();
        EXPECT_EQ(loaded.Summary().GetSortOrder(), 0) << stored << " is no order the window offers";
    }
    UxPersistentStorage::Close("Debug");
}

// Records before the decoder had a time stamp, and a path that cannot be written: no entry is
// lost, nothing crashes, the failure is reported.
TEST_F(EventLog, BadInputLeavesTheLogWhole)
{
    // A record with a default Timestamp still becomes an entry, and the file is still written.
    Push({{Timestamp(), 1, 0, kByte, 0}, {At(10), 2, 0, kExact | kByte, 0}});
    EXPECT_EQ(Keeper().GetEntryCount(), 2u);
    EXPECT_FALSE(SavedLog().empty());
    // A path that cannot be written makes WriteEventLogFile return false, and no file is created.
    EXPECT_FALSE(Keeper().WriteEventLogFile("/nonexistent-folder/EventLog.log"));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/EventLog.log"));
}

// The log windows the event log offers are its own two.
TEST(EventLogWindows, AreTheEventLogsOwn)
{
    // The window names are exactly these two, in this order.
    EXPECT_EQ(
        std::vector<std::string>(std::begin(kDbuEventLogWindowNames), std::end(kDbuEventLogWindowNames)),
        (std::vector<std::string>{"DRIVER_EVENT_LOG", "DRIVER_EVENT_STAT"}));
}

} // namespace

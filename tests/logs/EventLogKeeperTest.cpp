// The event log's keeper and managers as far as the store carries them: records become entries
// with the channel, flags and small values in the head word; the log records only while its
// feature is on; its settings carry the core's suffix; the managers publish each core's log to
// the host and take the SWO decoder's batches.
#include "LogTestKeeper.h"

#include "logs/DbuEventLogKeeper.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuLogTimelineService.h"
#include "norfra/UxHostLogs.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

using Dbu::Trace::Timestamp;

using NoWindowsManager = TestLogManager;

// An event keeper of a core with its drain counted.
class EventKeeperFixture : public testing::Test
{
protected:
    // Pumps the UI queue after each test, so work a keeper queued for the UI during one test is
    // not left over for the next.
    void TearDown() override { UxPumpUiQueue(); }

    // Counts each drain of the keeper under the mutex and wakes WaitFor. The hook is set before
    // Attach gives the keeper its manager and the recording stripe feed.
    void Start(DbuEventLogKeeper& keeper)
    {
        keeper.SetDrainHook(
            [this]
            {
                std::lock_guard lock(mutex_);
                ++drained_;
                changed_.notify_all();
            });
        keeper.Attach(&manager_, &stripes_);
    }
    void WaitFor(uint32_t drained)
    {
        // The count only grows and is never reset, so callers pass running totals: 1 after the
        // first fragment, 2 after the second, and so on.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return drained_ >= drained; });
    }

    static std::unique_ptr<EventLogRecord[]> Batch(std::initializer_list<EventLogRecord> records)
    {
        // PushFragment takes an owned array, so the list is copied into a new array of exactly its
        // size.
        auto batch = std::make_unique<EventLogRecord[]>(records.size());
        std::copy(records.begin(), records.end(), batch.get());
        return batch;
    }

    NoWindowsManager manager_;
    // Collects the samples, overflow marks and point limit that the keeper feeds to its stripes.
    RecordingStripeFeed stripes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_; it is read by WaitFor and raised by the drain hook on the keeper's side.
    uint32_t drained_ = 0;
};

TEST_F(EventKeeperFixture, RecordsBecomeEntriesThatDecodeBack)
{
    struct Case
    {
        const char* name;
        EventLogRecord record;
        uint32_t head; // without the position bits
        std::vector<uint32_t> extra;
        uint32_t value;
    };
    // Each head holds the value's kept bytes from bit 10. For 0x1FF as one byte, 0xFF << 10 =
    // 0x3FC00, which is the low part of 0x8C03FC00. For 0x12345 as two bytes, 0x2345 sits at the
    // same place. A four-byte value goes whole into an extra word and leaves the head's low bits
    // zero, and a PC also follows as an extra word.
    const Case cases[] = {
        {"1-byte value with PC on channel 2", {At(100), 0x1FF, 0x1A2B, 0x03, 2}, 0x8C03FC00, {0x1A2B}, 0xFF},
        {"2-byte value", {At(110), 0x12345, 0, 0x05, 1}, 0x54000000 | (0x2345u << 10), {}, 0x2345},
        {"4-byte value without PC", {At(120), 0xCAFEF00D, 0, 0x08, 3}, 0xE0000000, {0xCAFEF00D}, 0xCAFEF00D},
        {"overflow", {At(130), 0, 0, 0x80, 0}, 0x30000000, {}, 0},
    };
    DbuEventLogKeeper keeper(0);
    Start(keeper);
    // The log has to be on before the push; the next test shows that a fragment pushed while it is
    // off leaves nothing.
    keeper.SetLogEnabled(true);
    ASSERT_TRUE(keeper.IsEnabled());
    auto batch = std::make_unique<EventLogRecord[]>(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        batch[i] = cases[i].record;
    // All four records go in one fragment, so a single drain covers them.
    keeper.PushFragment(std::move(batch), std::size(cases));
    WaitFor(1);

    ASSERT_EQ(keeper.GetEntryCount(), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        uint64_t base = 0;
        uint32_t head = 0;
        std::vector<uint32_t> words;
        // The first word read is skipped; the words after it must equal the case's extra words.
        ASSERT_TRUE(keeper.ReadEntry(i, 1 + c.extra.size(), base, head, words));
        // The position bits change with the entry's index, so they are masked off before the head
        // is compared.
        EXPECT_EQ(head & ~kEventLogLayout.positionMask, c.head);
        EXPECT_EQ(std::vector<uint32_t>(words.begin() + 1, words.end()), c.extra);
        EventLogEntry entry;
        ASSERT_TRUE(keeper.GetEntryAt(i, entry));
        EXPECT_EQ(entry.time.Count(), c.record.time.Count());
        // Flag bit 0x80 marks an overflow. Channel, PC and the time flag are checked only for the
        // other entries.
        EXPECT_EQ(entry.overflow, (c.record.flags & 0x80) != 0);
        EXPECT_EQ(entry.value, c.value);
        if (!entry.overflow)
        {
            EXPECT_EQ(entry.channel, c.record.channel);
            EXPECT_EQ(entry.hasPc, (c.record.flags & 2) != 0);
            // timeFlagClear is the inverse of flag bit 0, the exact-time bit.
            EXPECT_EQ(entry.timeFlagClear, (c.record.flags & 1) == 0);
            if (entry.hasPc)
            {
                EXPECT_EQ(entry.pc, c.record.pc);
            }
        }
    }
    EventLogEntry beyond;
    // Index 4 equals the entry count, which is one past the last entry.
    EXPECT_FALSE(keeper.GetEntryAt(4, beyond));
    // The three events become stripe samples, while the overflow at tick 130 becomes a mark.
    EXPECT_EQ(stripes_.samples.size(), 3u);
    EXPECT_EQ(stripes_.marks, (std::vector<uint64_t>{130}));
    EXPECT_EQ(stripes_.pointLimit.load(), DbuLogKeeper::kDefaultLogLimit);
    // The target clock domain's latest time follows the newest record, tick 130, even though that
    // record is an overflow.
    EXPECT_EQ(DbuLogManager::GetLatestTime(DbuLogManager::kTargetClockDomain).Count(), 130u);
}

TEST_F(EventKeeperFixture, AFragmentPushedWhileTheLogIsOffLeavesNothing)
{
    DbuEventLogKeeper keeper(0);
    Start(keeper);
    keeper.PushFragment(Batch({{At(5), 1, 0, 0, 0}, {At(6), 0, 0, 0x80, 0}}), 2);
    // The drain hook still fires for a fragment pushed while the log is off, even though nothing
    // is kept.
    WaitFor(1);
    EXPECT_EQ(keeper.GetEntryCount(), 0u);
    EXPECT_TRUE(stripes_.samples.empty());
    EXPECT_TRUE(stripes_.marks.empty());

    keeper.SetLogEnabled(true);
    // Turning the log on and then off leaves the keeper disabled. The graph alone then enables it
    // while IsLogEnabled stays false.
    keeper.SetLogEnabled(false);
    EXPECT_FALSE(keeper.IsEnabled());
    keeper.SetGraphEnabled(true);
    EXPECT_TRUE(keeper.IsEnabled()) << "the graph wants the log too";
    EXPECT_FALSE(keeper.IsLogEnabled());
}

// Settings of core 2 carry its suffix; loading switches the clients that were stored on.
TEST_F(EventKeeperFixture, SettingsOfACoreCarryItsSuffix)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    {
        DbuEventLogKeeper keeper(2);
        Start(keeper);
        keeper.SetLogEnabled(true);
        keeper.SetShowTime(false);
        // The keeper stores each key with its core number appended as a suffix.
        keeper.StoreSettings();
    }
    EXPECT_TRUE(storage.HasKey("EventLog", "LogEnabledCore2"));
    EXPECT_TRUE(storage.HasKey("EventLog", "GraphEnabledCore2"));
    EXPECT_TRUE(storage.HasKey("EventLog", "ShowTimeLogCore2"));
    // Core 2's settings never go under the key without a suffix.
    EXPECT_FALSE(storage.HasKey("EventLog", "LogEnabled"));
    {
        DbuEventLogKeeper keeper(2);
        Start(keeper);
        // A new keeper starts disabled until LoadSettings reads what the first one stored.
        EXPECT_FALSE(keeper.IsEnabled());
        keeper.LoadSettings();
        EXPECT_TRUE(keeper.IsLogEnabled());
        EXPECT_FALSE(keeper.IsGraphEnabled());
        EXPECT_TRUE(keeper.IsEnabled());
        EXPECT_FALSE(keeper.GetShowTime());
    }
    UxPersistentStorage::Close("Debug");
}

class RecordingTimeline final : public DbuLogTimelineService
{
public:
    void SendDataAvailableNotification(const std::string& pattern, uint64_t firstNs, uint64_t lastNs) override
    {
        // Each notification is kept as "pattern first last", guarded by the timeline's own mutex.
        std::lock_guard lock(mutex);
        sent.push_back(pattern + " " + std::to_string(firstNs) + " " + std::to_string(lastNs));
    }
    void SendCpuClockChangedNotification(uint64_t) override {}
    void SendChannelAvailableNotification(const std::string&, const std::wstring&) override {}
    void SendChannelRemovedNotification(const std::string&) override {}
    void SendEnablementChangedNotification(const std::string&, bool) override {}
    std::mutex mutex;
    std::vector<std::string> sent;
};

// The clock is not real time; the registry gives it a base frequency for core 0.
class CycleClock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "cycles"; }
};

// Behind a separate front end, each converted fragment of a log whose graph is on announces its
// time range; a clock without a frequency has no range to announce.
TEST_F(EventKeeperFixture, TheFrontEndHearsOfEachFragmentsTimeRange)
{
    RecordingTimeline timeline;
    CycleClock clock;
    const UxUsingMode mode = UxGetUsingMode();
    // Ranges are checked in the Eclipse using mode, and the earlier mode is restored at the end.
    UxSetUsingMode(UxUsingMode::Eclipse);
    DbuSetLogTimelineService(&timeline);
    auto& registry = Dbu::Trace::TimepieceRegistry::Instance();
    // At 1e6 Hz one tick is 1000 ns.
    registry.Register(0, &clock, 1e6);
    {
        DbuEventLogKeeper keeper(0);
        Start(keeper);
        EXPECT_EQ(keeper.GetTimelineService(), &timeline);
        keeper.SetLogEnabled(true);
        // The graph is still off, so this fragment is converted but announces nothing.
        keeper.PushFragment(Batch({{At(5), 1, 0, 0, 0}}), 1);
        WaitFor(1);
        keeper.SetGraphEnabled(true);
        // With the graph on, ticks 10 and 30 announce 10 × 1000 = 10000 through 30 × 1000 = 30000
        // ns.
        keeper.PushFragment(Batch({{At(10), 1, 0, 0, 0}, {At(30), 2, 0, 0, 1}}), 2);
        WaitFor(2);
        // A base frequency of zero leaves no range to announce for the next fragment.
        registry.SetBaseFrequency(0, 0);
        keeper.PushFragment(Batch({{At(40), 1, 0, 0, 0}}), 1);
        WaitFor(3);
        // Every fragment was still converted: 1 + 2 + 1 = 4 entries.
        EXPECT_EQ(keeper.GetEntryCount(), 4u);
    }
    // Only the second fragment's range reached the timeline.
    EXPECT_EQ(timeline.sent, (std::vector<std::string>{"eventLog.* 10000 30000"}));
    registry.Reset();
    DbuSetLogTimelineService(nullptr);
    UxSetUsingMode(mode);
}

// The managers publish each core's log to the host, take the SWO decoder's batches for it and
// let the host switch it; an empty batch or one for a core without a log is dropped.
TEST(EventLogManagers, PublishTheLogAndTakeTheDecodersBatches)
{
    DbuCreateEventLogManager(2);
    // Two cores give two host logs, "event" for core 0 and "eventCore1" for core 1. Each is listed
    // as name, state and entry count, separated by tabs.
    EXPECT_EQ(UxHostLogsText(), "event\toff\t0\neventCore1\toff\t0\n");
    EXPECT_EQ(UxSetHostLogRecording("event", true), 0);
    // A log name the managers do not publish returns -1.
    EXPECT_EQ(UxSetHostLogRecording("data", true), -1);
    auto batch = std::make_unique<EventLogRecord[]>(3);
    for (uint32_t i = 0; i < 3; ++i)
        batch[i] = {At(10 + i), i, 0, 0, 1};
    DbuEventLogPushFragment(std::move(batch), 3, 0);
    // A batch with count zero and a batch for core 9, which has no log, are both dropped.
    DbuEventLogPushFragment(std::make_unique<EventLogRecord[]>(1), 0, 0);
    DbuEventLogPushFragment(std::make_unique<EventLogRecord[]>(1), 1, 9);
    // Busy until the keepers have taken every batch that was accepted.
    while (DbuEventLogsBusy())
        std::this_thread::yield();
    EXPECT_EQ(UxHostLogsText(), "event\ton\t3\neventCore1\toff\t0\n");
    ASSERT_NE(DbuEventLogManagerForCore(0), nullptr);
    EXPECT_EQ(DbuEventLogManagerForCore(0)->Keeper()->GetEntryCount(), 3u);

    DbuShutdownEventLogManagers();
    // Shutting down removes every published host log.
    EXPECT_EQ(UxHostLogsText(), "");

    // No more managers than the table has cores.
    DbuCreateEventLogManager(12);
    EXPECT_NE(DbuEventLogManagerForCore(7), nullptr);
    // Twelve cores were asked for, but only cores 0 through 7 get a manager.
    EXPECT_EQ(DbuEventLogManagerForCore(8), nullptr);
    DbuShutdownEventLogManagers();
    EXPECT_EQ(DbuEventLogManagerForCore(0), nullptr);
    // With no managers left, the push finds no keeper and leaves nothing busy.
    DbuEventLogPushFragment(std::make_unique<EventLogRecord[]>(1), 1, 0);
    EXPECT_FALSE(DbuEventLogsBusy());
    UxPumpUiQueue();
}

} // namespace

// The keeper container: producers push fragments, the updater converts them while the log
// records and frees them while it does not, stopping frees what is queued, a clear during a stop
// cannot strand the join, and window updates reach the user-interface queue, never the updater.
// The updater's drain hook tells the tests when it is done with a fragment; nothing sleeps.
#include "LogTestKeeper.h"

#include "logs/DbuLogManager.h"
#include "norfra/UxUiQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace
{

using Dbu::Trace::Timestamp;

// Counts the fragments the updater is done with; a test waits for a number of them. The hook
// may also hold the updater inside a fragment until the test lets it go.
class DrainWatch
{
public:
    std::function<void()> Hook()
    {
        return [this]
        {
            std::unique_lock lock(mutex_);
            ++drained_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return drained_ <= holdAfter_ || released_; });
        };
    }
    void WaitFor(uint32_t drained)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return drained_ >= drained; });
    }
    // The updater stays in the hook once it is done with more than `fragments` fragments, until
    // Release.
    void HoldAfter(uint32_t fragments)
    {
        std::lock_guard lock(mutex_);
        holdAfter_ = fragments;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t drained_ = 0;
    uint32_t holdAfter_ = ~0u;
    bool released_ = false;
};

class RecordingManager final : public TestLogManager
{
public:
    void UpdateLogWindow(bool full) override
    {
        ++logUpdates;
        fullUpdates += full ? 1 : 0;
        onThread = std::this_thread::get_id();
    }
    void UpdateSummaryWindow(bool) override { ++summaryUpdates; }

    std::atomic<uint32_t> logUpdates{0};
    std::atomic<uint32_t> summaryUpdates{0};
    std::atomic<uint32_t> fullUpdates{0};
    std::thread::id onThread;
};

std::unique_ptr<TestLogRecord[]> Records(std::initializer_list<uint64_t> ticks)
{
    auto records = std::make_unique<TestLogRecord[]>(ticks.size());
    uint32_t i = 0;
    for (const uint64_t tick : ticks)
    {
        records[i].time = Timestamp::OfCount(0, tick);
        records[i].extra = i;
        records[i].hasExtra = true;
        ++i;
    }
    return records;
}

// Waits without sleeping until the keeper has no fragment left to convert or discard.
void SpinUntilSettled(const TestLogKeeper& keeper)
{
    while (keeper.PendingFragments() != 0)
        std::this_thread::yield();
}

TEST(LogKeeperUpdater, EnabledFragmentsBecomeEntriesInOrderAndDisabledOnesLeaveNothing)
{
    TestLogKeeper keeper;
    DrainWatch drains;
    keeper.SetDrainHook(drains.Hook());
    keeper.Attach(nullptr, nullptr);

    keeper.PushFragment(Records({1, 2, 3}), 3);
    drains.WaitFor(1);
    EXPECT_EQ(keeper.GetEntryCount(), 0u);
    EXPECT_EQ(keeper.converted.load(), 0u);
    EXPECT_EQ(keeper.GetClockIndex(), DbuLogKeeper::kNoClock) << "not even the clock is taken";

    keeper.Record(true);
    keeper.PushFragment(Records({10, 20}), 2);
    keeper.PushFragment(Records({30}), 1);
    drains.WaitFor(3);
    ASSERT_EQ(keeper.GetEntryCount(), 3u);
    Timestamp found;
    uint64_t sequence = 0;
    ASSERT_TRUE(keeper.FindPrevEntry(Timestamp::OfCount(0, 30), found, sequence));
    EXPECT_EQ(sequence, 1u);
    EXPECT_EQ(keeper.PendingFragments(), 0u);
}

// An enabled keeper whose updater is held inside its first fragment until the test lets it go.
class HeldUpdater : public testing::Test
{
protected:
    void SetUp() override
    {
        drains.HoldAfter(0);
        keeper.SetDrainHook(drains.Hook());
        keeper.Attach(nullptr, nullptr);
        keeper.Record(true);
        keeper.PushFragment(Records({1}), 1);
        drains.WaitFor(1);
    }

    // Stops the keeper on another thread; answers once the stop has taken what was queued.
    std::future<void> StopMeanwhile()
    {
        auto stopped = std::async(std::launch::async, [this] { keeper.StopUpdater(); });
        SpinUntilSettled(keeper);
        return stopped;
    }

    TestLogKeeper keeper;
    DrainWatch drains;
};

// Two fragments wait while the updater holds the first; the stop frees them unconverted, and
// the join waits for the one in hand.
TEST_F(HeldUpdater, StoppingFreesQueuedFragmentsWithoutConvertingThem)
{
    keeper.PushFragment(Records({2, 3}), 2);
    keeper.PushFragment(Records({4}), 1);
    EXPECT_EQ(keeper.PendingFragments(), 2u);
    std::future<void> stopped = StopMeanwhile();
    drains.Release();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(keeper.converted.load(), 1u);
    EXPECT_EQ(keeper.GetEntryCount(), 1u);

    keeper.PushFragment(Records({5}), 1);
    keeper.StopUpdater();
    EXPECT_EQ(keeper.converted.load(), 1u) << "a stopped keeper converts nothing";
}

// A clear flushes the queue. Coming while a stop waits for the updater, it must not take away
// what ends the updater.
TEST_F(HeldUpdater, AClearWhileTheUpdaterStopsDoesNotStrandTheJoin)
{
    keeper.PushFragment(Records({2}), 1);
    std::future<void> stopped = StopMeanwhile();
    keeper.Clear();
    keeper.PushFragment(Records({3}), 1);
    keeper.Clear();
    drains.Release();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the updater never learnt that it was to stop";
    EXPECT_EQ(keeper.GetEntryCount(), 0u);
    EXPECT_EQ(keeper.PendingFragments(), 0u);
}

// Fragments pushed before the updater runs are taken together; a clear while it holds the first
// drops the ones it took and has not converted, as it drops those still waiting, and those
// pushed after the clear are converted.
TEST(LogKeeperUpdater, AClearDropsTakenFragmentsNotYetConvertedAndKeepsLaterOnes)
{
    TestLogKeeper keeper;
    DrainWatch drains;
    drains.HoldAfter(0);
    keeper.SetDrainHook(drains.Hook());
    keeper.Record(true);
    keeper.PushFragment(Records({1}), 1);
    keeper.PushFragment(Records({2}), 1);
    keeper.PushFragment(Records({3}), 1);
    keeper.Attach(nullptr, nullptr);
    drains.WaitFor(1);
    EXPECT_EQ(keeper.converted.load(), 1u);
    keeper.Clear();
    keeper.PushFragment(Records({4}), 1);
    drains.Release();
    SpinUntilSettled(keeper);
    EXPECT_EQ(keeper.converted.load(), 2u) << "the first, then the one after the clear";
    ASSERT_EQ(keeper.GetEntryCount(), 1u);
    Timestamp found;
    uint64_t sequence = 0;
    EXPECT_TRUE(keeper.FindPrevEntry(Timestamp::OfCount(0, 4), found, sequence));
    EXPECT_EQ(found.Count(), 4u);
    keeper.StopUpdater();
}

TEST(LogKeeperUpdater, AFragmentOfNoRecordsEndsTheUpdater)
{
    TestLogKeeper keeper;
    DrainWatch drains;
    keeper.SetDrainHook(drains.Hook());
    keeper.Attach(nullptr, nullptr);
    keeper.Record(true);

    keeper.PushFragment(nullptr, 0);
    drains.WaitFor(1);
    keeper.PushFragment(Records({7}), 1);
    keeper.PushFragment(nullptr, 3); // claims records it does not carry: dropped at once
    EXPECT_EQ(keeper.PendingFragments(), 1u);
    keeper.StopUpdater();
    EXPECT_EQ(keeper.converted.load(), 0u);
    EXPECT_EQ(keeper.PendingFragments(), 0u);
}

// Updates are posted for the user-interface thread, never run on the updater; several fragments
// before a pump make one update. An update posted for a manager that is gone does nothing.
TEST(LogKeeperUpdater, WindowUpdatesAreRunByTheUserInterfaceQueue)
{
    UxPumpUiQueue();
    auto manager = std::make_unique<RecordingManager>();
    DbuLogManager::SetTimelineDirty(false);
    {
        TestLogKeeper keeper;
        DrainWatch drains;
        keeper.SetDrainHook(drains.Hook());
        keeper.Attach(manager.get(), nullptr);
        keeper.Record(true);
        for (uint64_t tick = 1; tick <= 3; ++tick)
            keeper.PushFragment(Records({tick}), 1);
        drains.WaitFor(3);
        EXPECT_EQ(manager->logUpdates.load(), 0u);
        EXPECT_EQ(UxPendingUiChores(), 1u);
        EXPECT_EQ(UxPumpUiQueue(), 1u);
        EXPECT_EQ(manager->logUpdates.load(), 1u);
        EXPECT_EQ(manager->summaryUpdates.load(), 1u);
        EXPECT_EQ(manager->fullUpdates.load(), 0u);
        EXPECT_EQ(manager->onThread, std::this_thread::get_id());
        EXPECT_TRUE(DbuLogManager::IsTimelineDirty());

        keeper.PushFragment(Records({4}), 1);
        drains.WaitFor(4);
        keeper.StopUpdater();
    }
    manager.reset();
    EXPECT_EQ(UxPumpUiQueue(), 1u) << "the update was queued, and does nothing now";
}

} // namespace

// The provider's worker: buffers in, fragments stored, windows frozen for a burst and told once
// it is over; clearing, shutting down, decoders that throw, and the extra trace's windows.
#include "TraceTestSupport.h"

#include "kernelapi/DkLocationRemapper.h"
#include "trace/AnonBuffers.h"

#include <algorithm>

namespace
{

using namespace TraceTest;

class ProviderWorkerTest : public TraceFixture
{
protected:
    std::unique_ptr<TestProvider> MakeProvider(int32_t windowIndex = 0)
    {
        auto provider = std::make_unique<TestProvider>();
        provider->ResetColumns();
        provider->SetShowSource(false);
        provider->SetWindowIndex(windowIndex);
        provider->SetEnabled(true);
        return provider;
    }
};

TEST_F(ProviderWorkerTest, ABurstFreezesTheWindowsAndEndsWithOneNotification)
{
    auto provider = MakeProvider();
    std::promise<void> open;
    auto first = Buffer({CodeRun(100, 0x1002, 2)});
    first->gate = open.get_future().share();
    std::future<void> taken = first->taken.get_future();
    provider->PushBuffer(std::move(first));
    ASSERT_EQ(taken.wait_for(kPatience), std::future_status::ready);
    // While the first buffer is being decoded the others arrive.
    provider->PushBuffer(Buffer({CodeRun(102, 0x1006, 3)}, 20));
    provider->PushBuffer(Buffer({CodeRun(105, 0x100C, 1), CodeRun(106, 0x100E, 1)}, 24));
    int32_t done = -1;
    int32_t arrived = -1;
    provider->GetBufferStatistics(&done, &arrived, nullptr);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(arrived, 16);
    open.set_value();
    ASSERT_TRUE(windows.WaitFor("function rows 0"));
    EXPECT_EQ(windows.Events(),
              (std::vector<std::string>{"freeze 0 on", "freeze function on", "freeze 0 off",
                                        "freeze function off", "rows 0 7", "function rows 0"}));
    uint64_t decoded = 0;
    provider->GetBufferStatistics(&done, &arrived, &decoded);
    EXPECT_EQ(decoded, 3u);
    EXPECT_EQ(done, 0); // idle again
    EXPECT_EQ(arrived, 0);
    EXPECT_EQ(provider->GetItemCount(), 7);
}

TEST_F(ProviderWorkerTest, TheExtraTraceLeavesTheFunctionTraceWindowAlone)
{
    auto provider = MakeProvider(1);
    provider->PushBuffer(Buffer({CodeRun(100, 0x1002, 2)}));
    ASSERT_TRUE(windows.WaitFor("rows 1 2"));
    provider->Clear();
    EXPECT_EQ(windows.Events(), (std::vector<std::string>{"freeze 1 on", "freeze 1 off", "rows 1 2",
                                                          "rows 1 0", "clear find 1"}));
}

TEST_F(ProviderWorkerTest, ADisabledProviderDecodesButKeepsNothing)
{
    auto provider = MakeProvider();
    provider->SetEnabled(false);
    TestProfilingLink profiling;
    provider->PushBuffer(Buffer({CodeRun(100, 0x1002, 4)}));
    ASSERT_TRUE(windows.WaitFor("rows 0 0"));
    EXPECT_EQ(provider->GetItemCount(), 0);
    uint64_t decoded = 0;
    provider->GetBufferStatistics(nullptr, nullptr, &decoded);
    EXPECT_EQ(decoded, 1u);
    // Profiling still sees the primary trace.
    EXPECT_TRUE(WaitUntil([&] { return profiling.dirtyMarks >= 1; }));
    std::lock_guard lock(profiling.mutex);
    EXPECT_EQ(profiling.primaryItems, 4u);
}

TEST_F(ProviderWorkerTest, ABufferTheDecoderCannotTakeIsLostAndTheNextIsNot)
{
    auto provider = MakeProvider();
    auto bad = Buffer({CodeRun(100, 0x1002, 4)});
    bad->poison = true;
    provider->PushBuffer(std::move(bad));
    provider->PushBuffer(Buffer({CodeRun(200, 0x1002, 2)}));
    ASSERT_TRUE(WaitForItems(*provider, 2));
    EXPECT_EQ(provider->Handler().BuffersFailed(), 1u);
    EXPECT_EQ(provider->Handler().BuffersDecoded(), 2u);
}

TEST_F(ProviderWorkerTest, ClearDeletesQueuedBuffersAndStoresWhatIsBeingDecoded)
{
    auto provider = MakeProvider();
    std::promise<void> open;
    auto first = Buffer({CodeRun(100, 0x1002, 2)});
    first->gate = open.get_future().share();
    provider->PushBuffer(std::move(first));
    provider->PushBuffer(Buffer({CodeRun(200, 0x1002, 5)}));
    ASSERT_TRUE(windows.WaitFor("freeze 0 on"));
    provider->Clear();
    open.set_value();
    ASSERT_TRUE(windows.WaitFor("rows 0 2"));
    EXPECT_EQ(provider->GetItemCount(), 2);
    EXPECT_EQ(provider->Handler().BuffersDecoded(), 1u);
}

// A host that waits for the trace before it shows a window sees the provider idle only once no
// buffer waits or is in hand and the windows were told the burst's rows; a buffer deleted
// unread by a clear does not keep it busy.
TEST_F(ProviderWorkerTest, IsIdleOnlyOnceEveryBufferIsDecodedOrDeletedAndItsRowsWereTold)
{
    auto provider = MakeProvider();
    EXPECT_TRUE(provider->IsIdle());
    std::promise<void> open;
    auto first = Buffer({CodeRun(100, 0x1002, 2)});
    first->gate = open.get_future().share();
    std::future<void> taken = first->taken.get_future();
    provider->PushBuffer(std::move(first));
    EXPECT_FALSE(provider->IsIdle());
    ASSERT_EQ(taken.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(provider->IsIdle());
    provider->PushBuffer(Buffer({CodeRun(200, 0x1002, 5)}));
    provider->Clear();
    EXPECT_FALSE(provider->IsIdle()) << "the first buffer is still being decoded";
    open.set_value();
    ASSERT_TRUE(WaitUntil([&] { return provider->IsIdle(); }));
    const std::vector<std::string> events = windows.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "rows 0 2"), events.end());
    EXPECT_EQ(provider->GetItemCount(), 2);
}

// The store keeps the trace of earlier runs beside a new run's: the changes name the items that
// arrived and the oldest that were dropped since the last answer, and only the first answer and
// the one after a clear take everything held as new.
TEST_F(ProviderWorkerTest, TheChangesNameWhatArrivedAndWhatWasDroppedSinceTheLastAnswer)
{
    auto provider = MakeProvider();
    provider->maxItems = 10;
    struct Answer
    {
        int32_t kind, added, removed;
        bool operator==(const Answer&) const = default;
    };
    const auto changes = [&]
    {
        Answer answer{-1, -1, -1};
        answer.kind = provider->GetChanges(&answer.added, &answer.removed);
        return answer;
    };
    const auto decode = [&](FragmentSpec spec, int32_t held)
    {
        provider->PushBuffer(Buffer({std::move(spec)}));
        return WaitUntil([&] { return provider->IsIdle() && provider->GetItemCount() == held; });
    };
    ASSERT_TRUE(decode(CodeRun(100, 0x1002, 4), 4));
    EXPECT_EQ(changes(), (Answer{kTraceChangesReset, 4, 0})) << "the first answer";
    EXPECT_EQ(changes(), (Answer{kTraceChangesIncremental, 0, 0}));
    ASSERT_TRUE(decode(CodeRun(200, 0x2002, 3), 7));
    EXPECT_EQ(changes(), (Answer{kTraceChangesIncremental, 3, 0})) << "a second run's trace";
    ASSERT_TRUE(decode(CodeRun(300, 0x3002, 6), 9));
    EXPECT_EQ(changes(), (Answer{kTraceChangesIncremental, 6, 4})) << "the oldest fragment dropped";
    provider->Clear();
    ASSERT_TRUE(decode(CodeRun(400, 0x4002, 2), 2));
    EXPECT_EQ(changes(), (Answer{kTraceChangesReset, 2, 0})) << "after a clear";
    EXPECT_EQ(changes(), (Answer{kTraceChangesIncremental, 0, 0}));
}

TEST_F(ProviderWorkerTest, ShutdownEndsTheWorkerAndBuffersPushedLaterGoWithTheProvider)
{
    auto provider = MakeProvider();
    provider->PushBuffer(Buffer({CodeRun(100, 0x1002, 2)}));
    ASSERT_TRUE(WaitForItems(*provider, 2));
    provider->Shutdown();
    EXPECT_TRUE(provider->IsShuttingDown());
    EXPECT_EQ(provider->GetItemCount(), 0);
    provider->PushBuffer(Buffer({CodeRun(200, 0x1002, 2)})); // never decoded; freed with the provider
    provider->Shutdown();                                    // a second shutdown does nothing
    EXPECT_EQ(provider->GetItemCount(), 0);
}

TEST_F(ProviderWorkerTest, TheQueueCountsTheBytesItHolds)
{
    AnonBuffers queue;
    queue.Push(Buffer({}, 10).release());
    queue.Push(nullptr);
    queue.Push(Buffer({}, 32).release());
    EXPECT_EQ(queue.QueuedBytes(), 42);
    DbuAnonymousTraceBuffer* buffer = nullptr;
    ASSERT_TRUE(queue.TryPop(buffer));
    delete buffer;
    EXPECT_EQ(queue.QueuedBytes(), 32);
    // What is left goes with the queue.
}

TEST_F(ProviderWorkerTest, TheDefaultIdleThresholdStillEndsABurst)
{
    auto provider = std::make_unique<TestProvider>(0, DbuTraceIdleThreshold{});
    provider->ResetColumns();
    provider->SetShowSource(false);
    provider->SetEnabled(true);
    provider->PushBuffer(Buffer({CodeRun(100, 0x1002, 3)}));
    ASSERT_TRUE(windows.WaitFor("rows 0 3"));
}

TEST_F(ProviderWorkerTest, BrowsingEndsWithTheKernelsViewsBackAtTheLiveContext)
{
    auto provider = MakeProvider();
    provider->SetBrowsing(true);
    provider->SetCurrentLocation({0, 0, 0x1234});
    DkLocation cursor{};
    provider->GetRemapper()->GetLocation(cursor);
    EXPECT_EQ(cursor.address, 0x1234u);
    const size_t before = sim.Recorder().CountOf(DkKop_Context_Op308);
    EXPECT_EQ(before, 1u); // the trace context's position changed
    provider->SetBrowsing(false);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Context_Op308), before + 1);
    provider->SetBrowsing(false);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Context_Op308), before + 1);
    EXPECT_FALSE(provider->IsBrowsing());
}

} // namespace

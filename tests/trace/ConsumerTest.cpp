// Consumers and distributors: PC samples fan out to every consumer, PC sequences become call
// records, and neither a slow, a stalled nor a throwing consumer stops the others or hangs a
// detach.
#include "TraceTestSupport.h"

#include "trace/PcSequenceToRawTransformer.h"
#include "trace/TraceDistributors.h"

#include <set>
#include <thread>

namespace
{

using namespace TraceTest;
using Dbu::Trace::PcSampleRecord;
using Dbu::Trace::PcSequence;
using Dbu::Trace::PublishPcSamples;
using Dbu::Trace::RawBatch;

// Records every batch it receives; can be held at a gate, made to throw, and detaches itself.
template <typename T> class RecordingConsumer : public Dbu::Trace::TraceConsumer<T>
{
public:
    explicit RecordingConsumer(std::string name) : Dbu::Trace::TraceConsumer<T>(std::move(name)) {}
    ~RecordingConsumer() override { this->Detach(); }

    bool Consume(T* batch) override
    {
        ++entered;
        if (held)
            gate.wait();
        {
            std::lock_guard lock(mutex);
            batches.push_back(batch);
            if constexpr (std::is_same_v<T, PcSequence>)
                for (const Dbu::Trace::TraceItem& item : *batch)
                    pcs.push_back(item.pc);
            else
                for (const Dbu::Trace::Raw& record : *batch)
                    records.push_back(record);
        }
        if (throws)
            throw std::runtime_error("consumer failed");
        return !this->StopRequested();
    }

    size_t Received()
    {
        std::lock_guard lock(mutex);
        return batches.size();
    }

    std::mutex mutex;
    std::vector<const void*> batches;
    std::vector<uint32_t> pcs;
    std::vector<Dbu::Trace::Raw> records;
    std::atomic<int32_t> entered{0}; // Consume calls begun
    bool held = false;
    std::shared_future<void> gate;
    bool throws = false;
};

using PcConsumer = RecordingConsumer<PcSequence>;
using RawConsumer = RecordingConsumer<RawBatch>;

void Publish(std::vector<uint32_t> pcs)
{
    auto samples = std::make_unique<PcSampleRecord[]>(pcs.size());
    for (size_t index = 0; index < pcs.size(); ++index)
        samples[index] = {Dbu::Trace::Timestamp::OfCount(0, 1000 + index).Word(), pcs[index], 0};
    PublishPcSamples(std::move(samples), static_cast<int32_t>(pcs.size()));
}

class ConsumerTest : public TraceFixture
{
protected:
    void TearDown() override
    {
        GetPcSequenceDistributor().SetStallLimit(
            Dbu::Trace::TraceDistributor<PcSequence>::kDefaultStallLimit);
        TraceFixture::TearDown();
    }

    TestProfilingLink profiling;
};

TEST_F(ConsumerTest, SamplesPublishedWithoutConsumersAreDroppedAtOnce)
{
    Publish({0x100, 0x102});
    Publish({});
    // The samples of both runs are freed (the leak check of the sanitizer build sees to it).
    EXPECT_FALSE(GetPcSequenceDistributor().HasConsumers());
    EXPECT_FALSE(GetPcSequenceDistributor().ThreadStarted());
    EXPECT_EQ(profiling.commits, 2);
}

TEST_F(ConsumerTest, APublishedBatchReachesEveryConsumerAsOneSharedBatch)
{
    auto& distributor = GetPcSequenceDistributor();
    PcConsumer first("first");
    PcConsumer second("second");
    first.Attach(distributor);
    EXPECT_TRUE(first.ThreadStarted());
    EXPECT_TRUE(distributor.ThreadStarted());
    second.Attach(distributor);
    for (uint32_t run = 0; run < 5; ++run)
        Publish({0x100 + run, 0x200 + run});
    ASSERT_TRUE(WaitUntil([&] { return first.Received() == 5 && second.Received() == 5; }));
    {
        std::lock_guard lockFirst(first.mutex);
        std::lock_guard lockSecond(second.mutex);
        EXPECT_EQ(first.batches, second.batches); // the same batches, not copies
        EXPECT_EQ(first.pcs, (std::vector<uint32_t>{0x100, 0x200, 0x101, 0x201, 0x102, 0x202, 0x103, 0x203,
                                                    0x104, 0x204}));
    }
    first.Detach();
    EXPECT_FALSE(first.ThreadStarted());
    EXPECT_TRUE(distributor.ThreadStarted());
    second.Detach();
    EXPECT_FALSE(distributor.ThreadStarted());
}

TEST_F(ConsumerTest, StoppingAConsumerEmptiesItsQueueAndLeavesItsThreadWaiting)
{
    PcConsumer consumer("held");
    std::promise<void> open;
    consumer.gate = open.get_future().share();
    consumer.held = true;
    consumer.Attach(GetPcSequenceDistributor());
    for (uint32_t run = 0; run < 4; ++run)
        Publish({run});
    ASSERT_TRUE(WaitUntil([&] { return consumer.entered == 1 && consumer.Queued() == 3; }));
    consumer.Stop();
    EXPECT_TRUE(consumer.StopRequested());
    EXPECT_EQ(consumer.Queued(), 0u);
    EXPECT_TRUE(consumer.ThreadStarted());
    open.set_value();
    consumer.Detach();
    EXPECT_EQ(consumer.Received(), 1u);
}

TEST_F(ConsumerTest, PcSequencesBecomeCallRecordsWhileTheTransformerIsOn)
{
    instructions.Set(0x1002, {3, 4, false, false, 0x2000});
    instructions.Set(0x2004, {6, 2, false, false, 0});
    RawConsumer calls("calls");
    calls.Attach(GetRawTraceDistributor());
    EnablePcSequenceToRaw(true);
    EnablePcSequenceToRaw(true);
    Publish({0x1000, 0x1002, 0x2000});
    Publish({0x2004, 0x1006});
    ASSERT_TRUE(WaitUntil([&] { return calls.Received() == 2; }));
    EnablePcSequenceToRaw(false); // one of two: still on
    Publish({0x1002, 0x2000});
    ASSERT_TRUE(WaitUntil([&] { return calls.Received() == 3; }));
    {
        std::lock_guard lock(calls.mutex);
        ASSERT_EQ(calls.records.size(), 4u);
        EXPECT_EQ(calls.records[0].kind, Dbu::Trace::kRawCall);
        EXPECT_EQ(calls.records[0].address, 0x2000u);
        EXPECT_EQ(calls.records[0].depth, 1);
        EXPECT_EQ(calls.records[0].item, 2u);
        EXPECT_EQ(calls.records[0].time.Count(), 1002u);
        EXPECT_EQ(calls.records[1].kind, Dbu::Trace::kRawReturn);
        EXPECT_EQ(calls.records[2].kind, Dbu::Trace::kRawPostReturn);
        EXPECT_EQ(calls.records[3].kind, Dbu::Trace::kRawCall);
    }
    EnablePcSequenceToRaw(false);
    EXPECT_FALSE(Dbu::Trace::GetPcSequenceToRawTransformer().ThreadStarted());
    EXPECT_FALSE(GetPcSequenceDistributor().HasConsumers());
    EnablePcSequenceToRaw(false); // an off without an on does nothing
    Publish({0x1002, 0x2000});
    calls.Detach();
    EXPECT_EQ(calls.Received(), 3u);
}

TEST_F(ConsumerTest, DetachingTheLastConsumerWhileItIsSlowDoesNotDeadlock)
{
    auto& distributor = GetPcSequenceDistributor();
    // However long the consumer takes, it is slow, not stalled: the distributor waits for it.
    distributor.SetStallLimit(std::chrono::minutes(10));
    // Each round detaches the last consumer while the distributor is busy pushing into its full
    // queue and more batches wait for the distributor; the detach must not join the
    // distributor's thread while that thread needs the distributor's lock for the next batch.
    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE(round);
        PcConsumer slow("slow");
        std::promise<void> open;
        slow.gate = open.get_future().share();
        slow.held = true;
        slow.Attach(distributor);
        const uint64_t dispatched = distributor.Dispatched();
        std::thread producer(
            [&]
            {
                for (uint32_t run = 0; run < 10; ++run)
                    Publish({run});
            });
        // One batch held in Consume, three queued, the distributor waiting to push the fifth.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return slow.entered == 1 && slow.Queued() == 3 && distributor.Dispatched() == dispatched + 4;
            }));
        auto detached = std::async(std::launch::async, [&] { slow.Detach(); });
        open.set_value(); // from now on merely slow
        const bool done = detached.wait_for(kPatience) == std::future_status::ready;
        EXPECT_TRUE(done);
        if (!done)
            std::abort(); // the threads are deadlocked: nothing can be cleaned up
        producer.join();
        EXPECT_FALSE(distributor.ThreadStarted());
    }
}

TEST_F(ConsumerTest, AConsumerThatThrowsDoesNotStopItselfOrTheOthers)
{
    auto& distributor = GetPcSequenceDistributor();
    PcConsumer failing("failing");
    failing.throws = true;
    PcConsumer healthy("healthy");
    failing.Attach(distributor);
    healthy.Attach(distributor);
    for (uint32_t run = 0; run < 3; ++run)
        Publish({run});
    ASSERT_TRUE(WaitUntil([&] { return healthy.Received() == 3 && failing.Failed() == 3; }));
    EXPECT_EQ(failing.Received(), 3u);
}

TEST_F(ConsumerTest, AStalledConsumerMissesBatchesWhileTheOthersKeepReceiving)
{
    auto& distributor = GetPcSequenceDistributor();
    distributor.SetStallLimit(std::chrono::milliseconds(20));
    PcConsumer stalled("stalled");
    std::promise<void> open;
    stalled.gate = open.get_future().share();
    stalled.held = true;
    PcConsumer healthy("healthy");
    stalled.Attach(distributor);
    healthy.Attach(distributor);
    std::thread producer(
        [&]
        {
            for (uint32_t run = 0; run < 12; ++run)
                Publish({run});
        });
    EXPECT_TRUE(WaitUntil([&] { return healthy.Received() == 12; }));
    producer.join();
    // At most one batch held in Consume and three queued get through; how many of the first
    // batches the held consumer took before it stalled is the scheduler's choice.
    EXPECT_GE(stalled.Missed(), 1u);
    open.set_value();
    // Once it has room again it receives the next batches; every batch was received or missed.
    ASSERT_TRUE(WaitUntil([&] { return stalled.Queued() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return stalled.Received() + stalled.Missed() == 12u; }));
    Publish({99});
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            std::lock_guard lock(stalled.mutex);
            return !stalled.pcs.empty() && stalled.pcs.back() == 99;
        }));
}

} // namespace

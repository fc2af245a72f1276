// What a profiling consumer tells of its pending work, on a clock the test moves.
#include "ProfilingTestSupport.h"

#include "profiling/CallsProfiler.h"
#include "profiling/DbuConsumerProgress.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/ProfilingFlatConsumers.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

namespace
{

std::atomic<uint64_t> fakeNow{1000};

uint64_t FakeTicks()
{
    return fakeNow;
}

class ConsumerProgressTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fakeNow = 1000;
        WinSetTickSource(&FakeTicks);
    }
    void TearDown() override { WinSetTickSource(nullptr); }
};

std::string Said(const DbuPendingData& answer)
{
    return std::string(answer.pending ? "pending " : "done ") + std::to_string(answer.done) + "/" +
           std::to_string(answer.total) + " of " + std::to_string(answer.batches);
}

// A new consumer is busy for the window; then while batches wait (counting those done since the
// backlog was first seen), while one is worked on, and for the window after the last one.
TEST_F(ConsumerProgressTest, AConsumerIsBusyWhileWorkWaitsOrWasJustDone)
{
    DbuConsumerProgress progress;
    fakeNow = 1999;
    EXPECT_EQ(Said(progress.Answer(1000, 5, 2)), "pending 0/0 of 2");
    fakeNow = 2000;
    EXPECT_EQ(Said(progress.Answer(1000, 0, 2)), "done 0/0 of 2");
    EXPECT_EQ(Said(progress.Answer(1000, 3, 2)), "pending 0/3 of 2");
    EXPECT_EQ(Said(progress.Answer(1000, 2, 3)), "pending 1/3 of 3");
    EXPECT_EQ(Said(progress.Answer(1000, 4, 4)), "pending 2/3 of 4") << "the first backlog's length";
    progress.BatchStarted();
    EXPECT_EQ(Said(progress.Answer(1000, 0, 6)), "pending 10/10 of 6");
    fakeNow = 5000;
    EXPECT_EQ(Said(progress.Answer(1000, 0, 6)), "pending 10/10 of 6") << "still working";
    progress.BatchFinished();
    fakeNow = 5999;
    EXPECT_EQ(Said(progress.Answer(1000, 0, 7)), "pending 10/10 of 7");
    fakeNow = 6000;
    EXPECT_EQ(Said(progress.Answer(1000, 0, 7)), "done 0/0 of 7");
    EXPECT_EQ(Said(progress.Answer(1000, 1, 7)), "pending 0/1 of 7") << "a new backlog counts anew";
}

// The calls profiler and the flat profiler's consumers answer from their own work.
TEST_F(ConsumerProgressTest, EachProfilingConsumerAnswersFromItsOwnWork)
{
    ProfilingTest::FakeSymbols symbols;
    DbuProfilingFunctionTable table(symbols);
    Dbu::Profiling::CallsProfiler calls(table);
    DbuFlatProfiler flat(symbols);
    fakeNow = 3000;
    EXPECT_EQ(Said(calls.HasPendingData(1000)), "done 0/0 of 0");
    EXPECT_EQ(Said(flat.FlatTraceConsumer().HasPendingData(1000)), "done 0/0 of 0");
    Dbu::Trace::RawBatch records;
    EXPECT_TRUE(calls.Consume(&records));
    Dbu::Trace::PcSequence items = ProfilingTest::Items({{0x100, 0}});
    EXPECT_TRUE(flat.FlatSamplingConsumer().Consume(&items));
    EXPECT_EQ(Said(calls.HasPendingData(1000)), "pending 10/10 of 0");
    EXPECT_EQ(Said(flat.FlatSamplingConsumer().HasPendingData(1000)), "pending 10/10 of 0");
    EXPECT_EQ(Said(flat.FlatTraceConsumer().HasPendingData(1000)), "done 0/0 of 0");
    fakeNow = 4000;
    EXPECT_EQ(Said(calls.HasPendingData(1000)), "done 0/0 of 0");
    EXPECT_EQ(flat.RingSize(), 1u);
}

} // namespace

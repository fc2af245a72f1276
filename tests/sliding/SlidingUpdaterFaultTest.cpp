// The call-stack log's sliding updater over a large source: a stretch of trace without calls
// ends the reload once it passes the window, and reloads racing over a trace that changes
// settle on its newest range.
#include "SlidingTestSupport.h"

#include "tracewindows/DbuCallStackLog.h"
#include "tracewindows/DbuCallStackUpdaters.h"

#include <thread>

namespace
{

using namespace SlidingTest;
using Dbu::Trace::Timestamp;

Timestamp Tick(uint64_t count)
{
    return Timestamp::OfCount(0, count);
}

// Addresses in RAM, where no instruction calls or returns, one tile as long as the trace (so
// no discontinuity either).
std::vector<uint32_t> CallFreeRun(size_t items)
{
    std::vector<uint32_t> run(items);
    for (size_t index = 0; index < items; ++index)
        run[index] = 0x20000000u + static_cast<uint32_t>(2 * (index % 4096));
    return run;
}

class SlidingUpdaterFaultTest : public SlidingFixture
{
protected:
    void TearDown() override
    {
        DbuCallStackLog::Shutdown();
        DestroyTraceProviderTable();
        SlidingFixture::TearDown();
    }
};

TEST_F(SlidingUpdaterFaultTest, AReloadOverTraceWithoutCallsStopsSoonAfterTheWindow)
{
    MemorySlidingSource source(CallFreeRun(200'000), 200'000);
    SlidingTraceUpdater updater(source);
    DbuCallStackLog& log = DbuCallStackLog::Instance();
    updater.Update(log, {Tick(50'000), Tick(51'000)});
    // Priming reads up to ten chunks of 1000 items before the window; the forward scan then
    // stops at the first chunk that begins after it, not 150000 items later at the end.
    EXPECT_GT(source.itemsRead, 1'000);
    EXPECT_LE(source.itemsRead, 25'000);
}

TEST_F(SlidingUpdaterFaultTest, ReloadsRacingOverAShrinkingTraceSettleOnItsNewestRange)
{
    for (int round = 0; round < 20; ++round)
    {
        MemorySlidingSource source(FirmwareTile(), 100'000);
        SlidingTraceUpdater updater(source);
        DbuCallStackLog& log = DbuCallStackLog::Instance();
        const DbuCallStackLog::TimeRange request{Tick(10'000), Tick(12'000)};
        std::thread first([&] { updater.Update(log, request); });
        std::thread second(
            [&]
            {
                source.ShrinkTo(90'000);
                updater.Update(log, request);
            });
        first.join();
        second.join();
        // The last reload saw the trace as it is now: asking again changes nothing.
        const int64_t read = source.itemsRead;
        updater.Update(log, request);
        EXPECT_EQ(source.itemsRead, read) << "round " << round;
        EXPECT_EQ(updater.GetTimeRange(log).second, Tick(90'000));
    }
}

} // namespace

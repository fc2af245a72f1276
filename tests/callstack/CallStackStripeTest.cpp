// The call-stack stripe's content: bars row by row, fillers, discontiguities and the deepest
// rows of a deep segment, from a log fed by hand.
#include "CallStackTestSupport.h"

#include "kernelapi/DkLocationOps.h"

#include <gmock/gmock.h>

#include <atomic>

namespace
{

using namespace CallStackTest;

struct BarSpec
{
    uint64_t start;
    int64_t end; // -1: open
    std::string name;
    bool realCall = true;
};

std::vector<BarSpec> Bars(const std::vector<CallStackBar>& bars)
{
    std::vector<BarSpec> out;
    for (const CallStackBar& bar : bars)
        out.push_back({bar.start.Count(), bar.end.IsValid() ? static_cast<int64_t>(bar.end.Count()) : -1,
                       bar.name ? *bar.name : "<null>", bar.realCall});
    return out;
}

MATCHER_P(BarsAre, expected, "")
{
    const std::vector<BarSpec> actual = Bars(arg);
    bool same = actual.size() == expected.size();
    for (size_t index = 0; same && index < actual.size(); ++index)
        same = actual[index].start == expected[index].start && actual[index].end == expected[index].end &&
               actual[index].name == expected[index].name &&
               actual[index].realCall == expected[index].realCall;
    if (!same)
        for (const BarSpec& bar : actual)
            *result_listener << "{" << bar.start << ", " << bar.end << ", \"" << bar.name << "\", "
                             << bar.realCall << "} ";
    return same;
}

class CallStackStripeTest : public CallStackFixture
{
protected:
    void SetUp() override
    {
        CallStackFixture::SetUp();
        log = &EnabledLog();
    }
    std::string Name(uint32_t address) { return "[" + LocationToText(DkLocation{0, 0, address}) + "]"; }
    CallStackStripeContent Stripe(uint64_t from, uint64_t to)
    {
        return log->ComputeStripeContent({Tick(from), Tick(to)});
    }

    DbuCallStackLog* log = nullptr;
};

constexpr uint32_t kA = 0x100;
constexpr uint32_t kB = 0x200;
constexpr uint32_t kC = 0x300;

TEST_F(CallStackStripeTest, AnEmptyLogGivesNoRowsAndTheRequestAsItsRange)
{
    const CallStackStripeContent content = Stripe(100, 200);
    EXPECT_TRUE(content.levels.empty());
    EXPECT_TRUE(content.discontiguities.empty());
    EXPECT_EQ(content.range, DbuCallStackLog::TimeRange(Tick(100), Tick(200)));
}

TEST_F(CallStackStripeTest, TwoCallsAtOneDepthHaveAFillerForTheTimeSpentInTheirCaller)
{
    log->AddTraceItems({Call(10, kA, 1), Return(20, 0), Call(30, kB, 1), Return(40, 0)});
    const CallStackStripeContent content = Stripe(0, 50);
    ASSERT_EQ(content.levels.size(), 1u);
    EXPECT_THAT(content.levels[0],
                BarsAre(std::vector<BarSpec>{{10, 20, Name(kA)}, {20, 30, "", false}, {30, 40, Name(kB)}}));
    EXPECT_EQ(content.range, DbuCallStackLog::TimeRange(Tick(10), Tick(40)));
    EXPECT_TRUE(content.discontiguities.empty());
}

TEST_F(CallStackStripeTest, ACallOpenBeforeTheWindowRunsToTheClosingTimeOfItsRow)
{
    // A never returns; B returns at 30, and C, at B's depth, follows the window.
    log->AddTraceItems({Call(10, kA, 1), Call(20, kB, 2), Return(30, 1), Call(50, kC, 2), Return(60, 1)});
    const CallStackStripeContent content = Stripe(25, 35);
    ASSERT_EQ(content.levels.size(), 2u);
    // A: to the covered end, as nothing later opens a call at its depth.
    EXPECT_THAT(content.levels[0], BarsAre(std::vector<BarSpec>{{10, 60, Name(kA)}}));
    // B's row closes where C begins.
    EXPECT_THAT(content.levels[1], BarsAre(std::vector<BarSpec>{{20, 30, Name(kB)}, {30, 50, "", false}}));
    EXPECT_EQ(content.range, DbuCallStackLog::TimeRange(Tick(10), Tick(60)));
}

TEST_F(CallStackStripeTest, FramesBelowTheFirstVisibleCallAreLaidDownAsUnknownFrames)
{
    // The trace starts two levels deep: nothing says which functions were running.
    log->AddTraceItems({Call(10, kA, 3), Return(20, 2), Return(30, 1), Return(40, 0)});
    const CallStackStripeContent content = Stripe(15, 45);
    ASSERT_EQ(content.levels.size(), 3u);
    EXPECT_THAT(content.levels[0], BarsAre(std::vector<BarSpec>{{10, 40, "<unknown function>"}}));
    EXPECT_THAT(content.levels[1],
                BarsAre(std::vector<BarSpec>{{10, 30, "<unknown function>"}, {30, 40, "", false}}));
    EXPECT_THAT(content.levels[2], BarsAre(std::vector<BarSpec>{{10, 20, Name(kA)}, {20, 40, "", false}}));
}

TEST_F(CallStackStripeTest, DiscontiguitiesInsideTheWindowEndTheirSegmentsRows)
{
    log->AddTraceItems({Call(10, kA, 1), Return(20, 0), Restart(30), Interrupt(40, kB, 1), Return(50, 0)});
    const CallStackStripeContent content = Stripe(0, 100);
    ASSERT_EQ(content.levels.size(), 1u);
    EXPECT_THAT(
        content.levels[0],
        BarsAre(std::vector<BarSpec>{
            {10, 20, Name(kA)}, {20, 30, "", false}, {30, 40, "", false}, {40, 50, Name(kB), false}}));
    EXPECT_EQ(content.discontiguities, std::vector<Timestamp>{Tick(30)});
    const CallStackBar& handler = content.levels[0].back();
    EXPECT_TRUE(handler.addressMade);
    EXPECT_FALSE(handler.realCall);
}

TEST_F(CallStackStripeTest, ADeepSegmentIsDrawnAsItsDeepest200Levels)
{
    constexpr int16_t kDepth = 300;
    RawBatch records;
    for (int16_t depth = 1; depth <= kDepth; ++depth)
        records.push_back(
            Call(static_cast<uint64_t>(depth), 0x1000 + 2 * static_cast<uint32_t>(depth), depth));
    for (int16_t depth = kDepth - 1; depth >= 0; --depth)
        records.push_back(Return(static_cast<uint64_t>(2 * kDepth - depth), depth));
    log->AddTraceItems(records);
    // Nothing is lost from the log.
    EXPECT_EQ(log->EntryCount(), 2u * kDepth + 1);

    const CallStackStripeContent content = Stripe(0, 1000);
    ASSERT_EQ(content.levels.size(), 200u);
    // Row 0 is depth 101, row 199 depth 300: each row holds its call between fillers.
    for (size_t row : {size_t{0}, size_t{100}, size_t{199}})
    {
        const int depth = 101 + static_cast<int>(row);
        SCOPED_TRACE(depth);
        EXPECT_THAT(content.levels[row],
                    BarsAre(std::vector<BarSpec>{
                        {1, depth, "", false},
                        {static_cast<uint64_t>(depth), 2 * kDepth - depth + 1,
                         Name(0x1000 + 2 * static_cast<uint32_t>(depth))},
                        {static_cast<uint64_t>(2 * kDepth - depth + 1), 2 * kDepth, "", false}}));
    }
}

TEST_F(CallStackStripeTest, UnbalancedReturnsDrawNothingBelowTheSegment)
{
    log->AddTraceItems({Return(10, -1), Return(20, -2), Call(30, kA, -1), Return(40, -2)});
    const CallStackStripeContent content = Stripe(0, 100);
    // Depths -2 to -1: one row, for the call at depth -1, after the return to the depth below it.
    ASSERT_EQ(content.levels.size(), 1u);
    EXPECT_THAT(content.levels[0], BarsAre(std::vector<BarSpec>{{20, 30, "", false}, {30, 40, Name(kA)}}));
}

TEST_F(CallStackStripeTest, ARequestWithoutValidTimesChangesNothingInTheLog)
{
    log->AddTraceItems({Call(10, kA, 1), Return(20, 0)});
    for (const DbuCallStackLog::TimeRange& request :
         {DbuCallStackLog::TimeRange{}, DbuCallStackLog::TimeRange{Tick(50), Tick(10)}})
    {
        const CallStackStripeContent content = log->ComputeStripeContent(request);
        EXPECT_LE(content.levels.size(), 1u);
        EXPECT_EQ(log->EntryCount(), 3u);
    }
}

// A walk its caller has given up ends early, before it has laid down the window's bars; one
// nobody gave up lays them all down.
TEST_F(CallStackStripeTest, AGivenUpWalkEndsEarly)
{
    RawBatch records;
    for (uint64_t call = 0; call < 5000; ++call)
    {
        records.push_back(Call(10 * call + 1, kA, 1));
        records.push_back(Return(10 * call + 5, 0));
    }
    log->AddTraceItems(records);
    std::atomic<bool> abandoned{false};
    const CallStackStripeContent whole = log->ComputeStripeContent({Tick(0), Tick(60'000)}, &abandoned);
    ASSERT_EQ(whole.levels.size(), 1u);
    EXPECT_EQ(whole.levels[0].size(), 2u * 5000 - 1) << "calls and the gaps between them";
    abandoned = true;
    const CallStackStripeContent given = log->ComputeStripeContent({Tick(0), Tick(60'000)}, &abandoned);
    EXPECT_LT(given.levels.empty() ? 0u : given.levels[0].size(), 10u);
}

// The stripe's pool part finds the process-wide log when it runs: it computes as the log itself
// does, and after the session's end it finds none and gives the request back empty.
TEST_F(CallStackStripeTest, TheProcessWideLogIsComputedAsItStandsWhenTheComputationRuns)
{
    log->AddTraceItems({Call(10, kA, 1), Return(20, 0), Call(30, kB, 1), Return(40, 0)});
    const DbuCallStackLog::TimeRange request{Tick(0), Tick(50)};
    const CallStackStripeContent own = log->ComputeStripeContent(request);
    const CallStackStripeContent found = DbuCallStackLog::ComputeInstanceStripeContent(request);
    ASSERT_EQ(found.levels.size(), 1u);
    EXPECT_EQ(Bars(found.levels[0]).size(), Bars(own.levels[0]).size());
    EXPECT_EQ(found.range, own.range);
    DbuCallStackLog::Shutdown();
    log = nullptr;
    const CallStackStripeContent none = DbuCallStackLog::ComputeInstanceStripeContent(request);
    EXPECT_TRUE(none.levels.empty());
    EXPECT_EQ(none.range, request);
    EXPECT_EQ(DbuCallStackLog::Find(), nullptr);
}

} // namespace

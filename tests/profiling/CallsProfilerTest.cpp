// The calls profiler: call records in, per function calls, flat and accumulated times and
// callees out, as rows and as "profiler.log".
#include "ProfilingTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "profiling/CallsProfiler.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingTexts.h"
#include "runtime/ResString.h"
#include "trace/TraceDistributors.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace
{

using namespace ProfilingTest;
using Dbu::Profiling::CallsProfiler;
using Dbu::Trace::kRawEntry;
using Dbu::Trace::kRawPostReturn;
using Dbu::Trace::kRawRestart;
using Dbu::Trace::kRawReturn;
using Dbu::Trace::RawBatch;

// Functions A, B, C (identifiers 1, 2, 3) and the root (4).
class CallsProfilerTest : public testing::Test
{
protected:
    CallsProfilerTest()
    {
        symbols.functions = {{"A", 0x100}, {"B", 0x200}, {"C", 0x300}};
        profiler.SetEnabled(true);
    }

    static Dbu::Trace::Raw Enter(uint32_t function, int16_t depth, uint64_t time)
    {
        return Record(kRawEntry, function, depth, time);
    }
    static Dbu::Trace::Raw Return(int16_t depth, uint64_t time)
    {
        return Record(kRawReturn, 0x10, depth, time);
    }

    void Feed(RawBatch batch) { EXPECT_TRUE(profiler.Consume(&batch)); }

    // Each row: name, calls, flat, accumulated, then "callee:calls:time" per child.
    std::vector<std::string> Rows()
    {
        std::vector<DbuProfilerData*> rows;
        profiler.GetRows(rows);
        std::vector<std::string> described;
        for (const DbuProfilerData* data : rows)
        {
            const auto& row = static_cast<const CallsProfiler::ProfilerData&>(*data);
            std::string text = row.Name() + " " + std::to_string(row.Calls()) + " " +
                               std::to_string(row.FlatTime()) + " " + std::to_string(row.AccumulatedTime());
            for (const CallsProfiler::ProfilerData::Child& child : row.Children())
                text += " " + child.callee->qualifiedName + ":" + std::to_string(child.calls) + ":" +
                        std::to_string(child.time);
            described.push_back(text);
        }
        return described;
    }

    std::string Root() const { return LoadStr(ProfilingText::kRootName); }

    std::string ProfileFile(int32_t column)
    {
        std::vector<DbuProfilerData*> rows;
        profiler.GetRows(rows);
        std::ostringstream file;
        WriteProfileText(file, {}, rows, CallsProfiler::GetSortLess(column, true));
        return file.str();
    }

    FakeSymbols symbols;
    DbuProfilingFunctionTable table{symbols};
    CallsProfiler profiler{table};
};

// A calls B, B returns, A returns: each time goes where the stack was.
TEST_F(CallsProfilerTest, NestedCallsGiveFlatAndAccumulatedTimes)
{
    Feed({Enter(1, 1, 100), Enter(2, 2, 150), Return(1, 250), Return(0, 300)});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A 1 100 200 B:1:100", "B 1 100 100", "C 0 0 0",
                                                Root() + " 0 100 300 A:1:200"}));
    EXPECT_EQ(profiler.RunningTotal(), 300u);
    EXPECT_EQ(profiler.ExpectedReturnDepth(), -1);

    // The profile file: a row's children follow it, in the columns of the row.
    const std::string file = ProfileFile(-1);
    EXPECT_NE(file.find("\nA\t1\t100\t33.33\t200\t66.67\nB\t1\t\t\t100\t\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n" + Root() + "\t0\t100\t33.33\t300\t100.00\nA\t1\t\t\t200\t\n"), std::string::npos)
        << file;
    // Sorted by calls with the flag set: fewest first (C and the root have none).
    const std::string byCalls = ProfileFile(1);
    EXPECT_LT(byCalls.find("\nC\t"), byCalls.find("\nA\t")) << byCalls;
}

TEST_F(CallsProfilerTest, AJumpAtTheCallersDepthEndsTheCallerWithTheCallee)
{
    // A entered at depth 1, then B by a jump at depth 1: A's frame moves up to depth 0.
    Feed({Enter(1, 1, 100), Enter(2, 1, 150)});
    EXPECT_EQ(profiler.ExpectedReturnDepth(), 0);
    // The return at depth 0 closes B and resumes A.
    Feed({Return(0, 200)});
    EXPECT_EQ(profiler.ExpectedReturnDepth(), -1);
    // The return at depth -1 closes A and passes the root: the stack is empty.
    Feed({Return(-1, 260)});
    EXPECT_EQ(profiler.ExpectedReturnDepth(), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A 1 110 160 B:1:50", "B 1 50 50", "C 0 0 0",
                                                Root() + " 0 100 260 A:1:160"}));
}

// After a return past the root the next call finds the root as its caller again; the root's
// time runs on from where the last return left it.
TEST_F(CallsProfilerTest, ACallAfterAReturnPastTheRootStartsFromTheRoot)
{
    Feed({Enter(1, 1, 100), Enter(2, 1, 150), Return(0, 200), Return(-1, 260)});
    Feed({Enter(3, 1, 300), Return(0, 340)});
    EXPECT_EQ(profiler.ExpectedReturnDepth(), -1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A 1 110 160 B:1:50", "B 1 50 50", "C 1 40 40",
                                                Root() + " 0 140 340 A:1:160 C:1:40"}));
}

TEST_F(CallsProfilerTest, ARecursiveCallIsTimedOnceFromTheOuterCall)
{
    Feed({Enter(1, 1, 100), Enter(1, 2, 120), Return(1, 150), Return(0, 200)});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A 2 100 130 A:1:30", "B 0 0 0", "C 0 0 0",
                                                Root() + " 0 100 200 A:1:100"}));
    // Twice from A itself: two calls, one stretch from the first entry to the last return.
    Feed({Enter(1, 1, 300), Enter(1, 2, 310), Enter(1, 3, 320), Return(2, 330), Return(1, 340),
          Return(0, 400)});
    const std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows[0], "A 5 200 260 A:3:60");
}

// A restart closes the open calls at the time of the record before it; its own time then counts
// like any record's.
TEST_F(CallsProfilerTest, ARestartClosesOpenCallsAtTheLastTime)
{
    Feed({Enter(1, 1, 100), Enter(2, 2, 150), Enter(3, 3, 170), Record(kRawPostReturn, 0x10, 3, 190),
          Record(kRawRestart, 0x10, 0, 400)});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A 1 50 90 B:1:40", "B 1 20 40 C:1:20", "C 1 20 20",
                                                Root() + " 0 100 190 A:1:90"}));
    EXPECT_EQ(profiler.RunningTotal(), 400u);
    EXPECT_EQ(profiler.ExpectedReturnDepth(), -1);
    // The root times again from the restart on.
    Feed({Enter(1, 1, 450), Return(0, 500)});
    EXPECT_EQ(Rows()[0], "A 2 100 140 B:1:40");
}

TEST_F(CallsProfilerTest, ReturnsAtOtherDepthsAndTimesGoingBackChangeNothing)
{
    Feed({Enter(1, 1, 100), Return(3, 150), Return(-4, 160), Enter(2, 2, 90), Return(1, 80), Return(0, 200)});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A 1 120 120 B:1:0", "B 1 0 0", "C 0 0 0",
                                                Root() + " 0 100 200 A:1:100"}));
    EXPECT_EQ(profiler.RunningTotal(), 200u);
}

// Unknown kinds, an entry naming no function of the table, and an empty batch only move time on.
TEST_F(CallsProfilerTest, RecordsOfOtherKindsOrUnknownFunctionsEnterNothing)
{
    Feed({Record(0, 0x100, 1, 10), Record(2, 0x100, 1, 20), Record(77, 0x100, 1, 30), Enter(99, 1, 40),
          Enter(0, 1, 50)});
    Feed({});
    EXPECT_EQ(Rows().back(), Root() + " 0 0 0");
    EXPECT_EQ(profiler.RunningTotal(), 50u);
    EXPECT_EQ(profiler.ExpectedReturnDepth(), -1);
}

TEST_F(CallsProfilerTest, ClearKeepsTheLastTimeAndRestartForgetsIt)
{
    Feed({Enter(1, 1, 100), Return(0, 200)});
    profiler.Clear();
    EXPECT_EQ(profiler.RunningTotal(), 0u);
    EXPECT_EQ(Rows()[0], "A 0 0 0");
    Feed({Enter(1, 1, 250), Return(0, 300)});
    EXPECT_EQ(profiler.RunningTotal(), 100u) << "only the time since the last record before the clear";
    EXPECT_EQ(Rows().back(), Root() + " 0 50 100 A:1:50");

    profiler.Restart();
    Feed({Enter(2, 1, 40)});
    EXPECT_EQ(profiler.RunningTotal(), 140u) << "the last time started again at 0";
    // The root times from the new start too: the shares still add up to the running total.
    Feed({Return(0, 60)});
    EXPECT_EQ(profiler.RunningTotal(), 160u);
    EXPECT_EQ(Rows().back(), Root() + " 0 90 160 A:1:50 B:1:20");
}

// A restart while only the root times (no call open) keeps the root's time up to the record
// before it, so the root's accumulated time stays the running total.
TEST_F(CallsProfilerTest, ARestartWithNoCallOpenKeepsTheRootsTime)
{
    Feed({Enter(1, 1, 100), Return(0, 200), Record(0, 0x100, 0, 250), Record(kRawRestart, 0x10, 0, 300),
          Enter(2, 1, 350), Return(0, 400)});
    EXPECT_EQ(profiler.RunningTotal(), 400u);
    EXPECT_EQ(Rows().back(), Root() + " 0 250 400 A:1:100 B:1:50");
}

// Children come in the function table's order whatever order they were called in, so the same
// profile always writes the same file.
TEST_F(CallsProfilerTest, ChildrenFollowTheTablesOrder)
{
    Feed({Enter(3, 1, 100), Return(0, 110), Enter(2, 1, 120), Return(0, 130), Enter(1, 1, 140),
          Return(0, 150)});
    EXPECT_EQ(Rows().back(), Root() + " 0 120 150 A:1:10 B:1:10 C:1:10");
}

TEST_F(CallsProfilerTest, SwitchingOffAndOnLeavesOneRowPerFunction)
{
    Feed({Enter(1, 1, 100), Return(0, 200)});
    profiler.SetEnabled(false);
    EXPECT_FALSE(profiler.IsEnabled());
    EXPECT_EQ(profiler.RunningTotal(), 0u);
    profiler.SetEnabled(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A 0 0 0", "B 0 0 0", "C 0 0 0", Root() + " 0 0 0"}));
}

// The comparators of the calls rows, per column and direction.
TEST_F(CallsProfilerTest, RowsSortByEachColumn)
{
    Feed({Enter(2, 1, 100), Return(0, 400), Enter(1, 1, 400), Return(0, 410), Enter(1, 1, 410),
          Enter(3, 2, 420), Return(1, 600), Return(0, 610)});
    std::vector<DbuProfilerData*> rows;
    profiler.GetRows(rows);
    struct Case
    {
        int32_t column;
        bool flag;
        std::vector<std::string> first; // the first row's name
    };
    const std::vector<Case> cases = {
        {0, true, {Root()}}, {0, false, {"C"}}, {1, true, {Root()}},  {1, false, {"A"}},
        {2, false, {"B"}},   {3, false, {"B"}}, {4, false, {Root()}}, {5, true, {"C"}},
    };
    for (const Case& row : cases)
    {
        const DbuProfilerDataLess* less = CallsProfiler::GetSortLess(row.column, row.flag);
        ASSERT_NE(less, nullptr) << row.column;
        std::vector<DbuProfilerData*> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [less](const DbuProfilerData* a, const DbuProfilerData* b)
                         { return less->Less(*a, *b); });
        std::string name;
        sorted.front()->GetName(name);
        EXPECT_NE(std::find(row.first.begin(), row.first.end(), name), row.first.end())
            << "column " << row.column << " gives " << name;
    }
    EXPECT_EQ(CallsProfiler::GetSortLess(6, true), nullptr);
}

// The raw-trace distributor's worker feeds the profiler while the window reads rows and builds
// their cells: the cells show the running total of their own refresh.
TEST_F(CallsProfilerTest, TheWorkerFeedsWhileTheWindowReads)
{
    ZEL_IN_OWN_PROCESS();
    profiler.SetActive(true);
    EXPECT_TRUE(profiler.WasActivated());
    constexpr int kBatches = 200;
    std::thread producer(
        [&]
        {
            for (int batch = 0; batch < kBatches; ++batch)
            {
                const uint64_t time = 100 + 100 * static_cast<uint64_t>(batch);
                GetRawTraceDistributor().PushIfConsumers(
                    std::make_shared<RawBatch>(RawBatch{Enter(1, 1, time), Return(0, time + 50)}));
            }
        });
    std::vector<std::string> cells;
    const bool done = WaitUntil(
        [&]
        {
            std::vector<DbuProfilerData*> rows;
            profiler.GetRows(rows);
            cells.clear();
            rows.front()->GetCells(cells, true);
            return profiler.Dispatched() == kBatches;
        });
    producer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(cells.size(), 6u);
    EXPECT_EQ(Rows()[0], "A 200 10000 10000");
    EXPECT_EQ(profiler.RunningTotal(), 100u * kBatches + 50u);
    profiler.SetActive(false);
    EXPECT_FALSE(profiler.ThreadStarted());
}

} // namespace

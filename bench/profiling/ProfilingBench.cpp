// Profiling's consumers, in items per second: the flat profile's counting against a linear scan
// of the same ranges, the instruction counts, the calls profile's records, the recount of a
// time range over a full sample ring and how long it holds the consumers off; and the manager's
// rows as the window rebuilds them in the flat and the calls mode. 5,000 function ranges cover
// 1 MB of code; PCs run through it in order or at random.
#include "profiling/CallsProfiler.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuInstrCountStore.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingManager.h"
#include "profiling/DbuProfilingSymbols.h"
#include "profiling/DbuProfilingWindowProvider2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace
{

constexpr uint32_t kCodeStart = 0x0800'0000;
constexpr uint32_t kCodeSize = 1 << 20;
constexpr uint32_t kFunctions = 5000;
constexpr uint32_t kBatch = 1 << 16;

// 5,000 functions (or as many as asked) back to back over the code, about 200 bytes each.
class BenchSymbols : public DbuProfilingSymbolSource
{
public:
    explicit BenchSymbols(uint32_t count = kFunctions) : count_(count) {}
    std::vector<DbuProfilingSymbol> Functions() override
    {
        std::vector<DbuProfilingSymbol> functions;
        for (uint32_t index = 0; index < count_; ++index)
            functions.push_back(Function(index));
        return functions;
    }
    std::vector<DbuProfilingCodeRange> CodeRanges() override
    {
        std::vector<DbuProfilingCodeRange> ranges;
        for (uint32_t index = 0; index < count_; ++index)
            ranges.push_back({Start(index), Start(index + 1), {Function(index)}});
        return ranges;
    }
    std::vector<DbuProfilingSymbol> CodeLabels() override { return {}; }

    uint32_t Start(uint32_t index) const
    {
        return kCodeStart + (static_cast<uint32_t>(uint64_t{kCodeSize} * index / count_) & ~1u);
    }

private:
    DbuProfilingSymbol Function(uint32_t index) const
    {
        DbuProfilingSymbol symbol;
        symbol.symbol = DkSymbol(index + 1);
        symbol.qualifiedName = "f" + std::to_string(index);
        symbol.name = symbol.qualifiedName;
        symbol.hasLocation = true;
        symbol.location = DkLocation{0, 0, Start(index)};
        return symbol;
    }

    uint32_t count_;
};

// Thumb PCs through the code: in order (a long straight run), or anywhere.
Dbu::Trace::PcSequence BenchPcs(bool random)
{
    Dbu::Trace::PcSequence items;
    items.Reserve(kBatch);
    std::mt19937 generator(7);
    std::uniform_int_distribution<uint32_t> offset(0, kCodeSize / 2 - 1);
    for (uint32_t index = 0; index < kBatch; ++index)
    {
        const uint32_t pc = kCodeStart + (random ? offset(generator) : index % (kCodeSize / 2)) * 2;
        items.PushBack(pc, Dbu::Trace::Timestamp::OfCount(0, index), 0);
    }
    return items;
}

void FlatCount(benchmark::State& state)
{
    BenchSymbols symbols;
    DbuFlatProfiler profiler(symbols);
    profiler.SetEnabled(true, false);
    const Dbu::Trace::PcSequence items = BenchPcs(state.range(0) != 0);
    for (auto _ : state)
        profiler.Count(items);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(FlatCount)->ArgName("random")->Arg(0)->Arg(1);

// What counting would cost if each PC looked through the ranges one after another.
void FlatCountByLinearScan(benchmark::State& state)
{
    const BenchSymbols symbols;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (uint32_t index = 0; index < kFunctions; ++index)
        ranges.emplace_back(symbols.Start(index), symbols.Start(index + 1));
    std::vector<uint64_t> counts(kFunctions + 1);
    const Dbu::Trace::PcSequence items = BenchPcs(state.range(0) != 0);
    for (auto _ : state)
    {
        for (const Dbu::Trace::TraceItem& item : items)
        {
            size_t found = kFunctions;
            for (size_t index = 0; index < ranges.size(); ++index)
                if (item.pc >= ranges[index].first && item.pc < ranges[index].second)
                {
                    found = index;
                    break;
                }
            ++counts[found];
        }
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(FlatCountByLinearScan)->ArgName("random")->Arg(0)->Arg(1);

void FlatSamplingAppendAndCount(benchmark::State& state)
{
    BenchSymbols symbols;
    DbuFlatProfiler profiler(symbols);
    profiler.PrepareForEnable(nullptr);
    profiler.SetEnabled(true, true);
    const Dbu::Trace::PcSequence items = BenchPcs(true);
    for (auto _ : state)
        profiler.AppendAndCount(items);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(FlatSamplingAppendAndCount);

void InstructionCounts(benchmark::State& state)
{
    DbuInstrCountStore store;
    store.Setup(0);
    const Dbu::Trace::PcSequence items = BenchPcs(state.range(0) != 0);
    store.CountSequence(items); // the pages are made once
    for (auto _ : state)
        store.CountSequence(items);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(InstructionCounts)->ArgName("random")->Arg(0)->Arg(1);

// Calls and returns down to depth 8 and back, through `functions` functions of the table.
Dbu::Trace::RawBatch BenchCallRecords(uint32_t functions)
{
    Dbu::Trace::RawBatch records;
    uint64_t time = 0;
    int16_t depth = 0;
    std::mt19937 generator(11);
    std::uniform_int_distribution<uint32_t> function(1, functions);
    while (records.size() < kBatch)
    {
        const bool enter = depth == 0 || (depth < 8 && generator() % 2 == 0);
        if (enter)
            records.push_back({Dbu::Trace::Timestamp::OfCount(0, time += 7), function(generator), ++depth,
                               Dbu::Trace::kRawEntry, 0});
        else
            records.push_back(
                {Dbu::Trace::Timestamp::OfCount(0, time += 5), 0, --depth, Dbu::Trace::kRawReturn, 0});
    }
    return records;
}

void CallsProfilerConsume(benchmark::State& state)
{
    BenchSymbols symbols;
    DbuProfilingFunctionTable table(symbols);
    Dbu::Profiling::CallsProfiler profiler(table);
    profiler.SetEnabled(true);
    Dbu::Trace::RawBatch records = BenchCallRecords(kFunctions);
    for (auto _ : state)
        profiler.Consume(&records);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(CallsProfilerConsume);

// Fills an enabled flat profiler's sample ring (2^20 - 1 samples) with random PCs at one tick
// apart; answers the tick after the last.
uint64_t FillTheRing(DbuFlatProfiler& profiler)
{
    profiler.PrepareForEnable(nullptr);
    profiler.SetEnabled(true, true);
    const Dbu::Trace::PcSequence random = BenchPcs(true);
    Dbu::Trace::PcSequence batch;
    uint64_t time = 0;
    while (profiler.RingSize() < (1u << 20) - 1)
    {
        batch.EraseRange(0, batch.Size());
        for (const Dbu::Trace::TraceItem& item : random)
            batch.PushBack(item.pc, Dbu::Trace::Timestamp::OfCount(0, time++), 0);
        profiler.AppendAndCount(batch);
    }
    return time;
}

// A time range recounted from a ring of 2^20 - 1 samples: the range's half of them.
void SetTimeRangeOverAFullRing(benchmark::State& state)
{
    BenchSymbols symbols;
    DbuFlatProfiler profiler(symbols);
    const uint64_t time = FillTheRing(profiler);
    const uint64_t first = time - profiler.RingSize();
    const auto start = Dbu::Trace::Timestamp::OfCount(0, first + profiler.RingSize() / 4);
    const auto end = Dbu::Trace::Timestamp::OfCount(0, first + profiler.RingSize() * 3 / 4);
    for (auto _ : state)
    {
        profiler.SetTimeRange(start, end, "bench");
        profiler.DropTimeRange();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * profiler.RingSize() / 2);
}
BENCHMARK(SetTimeRangeOverAFullRing)->Unit(benchmark::kMillisecond);

// What the profiling window does on each rebuild: the manager's rows of 10,000 functions after
// new counts (the profiler refreshes them), sorted by samples, most first.
void ManagerRowsRefresh(benchmark::State& state)
{
    BenchSymbols symbols(10000);
    DbuProfilingFunctionTable table(symbols);
    DbuFlatProfiler flat(symbols);
    Dbu::Profiling::CallsProfiler calls(table);
    DbuProfilingManager manager(
        DbuProfilingManager::Parts{&flat, &calls, &table, {}, std::chrono::hours(1), std::chrono::hours(1)});
    manager.Startup(0);
    manager.AddSource(DbuProfilingManager::kTraceSource);
    manager.SetDefaultMode(DbuProfilingManager::kFlatTraceMode);
    manager.Start();
    flat.SetEnabled(true, false);
    const Dbu::Trace::PcSequence random = BenchPcs(true);
    std::vector<DbuProfilerData*> rows;
    const DbuProfilerDataLess* less = DbuFlatProfiler::GetSortLess(1, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        flat.Count(random);
        state.ResumeTiming();
        manager.GetRows(rows);
        std::sort(rows.begin(), rows.end(),
                  [less](const DbuProfilerData* a, const DbuProfilerData* b) { return less->Less(*a, *b); });
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(ManagerRowsRefresh)->Unit(benchmark::kMillisecond);

// A profiling manager of 10,000 functions in the calls mode, switched on.
struct CallsModeBench
{
    CallsModeBench()
    {
        manager.Startup(0);
        manager.AddSource(DbuProfilingManager::kTraceSource);
        manager.SetDefaultMode(DbuProfilingManager::kCallsMode);
        manager.Start();
        manager.SetEnabled(true);
        calls.SetEnabled(true);
    }

    BenchSymbols symbols{10000};
    DbuProfilingFunctionTable table{symbols};
    DbuFlatProfiler flat{symbols};
    Dbu::Profiling::CallsProfiler calls{table};
    DbuProfilingManager manager{
        DbuProfilingManager::Parts{&flat, &calls, &table, {}, std::chrono::hours(1), std::chrono::hours(1)}};
};

// The same in the calls mode, as the window rebuilds its rows after new call records: the rows
// of 10,000 functions with their callees, sorted by the window's first column (the name, A
// first), and with "cells" each row's and each callee's cells built as the window draws them.
// Goal: the rows and the sort in one frame at 60 Hz (16 ms).
void ManagerCallsRowsRefresh(benchmark::State& state)
{
    const bool cells = state.range(0) != 0;
    CallsModeBench bench;
    Dbu::Profiling::CallsProfiler& calls = bench.calls;
    DbuProfilingManager& manager = bench.manager;
    Dbu::Trace::RawBatch records = BenchCallRecords(10000);
    std::vector<DbuProfilerData*> rows;
    std::vector<std::string> rowCells;
    const DbuProfilerDataLess* less = manager.GetSortLess(0, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        Dbu::Trace::RawBatch batch = records;
        calls.Consume(&batch);
        state.ResumeTiming();
        manager.GetRows(rows);
        std::stable_sort(rows.begin(), rows.end(),
                         [less](const DbuProfilerData* a, const DbuProfilerData* b)
                         { return less->Less(*a, *b); });
        if (cells)
            for (const DbuProfilerData* row : rows)
            {
                rowCells.clear();
                row->GetCells(rowCells, true);
                for (size_t child = 0; child < row->GetChildCount(); ++child)
                {
                    rowCells.clear();
                    row->GetChildCells(child, rowCells);
                }
            }
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(rowCells.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(ManagerCallsRowsRefresh)->ArgName("cells")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The profiling window's own rebuild in the calls mode after new call records: the manager's
// rows, sorted by the window's sort column (the name, A first), each made the window's item.
// Goal: one frame at 60 Hz (16 ms).
void ProfilingWindowCallsRebuild(benchmark::State& state)
{
    CallsModeBench bench;
    Dbu::Profiling::CallsProfiler& calls = bench.calls;
    const Dbu::Trace::RawBatch records = BenchCallRecords(10000);
    DbuProfilingWindowProvider2 window(bench.manager);
    std::vector<UxColumnHeader> headers;
    for (auto _ : state)
    {
        state.PauseTiming();
        Dbu::Trace::RawBatch batch = records;
        calls.Consume(&batch);
        // As the refresh thread asks: the rows are rebuilt when the window next draws.
        window.RestoreContent(nullptr);
        headers.clear();
        state.ResumeTiming();
        window.GetColumnHeaders(headers);
        benchmark::DoNotOptimize(headers.data());
    }
    state.counters["rows"] = static_cast<double>(window.RowCount());
}
BENCHMARK(ProfilingWindowCallsRebuild)->Unit(benchmark::kMillisecond);

// How long a consumer's count waits for the flat profiler's lock while a time range is
// recounted over a full ring on another thread: the longest wait, in milliseconds.
void FlatLockHoldDuringSetTimeRange(benchmark::State& state)
{
    BenchSymbols symbols;
    DbuFlatProfiler profiler(symbols);
    const uint64_t time = FillTheRing(profiler);
    const uint64_t first = time - profiler.RingSize();
    const auto start = Dbu::Trace::Timestamp::OfCount(0, first);
    const auto end = Dbu::Trace::Timestamp::OfCount(0, time);
    Dbu::Trace::PcSequence one;
    one.PushBack(kCodeStart, Dbu::Trace::Timestamp::OfCount(0, time), 0);
    double longest = 0;
    for (auto _ : state)
    {
        std::atomic<bool> started{false};
        std::thread ranger(
            [&]
            {
                started = true;
                profiler.SetTimeRange(start, end, "bench");
                profiler.DropTimeRange();
            });
        while (!started)
            std::this_thread::yield();
        const auto before = std::chrono::steady_clock::now();
        profiler.Count(one);
        const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - before;
        longest = std::max(longest, waited.count());
        ranger.join();
    }
    state.counters["longestWaitMs"] = longest;
}
BENCHMARK(FlatLockHoldDuringSetTimeRange)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

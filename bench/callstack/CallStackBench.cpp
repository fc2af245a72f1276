// The call-stack log under load: appending call records up to the entry cap (time and resident
// memory), and the stripe content of a window against the entries it holds, with how long the
// walk holds the log's lock (the trace worker and the UI wait that long at most).
#include "common/BenchResident.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "trace/Raw.h"
#include "tracewindows/DbuCallStackLog.h"
#include "tracewindows/DbuCallStackLogImpl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{

using Dbu::Trace::Raw;
using Dbu::Trace::RawBatch;
using Dbu::Trace::Timestamp;
using zelbench::ResidentBytes;

constexpr size_t kBatch = 10000;

class MicrosecondClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "bench clock"; }
};

// The kernel stand-in (names of call targets come from it) and a 1 MHz clock 0.
DbuCallStackLog& Log()
{
    static KernelSim sim;
    static MicrosecondClock clock;
    static DbuCallStackLog* log = []
    {
        BindKernel(sim.Table());
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e6);
        return &DbuCallStackLog::Instance();
    }();
    return *log;
}

// A program that calls down to depth 8 and back, over 64 call targets, one record per tick.
void FillBatch(RawBatch& batch, uint64_t& time, int16_t& depth, bool& down)
{
    batch.clear();
    for (size_t index = 0; index < kBatch; ++index)
    {
        ++time;
        if (down && depth < 8)
        {
            ++depth;
            batch.push_back({Timestamp::OfCount(0, time),
                             0x08000000u + 0x40u * static_cast<uint32_t>(time % 64), depth,
                             Dbu::Trace::kRawCall, 0});
        }
        else
        {
            --depth;
            batch.push_back({Timestamp::OfCount(0, time), 0, depth, Dbu::Trace::kRawReturn, 0});
        }
        if (depth == 8)
            down = false;
        else if (depth == 0)
            down = true;
    }
}

void Fill(DbuCallStackLog& log, int64_t entries)
{
    log.Clear();
    RawBatch batch;
    uint64_t time = 0;
    int16_t depth = 0;
    bool down = true;
    while (log.EntryCount() < static_cast<uint32_t>(entries))
    {
        FillBatch(batch, time, depth, down);
        log.AddTraceItems(batch);
    }
}

void BM_AddTraceItems(benchmark::State& state)
{
    DbuCallStackLog& log = Log();
    const int64_t entries = state.range(0);
    double grown = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        log.Clear();
        const double before = ResidentBytes();
        state.ResumeTiming();
        Fill(log, entries);
        state.PauseTiming();
        grown = ResidentBytes() - before;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["resident_MB"] = grown / (1024.0 * 1024.0);
    state.counters["bytes_per_entry"] = grown / static_cast<double>(entries);
}
BENCHMARK(BM_AddTraceItems)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(DbuCallStackLog::kMaxEntries)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A log of one million entries; the window holds about range(0) of them.
void BM_StripeContent(benchmark::State& state)
{
    DbuCallStackLog& log = Log();
    static bool filled = false;
    if (!filled)
    {
        Fill(log, 1'000'000);
        filled = true;
    }
    const auto window = static_cast<uint64_t>(state.range(0));
    const uint64_t start = 400'000;

    // The job holds the log's lock for its whole walk; only the range check before it (a short
    // lock of its own) is not part of that hold.
    double heldSeconds = 0;
    size_t bars = 0;
    const DbuCallStackLog::TimeRange request{Timestamp::OfCount(0, start),
                                             Timestamp::OfCount(0, start + window)};
    for (auto _ : state)
    {
        const auto before = std::chrono::steady_clock::now();
        log.Internals().EnsureRange(request);
        const auto checked = std::chrono::steady_clock::now();
        const CallStackStripeContent content = log.ComputeStripeContent(request);
        const auto after = std::chrono::steady_clock::now();
        heldSeconds += std::chrono::duration<double>((after - checked) - (checked - before)).count();
        bars = 0;
        for (const std::vector<CallStackBar>& row : content.levels)
            bars += row.size();
        benchmark::DoNotOptimize(bars);
    }
    state.counters["entries_in_window"] = static_cast<double>(window);
    state.counters["bars"] = static_cast<double>(bars);
    state.counters["lock_hold_us"] = 1e6 * heldSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StripeContent)->RangeMultiplier(10)->Range(100, 100'000)->Unit(benchmark::kMicrosecond);

// The entry cap: the log filled to a vector short of it, the vector that passes the cap is cut
// there, and each later vector (range(0) records) is ignored at a cost that does not grow with
// it. The run fails when the cut lies elsewhere or a later vector changes the log. The tests stop
// short of the cap, which takes half a minute of a sanitized build to reach.
void BM_PushPastTheEntryCap(benchmark::State& state)
{
    DbuCallStackLog& log = Log();
    Fill(log, DbuCallStackLog::kMaxEntries - kBatch);
    const uint32_t before = log.EntryCount();
    // Times after every entry the fill made, so that the log's range shows where the cut lies.
    RawBatch passing;
    uint64_t time = 2ull * DbuCallStackLog::kMaxEntries;
    int16_t depth = 0;
    bool down = true;
    FillBatch(passing, time, depth, down);
    if (before >= DbuCallStackLog::kMaxEntries || DbuCallStackLog::kMaxEntries - before >= passing.size())
    {
        state.SkipWithError("the fill did not stop a vector short of the cap");
        return;
    }
    const size_t taken = DbuCallStackLog::kMaxEntries - before;
    const auto cutStart = std::chrono::steady_clock::now();
    log.AddTraceItems(passing);
    const double cutSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - cutStart).count();
    if (log.EntryCount() != DbuCallStackLog::kMaxEntries ||
        log.GetEntryRange().second != passing[taken - 1].time)
    {
        state.SkipWithError("the vector that passes the cap is not cut there");
        return;
    }
    RawBatch later;
    later.reserve(static_cast<size_t>(state.range(0)));
    while (later.size() < static_cast<size_t>(state.range(0)))
    {
        RawBatch more;
        FillBatch(more, time, depth, down);
        later.insert(later.end(), more.begin(), more.end());
    }
    later.resize(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        log.AddTraceItems(later);
    if (log.EntryCount() != DbuCallStackLog::kMaxEntries ||
        log.GetEntryRange().second != passing[taken - 1].time)
        state.SkipWithError("a vector after the cap changed the log");
    state.counters["cut_push_ms"] = 1e3 * cutSeconds;
    state.counters["entries"] = static_cast<double>(log.EntryCount());
    log.Clear();
}
// Each run fills the log anew: a fixed count of iterations keeps it to one run a size.
BENCHMARK(BM_PushPastTheEntryCap)
    ->Arg(kBatch)
    ->Arg(1'000'000)
    ->Iterations(1000)
    ->Unit(benchmark::kNanosecond);

} // namespace

// The call-stack stripe over a log at its cap of ten million entries: what one computation of
// the stripe's lanes costs for windows from a thousand entries to the whole log, and how soon a
// scroll gets its own lanes while the computation it cancels still runs on the thread pool.
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxAsyncExecutor.h"
#include "norfra/UxIdleChoreExecutor.h"
#include "norfra/UxThreadPoolExecutor.h"
#include "norfra/UxUiQueue.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/EdTwoPartExecutor.h"
#include "timeline/DbuCallStackStripe.h"
#include "timeline/DbuGraphWindowTimeAxis.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/Raw.h"
#include "tracewindows/DbuCallStackLog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

using Dbu::Trace::RawBatch;
using Dbu::Trace::Timestamp;

constexpr size_t kBatch = 10000;

class MicrosecondClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "bench clock"; }
};

// A primary trace provider without trace of its own: the log's feature client can be on.
class SwitchOnlyProvider final : public DbuTraceDataProvider2
{
public:
    SwitchOnlyProvider() : DbuTraceDataProvider2(0, 0) {}
    ~SwitchOnlyProvider() override { Shutdown(); }
    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    bool IsAvailable() override { return true; }
    bool SetCaptureOn(bool on) override { return on; }
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer>) override {}
};

// Calls down to depth 8 and back over 64 call targets, one record a microsecond, until the log
// holds its cap.
DbuCallStackLog& FullLog()
{
    static KernelSim sim;
    static MicrosecondClock clock;
    static DbuCallStackLog* log = []
    {
        BindKernel(sim.Table());
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e6);
        InstallTraceProvider(std::make_unique<SwitchOnlyProvider>(), "Trace", "Function trace",
                             "Find in trace");
        DbuCallStackLog& made = DbuCallStackLog::Instance();
        // Gone before the kernel's subscriber list, which the provider's table leaves at exit.
        std::atexit(
            []
            {
                DbuCallStackLog::Shutdown();
                DestroyTraceProviderTable();
            });
        made.SetEnabled(true);
        RawBatch batch;
        uint64_t time = 0;
        int16_t depth = 0;
        bool down = true;
        while (made.EntryCount() < DbuCallStackLog::kMaxEntries)
        {
            batch.clear();
            for (size_t index = 0; index < kBatch; ++index)
            {
                ++time;
                if (down && depth < 8)
                    batch.push_back({Timestamp::OfCount(0, time),
                                     0x08000000u + 0x40u * static_cast<uint32_t>(time % 64), ++depth,
                                     Dbu::Trace::kRawCall, 0});
                else
                    batch.push_back({Timestamp::OfCount(0, time), 0, --depth, Dbu::Trace::kRawReturn, 0});
                down = depth == 8 ? false : depth == 0 ? true : down;
            }
            made.AddTraceItems(batch);
        }
        return &made;
    }();
    return *log;
}

// One computation as the stripe's pool part makes it, for a window of about range(0) entries
// in the middle of the full log.
void BM_GraphInfoOfTheFullLog(benchmark::State& state)
{
    DbuCallStackLog& log = FullLog();
    const auto window = static_cast<uint64_t>(state.range(0));
    const uint64_t start = DbuCallStackLog::kMaxEntries / 2 - window / 2;
    const DbuCallStackLog::TimeRange request{Timestamp::OfCount(0, start),
                                             Timestamp::OfCount(0, start + window)};
    size_t bars = 0;
    for (auto _ : state)
    {
        const CallStackStripeContent content = log.ComputeStripeContent(request);
        bars = 0;
        for (const std::vector<CallStackBar>& lane : content.levels)
            bars += lane.size();
        benchmark::DoNotOptimize(bars);
    }
    state.counters["entries"] = static_cast<double>(log.EntryCount());
    state.counters["bars"] = static_cast<double>(bars);
}
BENCHMARK(BM_GraphInfoOfTheFullLog)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(DbuCallStackLog::kMaxEntries)
    ->Unit(benchmark::kMillisecond);

// The thread pool's parts, each also kept so that an iteration can wait for the ones it left
// running.
class RecordingPool final : public Ux::AsyncWorker::Executor
{
public:
    std::shared_ptr<Ux::AsyncWorker::Task> Submit(std::function<void()> function,
                                                  std::shared_ptr<Ux::AsyncWorker::Task> related) override
    {
        auto task = pool_.Submit(std::move(function), std::move(related));
        std::lock_guard lock(mutex_);
        tasks_.push_back(task);
        return task;
    }
    void WaitForAll()
    {
        std::vector<std::shared_ptr<Ux::AsyncWorker::Task>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (const auto& task : tasks)
            task->Wait();
    }

private:
    Ux::AsyncWorker::ThreadPoolExecutor pool_{2};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Ux::AsyncWorker::Task>> tasks_;
};

// The whole log in view starts a computation over all of it; the user scrolls to a window of
// about range(0) entries at once. Timed: from the scroll's poll (which cancels the first) to its
// own lanes applied on the user-interface thread. The cancelled computation runs on meanwhile.
void BM_ScrollDuringAComputation(benchmark::State& state)
{
    DbuCallStackLog& log = FullLog();
    if (!log.IsEnabled())
    {
        state.SkipWithError("the call-stack log could not be switched on");
        return;
    }
    const auto pool = std::make_shared<RecordingPool>();
    DbuTimelineGraphWindow window;
    window.OnInitialUpdate();
    window.SetClientSize(1920, 400);
    window.Axis().SetWidth(1920);
    DbuCallStackStripe stripe(window, log,
                              std::make_shared<Ed::AsyncWorker::TwoPartExecutor>(
                                  pool, Ux::AsyncWorker::IdleChoreExecutor::InstancePtr()));
    const uint64_t window_us = static_cast<uint64_t>(state.range(0));
    const uint64_t middle = DbuCallStackLog::kMaxEntries / 2;
    double cancelSeconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        window.ScrollIntoView(1'000, DbuCallStackLog::kMaxEntries * 1'000ull, true, false);
        stripe.Poll();
        window.ScrollIntoView(middle * 1'000, (middle + window_us) * 1'000, true, false);
        state.ResumeTiming();
        const auto scrolled = std::chrono::steady_clock::now();
        stripe.Poll();
        cancelSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - scrolled).count();
        while (stripe.IsComputing())
        {
            UxWaitForUiChore(1);
            UxPumpUiQueue();
        }
        state.PauseTiming();
        pool->WaitForAll();
        UxPumpUiQueue();
        state.ResumeTiming();
    }
    state.counters["poll_that_cancels_us"] =
        1e6 * cancelSeconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["lanes"] = static_cast<double>(stripe.LaneCount());
}
BENCHMARK(BM_ScrollDuringAComputation)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

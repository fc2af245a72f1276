// The fragment store and the provider's worker under load: appending 60000-item fragments,
// looking rows up while the worker appends and drops, and the time from a pushed buffer to the
// windows being told the new row count.
#include "common/TraceBenchSupport.h"
#include "disasm/DbuInstrInfo.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/DbuTraceStore.h"
#include "trace/DbuTraceWindowLink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int32_t kFragmentItems = 60000;

using zelbench::PlainInstructions;

// Straight-line runs of 40 instructions with a jump between them, one tick apart.
std::unique_ptr<zelbench::StraightRunFragment> BenchFragment(uint64_t startTime, int32_t items)
{
    return std::make_unique<zelbench::StraightRunFragment>(startTime, items, 0u, true);
}

class BenchBuffer final : public DbuAnonymousTraceBuffer
{
public:
    BenchBuffer(uint64_t startTime, int32_t items)
        : DbuAnonymousTraceBuffer(0), startTime(startTime), items(items)
    {
    }
    int32_t GetLength() const override { return items * 4; }

    uint64_t startTime;
    int32_t items;
};

class BenchProvider final : public DbuTraceDataProvider2
{
public:
    explicit BenchProvider(int32_t maxItems)
        : DbuTraceDataProvider2(0, 0, DbuTraceIdleThreshold{0, 0}), maxItems_(maxItems)
    {
        ResetColumns();
        SetEnabled(true);
    }
    ~BenchProvider() override { Shutdown(); }

    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    int32_t GetColumns(std::vector<DbuTraceColumn>& columns) override
    {
        columns = {{"Time", 80, 0}, {"Instruction", 200, 0}};
        return 2;
    }
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string*,
                         int32_t*) override
    {
        options->showZonePrefix = 0;
        *instructionColumn = 1;
    }
    bool HasFunctionTrace() override { return true; }
    int32_t GetMaxItems() override { return maxItems_; }
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override
    {
        const auto* own = static_cast<const BenchBuffer*>(buffer.get());
        AddFragment(BenchFragment(own->startTime, own->items));
    }

private:
    const int32_t maxItems_;
};

// The stand-in kernel and the instruction information the store reads, for one benchmark.
class Environment
{
public:
    Environment()
    {
        BindKernel(sim_.Table());
        SetInstrInfoServices(&instructions_);
        GetInstrInfo().Clear();
    }
    ~Environment()
    {
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
    }

private:
    KernelSim sim_;
    PlainInstructions instructions_;
};

// Counts the rows-changed notices of the primary trace window.
class NoticeLink final : public DbuTraceWindowLink
{
public:
    NoticeLink() { SetTraceWindowLink(this); }
    ~NoticeLink() override { SetTraceWindowLink(nullptr); }

    void TraceRowsChanged(int32_t, int64_t) override
    {
        std::lock_guard lock(mutex_);
        ++notices_;
        changed_.notify_all();
    }
    uint64_t Notices()
    {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    void WaitBeyond(uint64_t seen)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return notices_ > seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t notices_ = 0;
};

// Appends 60000-item fragments as the worker does; the store keeps ten of them. The fragment
// is built outside the measured time: that is the engine's share.
void StoreAppend(benchmark::State& state)
{
    Environment environment;
    BenchProvider provider(10 * kFragmentItems);
    provider.SetShowSource(state.range(0) != 0);
    DbuTraceStore& store = provider.Store();
    uint64_t time = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto fragment = BenchFragment(time, kFragmentItems);
        time += kFragmentItems;
        state.ResumeTiming();
        store.Append(std::move(fragment), Dbu::Trace::RawBatch{});
    }
    state.SetItemsProcessed(state.iterations() * kFragmentItems);
    uint64_t platformBytes = 0;
    uint64_t backendBytes = 0;
    store.MemoryUse(platformBytes, backendBytes);
    const int32_t held = std::max(store.ItemCount(), 1);
    state.counters["bytes_per_item"] = static_cast<double>(platformBytes + backendBytes) / held;
    state.counters["rows_per_item"] = static_cast<double>(store.GetRowCount64()) / held;
}
BENCHMARK(StoreAppend)->ArgName("show_source")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One row looked up at a time, spread over the rows held, while a second thread keeps the
// worker appending (and the store dropping) fragments.
void RowLookupWhileAppending(benchmark::State& state)
{
    Environment environment;
    BenchProvider provider(4 * kFragmentItems);
    provider.SetShowSource(true);
    for (int32_t fragment = 0; fragment < 4; ++fragment)
        provider.PushBuffer(
            std::make_unique<BenchBuffer>(uint64_t(fragment) * kFragmentItems, kFragmentItems));
    while (provider.Handler().BuffersDecoded() < 4)
        std::this_thread::yield();

    std::atomic<bool> stop{false};
    std::thread feeder(
        [&]
        {
            uint64_t pushed = 4;
            while (!stop)
            {
                // At most two buffers waiting: the queue stays short and the worker busy.
                if (pushed - provider.Handler().BuffersDecoded() < 2)
                {
                    provider.PushBuffer(
                        std::make_unique<BenchBuffer>(pushed * kFragmentItems, kFragmentItems));
                    ++pushed;
                }
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    std::vector<double> nanoseconds;
    nanoseconds.reserve(1 << 20);
    std::vector<std::string> cells;
    TraceEntryRecord record;
    uint64_t step = 0;
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        const uint64_t rows = provider.GetRowCount64();
        cells.clear();
        benchmark::DoNotOptimize(provider.GetLineCells(rows ? (step * 7919) % rows : 0, &cells, &record));
        const auto end = std::chrono::steady_clock::now();
        if (nanoseconds.size() < nanoseconds.capacity())
            nanoseconds.push_back(std::chrono::duration<double, std::nano>(end - begin).count());
        ++step;
    }
    stop = true;
    feeder.join();

    std::sort(nanoseconds.begin(), nanoseconds.end());
    if (!nanoseconds.empty())
    {
        state.counters["p50_ns"] = nanoseconds[nanoseconds.size() / 2];
        state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
    }
    state.counters["fragments_appended"] = static_cast<double>(provider.Handler().BuffersDecoded());
}
BENCHMARK(RowLookupWhileAppending)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// From PushBuffer to the windows being told the new row count, for one buffer of the given
// number of items; the worker ends a burst without sleeping.
void PushToRowsChanged(benchmark::State& state)
{
    Environment environment;
    NoticeLink notices;
    BenchProvider provider(10 * kFragmentItems);
    provider.SetShowSource(false);
    const auto items = static_cast<int32_t>(state.range(0));
    uint64_t time = 0;
    for (auto _ : state)
    {
        const uint64_t seen = notices.Notices();
        const auto begin = std::chrono::steady_clock::now();
        provider.PushBuffer(std::make_unique<BenchBuffer>(time, items));
        notices.WaitBeyond(seen);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        time += static_cast<uint64_t>(items);
    }
}
BENCHMARK(PushToRowsChanged)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(kFragmentItems)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

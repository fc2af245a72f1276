// The log store and its updater: records per second from the producer's push to the entries
// (fragments of 100 and 10,000 records; the event keeper alone, the whole event, data and
// interrupt logs with their summaries and stripe content, and the store with the data and the
// interrupt log's layouts and entry sizes), the memory a keeper holds at its limit, the cost of
// the close that drops old entries, how long a producer's push takes while the updater converts
// (its 99th percentile), and the rows per second of saving a full interrupt log.
#include "BenchInterruptTarget.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuEventLogKeeper.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuLogKeeperContainer.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStripeContent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

namespace
{

using Dbu::Trace::Timestamp;

constexpr uint64_t kRecordsPerRound = 1000000;

// Records of a log whose entries have `extra` words after the delta word.
struct StoreBenchRecord
{
    Timestamp time;
    uint32_t head = 0;
    uint32_t extraCount = 0;
    uint32_t extra[3] = {};
};

class StoreBenchKeeper final : public DbuLogKeeperContainer<StoreBenchRecord>
{
public:
    explicit StoreBenchKeeper(const DbuLogLayout& layout) : DbuLogKeeperContainer(0, layout) {}
    ~StoreBenchKeeper() override { StopUpdater(); }
    void SaveToFile() override {}
    void StoreSettings() override {}
    void LoadSettings() override {}
    void Initialise() override
    {
        SetSourceCount(Layout().sourceMask + 1);
        StartUpdater();
    }
    std::string Name() const override { return "Bench"; }
    void Record() { SetEnabled(true); }

protected:
    void ConvertRecords(const StoreBenchRecord* records, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            AddEntry(records[i].time, records[i].head, records[i].extraCount, records[i].extra);
    }
};

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wakes the producer when the updater has caught up, and keeps the updater's own CPU time.
class Drained
{
public:
    std::function<void()> Hook(const std::function<uint32_t()>& pending)
    {
        return [this, pending]
        {
            updaterCpu_.store(ThreadCpuSeconds());
            if (pending() != 0)
                return;
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        };
    }
    // The updater's CPU seconds as of the last fragment it finished.
    double UpdaterCpuSeconds() const { return updaterCpu_.load(); }
    void Wait(const std::function<uint32_t()>& pending)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pending() == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<double> updaterCpu_{0};
};

// Event records as the SWO decoder makes them: the four channels, each width, a PC on every
// third.
std::unique_ptr<EventLogRecord[]> EventRecords(uint64_t& ticks, uint32_t count)
{
    auto records = std::make_unique_for_overwrite<EventLogRecord[]>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ticks += 10;
        const uint8_t width = static_cast<uint8_t>((i % 3) << 2);
        const uint8_t pc = i % 3 == 0 ? 0x02 : 0x00;
        records[i] = {Timestamp::OfCount(0, ticks), i, 0x08000100 + i,
                      static_cast<uint8_t>(0x01 | width | pc), static_cast<uint8_t>(i % 4)};
    }
    return records;
}

// Records of the data log's shape (a source of four, up to three extra words) or the interrupt
// log's (a source of 1024, none or one).
std::unique_ptr<StoreBenchRecord[]> StoreRecords(const DbuLogLayout& layout, uint64_t& ticks, uint32_t count)
{
    auto records = std::make_unique_for_overwrite<StoreBenchRecord[]>(count);
    const uint32_t shift = layout.sourceShift % 32;
    for (uint32_t i = 0; i < count; ++i)
    {
        ticks += 10;
        StoreBenchRecord& record = records[i];
        record.time = Timestamp::OfCount(0, ticks);
        record.head = ((i * 7) & layout.sourceMask) << shift;
        record.extraCount = i % layout.maxEntryWords;
        record.extra[0] = i;
        record.extra[1] = 0x08000000 + i;
        record.extra[2] = ~i;
    }
    return records;
}

template <typename Keeper, typename Make>
void PushRounds(benchmark::State& state, Keeper& keeper, Drained& drained, const Make& make)
{
    const auto fragment = static_cast<uint32_t>(state.range(0));
    const auto pending = [&keeper] { return keeper.PendingFragments(); };
    uint64_t ticks = 0;
    double updaterCpu = 0;
    for (auto _ : state)
    {
        const double updaterBefore = drained.UpdaterCpuSeconds();
        for (uint64_t pushed = 0; pushed < kRecordsPerRound; pushed += fragment)
            keeper.PushFragment(make(ticks, fragment), fragment);
        drained.Wait(pending);
        updaterCpu += drained.UpdaterCpuSeconds() - updaterBefore;
    }
    const auto records = static_cast<double>(state.iterations() * kRecordsPerRound);
    state.SetItemsProcessed(static_cast<int64_t>(records));
    // The keeper's own core: what its updater spent, whatever else the machine runs.
    state.counters["records_per_updater_cpu_s"] = records / updaterCpu;
    state.counters["retained"] = keeper.GetEntryCount();
}

// The heap the process holds in use now, in bytes.
uint64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What a full event log costs once it has run at its limit for a while: the heap its open
// fragment, stored fragments and time indexes hold, per retained entry, and the process's peak
// resident memory (this benchmark runs first).
void BM_EventKeeperMemoryAtTheLimit(benchmark::State& state)
{
    for (auto _ : state)
    {
        const uint64_t before = HeapInUse();
        auto keeper = std::make_unique<DbuEventLogKeeper>(0);
        Drained drained;
        keeper->SetDrainHook(drained.Hook([&keeper] { return keeper->PendingFragments(); }));
        keeper->Attach(nullptr, nullptr);
        keeper->SetLogEnabled(true);
        uint64_t ticks = 0;
        for (uint64_t pushed = 0; pushed < 3 * DbuLogKeeper::kDefaultLogLimit; pushed += 1000)
            keeper->PushFragment(EventRecords(ticks, 1000), 1000);
        drained.Wait([&keeper] { return keeper->PendingFragments(); });
        const auto held = static_cast<double>(HeapInUse() - before);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["retained"] = keeper->GetEntryCount();
        state.counters["keeper_heap_MiB"] = held / (1 << 20);
        state.counters["bytes_per_entry"] = held / static_cast<double>(keeper->GetEntryCount());
        state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        keeper->StopUpdater();
    }
}
BENCHMARK(BM_EventKeeperMemoryAtTheLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EventKeeperIngest(benchmark::State& state)
{
    DbuEventLogKeeper keeper(0);
    Drained drained;
    keeper.SetDrainHook(drained.Hook([&keeper] { return keeper.PendingFragments(); }));
    keeper.Attach(nullptr, nullptr);
    keeper.SetLogEnabled(true);
    PushRounds(state, keeper, drained,
               [](uint64_t& ticks, uint32_t count) { return EventRecords(ticks, count); });
}
BENCHMARK(BM_EventKeeperIngest)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole ingest of a started event log: the store, the summary's statistics, the channel
// widths and the stripe content's samples, all on the keeper's updater. The figure to hold is
// records_per_updater_cpu_s: at least 5 million records per second per keeper.
void BM_EventLogWholeIngest(benchmark::State& state)
{
    DbuEventLogManager manager(0);
    DbuEventLogKeeper& keeper = *manager.Keeper();
    Drained drained;
    keeper.SetDrainHook(drained.Hook([&keeper] { return keeper.PendingFragments(); }));
    manager.Start();
    keeper.SetLogEnabled(true);
    PushRounds(state, keeper, drained,
               [](uint64_t& ticks, uint32_t count) { return EventRecords(ticks, count); });
    state.counters["stripe_samples"] = manager.GetStripeContent()->SampleCount(0);
}
BENCHMARK(BM_EventLogWholeIngest)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void StoreIngest(benchmark::State& state, const DbuLogLayout& layout)
{
    StoreBenchKeeper keeper(layout);
    Drained drained;
    keeper.SetDrainHook(drained.Hook([&keeper] { return keeper.PendingFragments(); }));
    keeper.Attach(nullptr, nullptr);
    keeper.Record();
    PushRounds(state, keeper, drained,
               [&layout](uint64_t& ticks, uint32_t count) { return StoreRecords(layout, ticks, count); });
}

void BM_DataLayoutIngest(benchmark::State& state)
{
    StoreIngest(state, kDataLogLayout);
}
BENCHMARK(BM_DataLayoutIngest)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InterruptLayoutIngest(benchmark::State& state)
{
    StoreIngest(state, kStateLogLayout);
}
BENCHMARK(BM_InterruptLayoutIngest)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The store alone, on the caller's thread: one-word event entries of four channels, the limit
// dropping old ones in the steady state.
void BM_StoreAddEntry(benchmark::State& state)
{
    StoreBenchKeeper keeper(kEventLogLayout);
    keeper.SetSourceCount(4);
    uint64_t ticks = 0;
    uint32_t i = 0;
    for (auto _ : state)
    {
        keeper.AddEntry(Timestamp::OfCount(0, ticks += 10), (i % 4) << 30, 0, nullptr);
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StoreAddEntry);

// The one close that finds the log over its limit: whole fragments go, the indexes are pruned.
// Each round fills a fresh store to just before that close, untimed.
void BM_LimitDrop(benchmark::State& state)
{
    for (auto _ : state)
    {
        StoreBenchKeeper keeper(kEventLogLayout);
        keeper.SetSourceCount(4);
        // 98 fragments of 1024 one-word entries; the next entry closes the 98th.
        uint64_t ticks = 0;
        for (uint32_t i = 0; i < 98 * 1024; ++i)
            keeper.AddEntry(Timestamp::OfCount(0, ticks += 10), (i % 4) << 30, 0, nullptr);
        const auto start = std::chrono::steady_clock::now();
        keeper.AddEntry(Timestamp::OfCount(0, ticks += 10), 0, 0, nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (keeper.GetFirstSequence() != 5120)
            state.SkipWithError("the close dropped nothing");
    }
}
BENCHMARK(BM_LimitDrop)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The producer's side while the updater converts fragments of 10,000 event records: how long each
// push takes (the push waits for the queue's lock only).
void BM_PushLatencyWhileConverting(benchmark::State& state)
{
    DbuEventLogKeeper keeper(0);
    Drained drained;
    keeper.SetDrainHook(drained.Hook([&keeper] { return keeper.PendingFragments(); }));
    keeper.Attach(nullptr, nullptr);
    keeper.SetLogEnabled(true);
    constexpr uint32_t kFragment = 10000;
    constexpr uint32_t kPushes = 400;
    std::vector<double> microseconds;
    microseconds.reserve(kPushes);
    uint64_t ticks = 0;
    for (auto _ : state)
    {
        for (uint32_t push = 0; push < kPushes; ++push)
        {
            std::unique_ptr<EventLogRecord[]> records = EventRecords(ticks, kFragment);
            const auto start = std::chrono::steady_clock::now();
            keeper.PushFragment(std::move(records), kFragment);
            const auto took = std::chrono::steady_clock::now() - start;
            microseconds.push_back(std::chrono::duration<double, std::micro>(took).count());
        }
        drained.Wait([&keeper] { return keeper.PendingFragments(); });
    }
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&microseconds](double share) {
        return microseconds[std::min(microseconds.size() - 1,
                                     static_cast<size_t>(share * microseconds.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = microseconds.back();
}
BENCHMARK(BM_PushLatencyWhileConverting)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Data-watch records as the SWO decoder makes them: two sources, a PC and a 4-byte value on
// each write, an address offset on every fourth, the time exact.
std::unique_ptr<DataLogRecord[]> DataBenchRecords(uint64_t& ticks, uint32_t count)
{
    auto records = std::make_unique_for_overwrite<DataLogRecord[]>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ticks += 10;
        const uint8_t address = i % 4 == 0 ? 0x04 : 0x00;
        records[i] = {Timestamp::OfCount(0, ticks),
                      0x08000100 + i,
                      i,
                      static_cast<uint16_t>(i & 0x1FF),
                      static_cast<uint8_t>(i % 2),
                      static_cast<uint8_t>(0x01 | 0x02 | 0x08 | 0x10 | 0x60 | address),
                      0};
    }
    return records;
}

// The whole ingest of a started data log: the store, the summary's counters and statistics and
// the stripe content's samples, on the keeper's updater. The figure to hold is
// records_per_updater_cpu_s: at least 5 million records per second per keeper.
void BM_DataLogWholeIngest(benchmark::State& state)
{
    DbuDataLogManager manager(0);
    DbuDataLogKeeper& keeper = *manager.Keeper();
    Drained drained;
    keeper.SetDrainHook(drained.Hook([&keeper] { return keeper.PendingFragments(); }));
    manager.Start();
    for (const char* name : {"first", "second"})
    {
        DataLogSourceInfo info;
        info.desc = name;
        manager.AddSource(info);
    }
    keeper.SetLogEnabled(true);
    PushRounds(state, keeper, drained,
               [](uint64_t& ticks, uint32_t count) { return DataBenchRecords(ticks, count); });
}
BENCHMARK(BM_DataLogWholeIngest)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Starts a log's manager with its keeper's drain counted, its states known and its log on.
void StartRecording(DbuIntLogManager& manager, DbuStateLogKeeper& keeper, Drained& drained)
{
    keeper.SetDrainHook(drained.Hook([&keeper] { return keeper.PendingFragments(); }));
    manager.Start();
    manager.LoadStates();
    keeper.SetLogEnabled(true);
}

// Exception records: SysTick entered and left, with PendSV nested inside every third stay.
std::unique_ptr<DbuStateLog[]> InterruptBenchRecords(uint64_t& ticks, uint32_t count)
{
    static constexpr struct
    {
        uint16_t id;
        uint8_t status;
    } kCycle[] = {{15, 3}, {15, 4}, {15, 3}, {15, 4}, {15, 3}, {14, 3}, {14, 4}, {15, 4}};
    auto records = std::make_unique_for_overwrite<DbuStateLog[]>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ticks += 25;
        const auto& step = kCycle[(ticks / 25) % std::size(kCycle)];
        records[i] = {Timestamp::OfCount(0, ticks), 0, step.id, static_cast<uint8_t>(step.status | 0x08), 0};
    }
    return records;
}

// The whole ingest of a started interrupt log: nesting levels, the store, the summary's
// statistics and the stripe content, on the keeper's updater. At least 5 million records per
// second per keeper (records_per_updater_cpu_s).
void BM_InterruptLogWholeIngest(benchmark::State& state)
{
    BenchInterruptTarget target;
    DbuIntLogManager manager(target, 0);
    DbuStateLogKeeper& keeper = *manager.Keeper();
    Drained drained;
    StartRecording(manager, keeper, drained);
    PushRounds(state, keeper, drained,
               [](uint64_t& ticks, uint32_t count) { return InterruptBenchRecords(ticks, count); });
}
BENCHMARK(BM_InterruptLogWholeIngest)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Saving an interrupt log of 100,000 entries, each leave with its duration: rows per second of
// the whole file (at least 1 million).
void BM_InterruptLogSave(benchmark::State& state)
{
    BenchInterruptTarget target;
    DbuIntLogManager manager(target, 0);
    DbuStateLogKeeper& keeper = *manager.Keeper();
    Drained drained;
    StartRecording(manager, keeper, drained);
    uint64_t ticks = 0;
    for (uint32_t pushed = 0; pushed < DbuLogKeeper::kDefaultLogLimit; pushed += 10000)
        keeper.PushFragment(InterruptBenchRecords(ticks, 10000), 10000);
    drained.Wait([&keeper] { return keeper.PendingFragments(); });
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench_interrupt_log.log";
    for (auto _ : state)
        benchmark::DoNotOptimize(keeper.WriteStateLogFile(path.string()));
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * keeper.GetEntryCount());
    state.counters["rows"] = keeper.GetEntryCount();
}
BENCHMARK(BM_InterruptLogSave)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

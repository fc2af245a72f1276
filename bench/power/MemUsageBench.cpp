// The memory usage log: the cost of one sampling pass (the host's memory figure read from the
// process's status, the record made and handed over) and the keeper's ingest of records.
#include "norfra/UxProcessMemory.h"
#include "power/DbuMemUsageManager.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace
{

// Goal: under 50 us a pass, 0.05 % of its 100 ms period. Every pass is due (the clock steps a
// period a pass), so each reads the figure and makes and hands over a record.
void BM_MemUsageSamplingPass(benchmark::State& state)
{
    double now = 0;
    uint64_t handed = 0;
    DbuMemUsageSampler sampler({[&now] { return now; },
                                [](uint64_t& bytes) { return UxGetProcessMemoryUsage(bytes); },
                                [&handed](std::unique_ptr<DbuMemUsageRecord[]> record)
                                {
                                    handed += record[0].usage != 0;
                                    return true;
                                }});
    sampler.SetPeriod(100);
    sampler.SetEnabled(true);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(sampler.RunPass(now));
        now += 100;
    }
    state.counters["samples"] = static_cast<double>(handed);
}
BENCHMARK(BM_MemUsageSamplingPass)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kMemUsageBenchFragment = 1000;
constexpr uint64_t kMemUsageBenchRecordsPerRound = 2000000;

// Goal: 5 M records a second or more. The log records, so every record becomes a statistic, a
// stripe sample and an entry; from the first round on the keeper runs at its limit.
void BM_MemUsageKeeperIngest(benchmark::State& state)
{
    DbuMemUsageManager manager;
    std::mutex mutex;
    std::condition_variable drained;
    manager.Keeper()->SetDrainHook(
        [&]
        {
            std::lock_guard lock(mutex);
            drained.notify_all();
        });
    manager.Start();
    manager.Keeper()->SetLogEnabled(true);
    uint64_t ms = 0;
    for (auto _ : state)
    {
        for (uint64_t done = 0; done < kMemUsageBenchRecordsPerRound; done += kMemUsageBenchFragment)
        {
            auto fragment = std::make_unique<DbuMemUsageRecord[]>(kMemUsageBenchFragment);
            for (uint32_t index = 0; index < kMemUsageBenchFragment; ++index)
                fragment[index] = {Dbu::Trace::Timestamp::OfCount(13, ms += 100),
                                   static_cast<uint32_t>(100000 + (ms & 0xFFF))};
            manager.Keeper()->PushFragment(std::move(fragment), kMemUsageBenchFragment);
        }
        std::unique_lock lock(mutex);
        drained.wait(lock, [&] { return manager.Keeper()->PendingFragments() == 0; });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMemUsageBenchRecordsPerRound));
}
BENCHMARK(BM_MemUsageKeeperIngest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

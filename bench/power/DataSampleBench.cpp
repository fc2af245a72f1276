// Data sampling: the sampler thread's pass timing at its 10 ms period on a loaded machine (every
// core kept busy by spinning threads; goal: the 99th percentile of a pass's lateness under 2 ms,
// stamps strictly rising), and the keeper's ingest of sampler records with four sampled slots
// (goal: at least 5 million records a second).
#include "logs/DbuStripeContent.h"
#include "power/DbuDataSampleManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using DataSampleBenchClock = std::chrono::steady_clock;

// Every core busy while it lives.
class DataSampleBenchLoad
{
public:
    DataSampleBenchLoad()
    {
        // hardware_concurrency may return 0 when unknown; the max keeps at least one spinner.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned core = 0; core < cores; ++core)
            spinners_.emplace_back(
                [this]
                {
                    // volatile keeps the increment from being optimized away, so each spinner
                    // really occupies its core.
                    volatile uint64_t spin = 0;
                    // A relaxed load is enough: the flag only has to be seen eventually, and no
                    // other data is handed over through it.
                    while (!stop_.load(std::memory_order_relaxed))
                        spin = spin + 1;
                });
    }
    ~DataSampleBenchLoad()
    {
        // Each spinner leaves its loop at its next check of the flag, so the joins return.
        stop_.store(true);
        for (std::thread& spinner : spinners_)
            spinner.join();
    }

private:
    // Declared before spinners_, so the flag exists before any thread reads it.
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

void BM_DataSamplerPassLateness(benchmark::State& state)
{
    // 200 passes give 199 gaps between arrivals.
    constexpr size_t kPasses = 200;
    std::vector<double> lateness;
    bool rising = true;
    for (auto _ : state)
    {
        // The load is made before the sampler and destroyed after it, so every pass, including the
        // stop, runs on a busy machine.
        const DataSampleBenchLoad load;
        uint32_t memory = 0;
        DbuDataSampler sampler(nullptr,
                               [&memory](const DkLocation&, uint32_t, uint32_t& value) -> int16_t
                               {
                                   // Each read returns a value one higher than the last, so
                                   // successive records differ.
                                   value = ++memory;
                                   return 0;
                               });
        std::mutex mutex;
        std::condition_variable done;
        std::vector<DataSampleBenchClock::time_point> arrivals;
        std::vector<uint64_t> stamps;
        sampler.SetSink(
            [&](const DbuDataSample& record)
            {
                // The mutex guards arrivals and stamps against the waiting thread's reads below.
                std::lock_guard lock(mutex);
                arrivals.push_back(DataSampleBenchClock::now());
                stamps.push_back(record.time.Count());
                done.notify_all();
            });
        sampler.SetSlot(0, DkLocation{0, 0, 0x20000000}, 4, 10);
        sampler.SetEnabled(true);
        sampler.OnTargetStarted();
        sampler.StartThread();
        {
            std::unique_lock lock(mutex);
            // The predicate guards against spurious wakes; more than 200 records may arrive before
            // the stop, and only the first kPasses are used.
            done.wait(lock, [&] { return arrivals.size() >= kPasses; });
        }
        // The thread is stopped before the vectors are read.
        sampler.StopThread();
        std::lock_guard lock(mutex);
        for (size_t index = 1; index < kPasses; ++index)
        {
            const double gap =
                std::chrono::duration<double, std::milli>(arrivals[index] - arrivals[index - 1]).count();
            // Lateness is the gap beyond kPassMs, floored at 0: if kPassMs is 10, a gap of 11.7 ms
            // gives 1.7 and an early 9.5 ms gives 0.
            lateness.push_back(std::max(0.0, gap - DbuDataSampler::kPassMs));
            // Once a stamp fails to rise, rising stays false.
            rising = rising && stamps[index] > stamps[index - 1];
        }
    }
    std::sort(lateness.begin(), lateness.end());
    // With 199 values the index is 199 * 99 / 100 = 197, the 198th smallest.
    state.counters["p99_lateness_ms"] = lateness.empty() ? 0.0 : lateness[lateness.size() * 99 / 100];
    state.counters["max_lateness_ms"] = lateness.empty() ? 0.0 : lateness.back();
    state.counters["stamps_rising"] = rising ? 1 : 0;
}
BENCHMARK(BM_DataSamplerPassLateness)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A sampling clock that never moves: the ingest measures the keeper, not the sampler.
class DataSampleBenchStillClock final : public DbuDataSampleClock
{
public:
    // The time never advances and sleeps return at once.
    double NowMs() override { return 0; }
    void Sleep(uint32_t) override {}
};

class DataSampleBenchValidator final : public DbuDataSampleValidator
{
public:
    // Every location is allowed, so no setup entry is refused.
    bool IsSamplingAllowed(const DbuDataSampleLocation&, std::string&) override { return true; }
};

void BM_DataSampleKeeperIngest(benchmark::State& state)
{
    constexpr uint32_t kBatch = 1000;
    constexpr uint32_t kBatches = 200;
    DataSampleBenchValidator validator;
    std::mutex mutex;
    std::condition_variable drained;
    DbuDataSampleManagerParts parts;
    parts.clock = std::make_unique<DataSampleBenchStillClock>();
    parts.keeperDrained = [&]
    {
        // Taking the mutex before notifying means the wake cannot fall between the waiter's check
        // of the predicate and its wait.
        std::lock_guard lock(mutex);
        drained.notify_all();
    };
    CreateDataSampleManager(&validator, std::move(parts));
    DbuDataSampleManager& manager = *GetDataSampleManager();
    for (uint32_t slot = 0; slot < DbuDataSample::kSlots; ++slot)
    {
        DbuDataSampleSetupEntry entry;
        entry.expression = "v" + std::to_string(slot);
        // Slots are 4 bytes apart: slot 2 is at 0x20000008.
        entry.location = DkLocation{0, 0, 0x20000000u + 4 * slot};
        entry.size = 4;
        entry.active = true;
        // The key the manager gives back is not used.
        int32_t key = 0;
        manager.AddSetupEntry(entry, key);
    }
    DbuDataSampleKeeper& keeper = *manager.Keeper();
    keeper.SetLogEnabled(true);
    // tick carries across iterations, so record times keep rising.
    uint64_t tick = 0;
    for (auto _ : state)
    {
        for (uint32_t batch = 0; batch < kBatches; ++batch)
        {
            auto records = std::make_unique<DbuDataSample[]>(kBatch);
            for (uint32_t index = 0; index < kBatch; ++index)
            {
                DbuDataSample& record = records[index];
                // The time uses tick before the increment and the values use it after, so a
                // record's values start one above its tick.
                record.time = Dbu::Trace::Timestamp::OfCount(DbuDataSampler::kClockIndex, (tick++) * 1000);
                for (uint32_t slot = 0; slot < DbuDataSample::kSlots; ++slot)
                {
                    record.value[slot] = static_cast<uint32_t>(tick + slot);
                    record.status[slot] = DbuDataSample::kValid;
                }
            }
            keeper.PushFragment(std::move(records), kBatch);
        }
        std::unique_lock lock(mutex);
        // Each iteration ends only once the keeper has taken every fragment pushed in it.
        drained.wait(lock, [&] { return keeper.PendingFragments() == 0; });
    }
    // Each iteration counts 1000 × 200 = 200,000 records.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch * kBatches);
    // The manager is destroyed once every iteration is done, ending the pair with its creation
    // above.
    DestroyDataSampleManager();
}
BENCHMARK(BM_DataSampleKeeperIngest)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The power pipeline's keeper: samples per second from the probe side's batches of 100 through
// the probe manager's filter to the stored entries, the memory a keeper holds at its limit of
// 1,000,000 entries with two channels, the cost of reading an entry at a random row and of
// finding one by time, and saving a full log while samples keep arriving.
#include "logs/DbuStripeContent.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <malloc.h>
#include <time.h>

namespace
{

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

constexpr uint32_t kBatch = 100;
constexpr uint64_t kSamplesPerRound = 2000000;

// A probe side that reports `channels` current channels and accepts whatever it is asked.
class BenchPowerTarget final : public DbuPowerTargetApi
{
public:
    explicit BenchPowerTarget(uint32_t channels) : channels_(channels) {}
    bool GetChannel(uint32_t index, DbuPowerProbeChannel& out) override
    {
        if (index >= channels_)
            return false;
        out.kind = 2;
        out.name = L"I" + std::to_wstring(index);
        out.unit = 1;
        out.valueMax = out.rawMax = 65535;
        out.pcSizeInBytes = 4;
        out.defaultEnabled = true;
        return true;
    }
    uint32_t GetMaxRate() override { return 100000; }
    uint32_t SetRate(uint32_t rate, uint32_t* actual) override
    {
        if (actual)
            *actual = rate;
        return rate;
    }
    int SetCapture(int on) override { return on; }
    bool SetChannelEnabled(uint32_t, bool) override { return true; }

private:
    uint32_t channels_;
};

// The power log made as a session makes it, recording, with a wait for its updater.
class BenchPowerLog
{
public:
    explicit BenchPowerLog(uint32_t channels) : target_(channels)
    {
        probe_ = std::make_unique<DbuPowerProbeManager>(false, target_);
        probe_->SetPowerManager(CreatePowerManager(false, *probe_));
        Keeper().SetDrainHook(
            [this]
            {
                updaterCpu_.store(ThreadCpuSeconds());
                std::lock_guard lock(mutex_);
                if (watchLatency_ && !pushedAt_.empty())
                {
                    latencies_.push_back(std::chrono::steady_clock::now() - pushedAt_.front());
                    pushedAt_.pop_front();
                }
                drained_.notify_all();
            });
        probe_->PowerManager()->Start();
        probe_->Start();
        Keeper().SetLogEnabled(true);
        channels_ = channelCount();
    }

    DbuPowerKeeper& Keeper() { return *probe_->PowerManager()->Keeper(); }
    DbuStripeContent& StripeContent() { return *probe_->PowerManager()->GetStripeContent(); }
    // The updater's CPU seconds as of the last batch it finished.
    double UpdaterCpuSeconds() const { return updaterCpu_.load(); }

    // Pushes `count` samples of every channel in batches of kBatch, the pc known, then waits
    // until the updater has stored them.
    void Push(uint64_t count, uint64_t& ticks)
    {
        for (uint64_t done = 0; done < count; done += kBatch)
            PushBatch(ticks);
        WaitForUpdater();
    }
    void WaitForUpdater()
    {
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [this] { return Keeper().PendingFragments() == 0; });
    }
    // From here on each batch's time from its push until the updater stored it is noted.
    void WatchLatency(bool on)
    {
        std::lock_guard lock(mutex_);
        watchLatency_ = on;
        pushedAt_.clear();
        latencies_.clear();
    }
    std::vector<std::chrono::steady_clock::duration> Latencies()
    {
        std::lock_guard lock(mutex_);
        return latencies_;
    }
    void PushBatch(uint64_t& ticks)
    {
        const uint32_t channels = channels_;
        {
            auto batch = std::make_unique<DbuPowerSample[]>(kBatch);
            for (uint32_t index = 0; index < kBatch; ++index)
            {
                DbuPowerSample& sample = batch[index];
                sample.time = Dbu::Trace::Timestamp::OfCount(0, ticks += 100);
                sample.pc = 0x08000000 + index * 2;
                for (uint32_t channel = 0; channel < channels; ++channel)
                {
                    sample.flags[channel] = DbuPowerSample::kValueRead | DbuPowerSample::kPcKnown;
                    sample.value[channel] = static_cast<uint32_t>(ticks + channel) & 0xFFFF;
                }
            }
            {
                std::lock_guard lock(mutex_);
                if (watchLatency_)
                    pushedAt_.push_back(std::chrono::steady_clock::now());
            }
            probe_->PushSamples(std::move(batch), kBatch);
        }
    }

private:
    uint32_t channelCount() const
    {
        uint32_t count = 0;
        DbuPowerChannelSetup setup;
        while (count < DbuPowerSample::kChannels && probe_->GetChannelSetup(count, setup))
            ++count;
        return count;
    }

    BenchPowerTarget target_;
    std::unique_ptr<DbuPowerProbeManager> probe_;
    std::mutex mutex_;
    std::condition_variable drained_;
    std::atomic<double> updaterCpu_{0};
    uint32_t channels_ = 0;
    bool watchLatency_ = false;
    std::deque<std::chrono::steady_clock::time_point> pushedAt_;
    std::vector<std::chrono::steady_clock::duration> latencies_;
};

// Goal: 5 M samples a second or more per keeper. Rounds follow each other without a clear: from
// the first round on the keeper runs at its limit, dropping old entries as new ones come.
void BM_PowerKeeperIngest(benchmark::State& state)
{
    BenchPowerLog log(1);
    uint64_t ticks = 0;
    double updaterCpu = 0;
    for (auto _ : state)
    {
        const double updaterBefore = log.UpdaterCpuSeconds();
        log.Push(kSamplesPerRound, ticks);
        updaterCpu += log.UpdaterCpuSeconds() - updaterBefore;
    }
    const auto samples = static_cast<double>(state.iterations() * kSamplesPerRound);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // The keeper's own core: what its updater spent, whatever else the machine runs.
    state.counters["samples_per_updater_cpu_s"] = samples / updaterCpu;
}
BENCHMARK(BM_PowerKeeperIngest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// Goal: at most 64 bytes an entry at the limit, two channels (the pc and two values stored): the
// whole log (bytesPerEntry) and the keeper alone, without the timeline's samples.
void BM_PowerKeeperMemoryAtTheLimit(benchmark::State& state)
{
    for (auto _ : state)
    {
        const size_t before = HeapInUse();
        BenchPowerLog log(2);
        uint64_t ticks = 0;
        log.Push(DbuPowerKeeper::kPowerLogLimit, ticks);
        const size_t after = HeapInUse();
        const uint32_t entries = log.Keeper().GetEntryCount();
        state.counters["entries"] = entries;
        state.counters["bytesPerEntry"] = static_cast<double>(after - before) / entries;
        // Without the timeline's samples (16 bytes a channel and entry), the keeper's own share.
        for (uint32_t channel = 0; channel < 2; ++channel)
            log.StripeContent().ResetSource(channel);
        malloc_trim(0);
        state.counters["keeperBytesPerEntry"] = static_cast<double>(HeapInUse() - before) / entries;
    }
}
BENCHMARK(BM_PowerKeeperMemoryAtTheLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

// Goal: at most 1 us a read at a random row.
void BM_PowerGetEntryAtRow(benchmark::State& state)
{
    BenchPowerLog log(2);
    uint64_t ticks = 0;
    log.Push(DbuPowerKeeper::kPowerLogLimit, ticks);
    const uint32_t rows = log.Keeper().GetEntryCount();
    std::mt19937 random(55);
    std::uniform_int_distribution<uint32_t> row(0, rows - 1);
    DbuPowerEntry entry;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(log.Keeper().GetEntryAtRow(row(random), entry));
        benchmark::DoNotOptimize(entry.value[1]);
    }
}
BENCHMARK(BM_PowerGetEntryAtRow)->Unit(benchmark::kNanosecond);

// Lookups by time at random times across a full log, as a stripe makes them: the entry in force
// over all entries, then a channel's next one (two lookups an iteration).
void BM_PowerFindEntryByTime(benchmark::State& state)
{
    BenchPowerLog log(2);
    uint64_t ticks = 0;
    log.Push(DbuPowerKeeper::kPowerLogLimit, ticks);
    Dbu::Trace::Timestamp first;
    Dbu::Trace::Timestamp last;
    if (!log.Keeper().GetFirstTime(first) || !log.Keeper().GetLastTime(last))
    {
        state.SkipWithError("the log holds no entry");
        return;
    }
    std::mt19937 random(55);
    std::uniform_int_distribution<uint64_t> at(first.Count(), last.Count());
    Dbu::Trace::Timestamp found;
    uint64_t sequence = 0;
    for (auto _ : state)
    {
        const Dbu::Trace::Timestamp time = Dbu::Trace::Timestamp::OfCount(0, at(random));
        benchmark::DoNotOptimize(log.Keeper().FindPrevEntry(time, found, sequence));
        benchmark::DoNotOptimize(log.Keeper().FindNextSourceEntry(1, time, found, sequence));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_PowerFindEntryByTime)->Unit(benchmark::kNanosecond);

// Goal: 2 M rows a second or more saving a full log (1,000,000 entries, two channels), while the
// probe side pushes a batch of 100 samples every millisecond; the samples' time from push to
// stored stays under 1 ms at the 99th percentile (p99_push_to_store_us), since the save copies
// the entries a chunk at a time under the keeper lock and writes outside it.
void BM_PowerSaveWhileSamplesArrive(benchmark::State& state)
{
    BenchPowerLog log(2);
    uint64_t ticks = 0;
    log.Push(DbuPowerKeeper::kPowerLogLimit, ticks);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zel_bench_power_" + std::to_string(::getpid()) + ".log"))
            .string();
    double saveSeconds = 0;
    uint64_t rows = 0;
    std::vector<double> latencies;
    std::vector<double> quietLatencies;
    // The probe side's pace while `work` runs; the batches' times from push to stored into `into`.
    const auto whilePushing = [&log, &ticks](const std::function<void()>& work, std::vector<double>& into)
    {
        log.WatchLatency(true);
        std::atomic<bool> running{true};
        std::thread producer(
            [&]
            {
                uint64_t producerTicks = ticks;
                while (running.load())
                {
                    log.PushBatch(producerTicks);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ticks = producerTicks;
            });
        work();
        running = false;
        producer.join();
        log.WaitForUpdater();
        for (const auto latency : log.Latencies())
            into.push_back(std::chrono::duration<double, std::micro>(latency).count());
        log.WatchLatency(false);
    };
    for (auto _ : state)
    {
        const uint32_t entries = log.Keeper().GetEntryCount();
        whilePushing(
            [&]
            {
                const auto start = std::chrono::steady_clock::now();
                if (!log.Keeper().WritePowerFile(path))
                    state.SkipWithError("the file could not be written");
                saveSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            },
            latencies);
        rows += entries;
        // The same pace without a save: what the machine's scheduling alone costs.
        whilePushing([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }, quietLatencies);
    }
    std::remove(path.c_str());
    state.counters["rows_per_s"] = static_cast<double>(rows) / saveSeconds;
    const auto p99 = [](std::vector<double>& values)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() * 99 / 100];
    };
    state.counters["batches"] = static_cast<double>(latencies.size());
    state.counters["p99_push_to_store_us"] = p99(latencies);
    state.counters["p99_without_save_us"] = p99(quietLatencies);
}
BENCHMARK(BM_PowerSaveWhileSamplesArrive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

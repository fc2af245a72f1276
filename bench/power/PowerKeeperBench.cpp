// The power pipeline's keeper: samples per second from the probe side's batches of 100 through
// the probe manager's filter to the stored entries, the memory a keeper holds at its limit of
// 1,000,000 entries with two channels, and the cost of reading an entry at a random row and of
// finding one by time.
#include "logs/DbuStripeContent.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>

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
                drained_.notify_all();
            });
        probe_->PowerManager()->Start();
        probe_->Start();
        Keeper().SetLogEnabled(true);
    }

    DbuPowerKeeper& Keeper() { return *probe_->PowerManager()->Keeper(); }
    DbuStripeContent& StripeContent() { return *probe_->PowerManager()->GetStripeContent(); }
    // The updater's CPU seconds as of the last batch it finished.
    double UpdaterCpuSeconds() const { return updaterCpu_.load(); }

    // Pushes `count` samples of every channel in batches of kBatch, the pc known, then waits
    // until the updater has stored them.
    void Push(uint64_t count, uint64_t& ticks)
    {
        const uint32_t channels = channelCount();
        for (uint64_t done = 0; done < count; done += kBatch)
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
            probe_->PushSamples(std::move(batch), kBatch);
        }
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [this] { return Keeper().PendingFragments() == 0; });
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

} // namespace

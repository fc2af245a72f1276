#pragma once
// The memory usage log's producer: a thread that asks the host for the process's memory figure
// once a period (100 ms) of real time and hands each sample to the log's keeper. A pass takes at
// most one sample, and the samples keep to the period's grid: a sampler that was held up takes
// one sample for the periods it missed and the next on the grid, and a period shorter than a
// pass gives one sample a pass. Between passes the thread waits until the next sample is due, at
// most a pass (100 ms).
//
// The thread waits between passes on a condition that Stop signals, and Stop joins it: once Stop
// returns the thread has ended, whatever it was doing. The switches the thread reads (sampling,
// the next due time) are atomics written by the notification thread.
#include "power/DbuMemUsageKeeper.h"
#include "runtime/GeThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Milliseconds of real time since the library first asked (its first call answers 0). The base
// is kept for the life of the library, so that the stamps of later sessions follow on.
double DbuMemUsageElapsedMs();

class DbuMemUsageSampler
{
public:
    // Where the sampler takes its time and figures from and hands its samples to; the
    // defaults are the library's real clock, the host's memory figure and the live keeper.
    struct Sources
    {
        std::function<double()> elapsedMs;
        std::function<bool(uint64_t& bytes)> memoryBytes;
        std::function<bool(std::unique_ptr<DbuMemUsageRecord[]> record)> push;
    };
    static constexpr uint32_t kPassMs = 100;

    DbuMemUsageSampler();
    explicit DbuMemUsageSampler(Sources sources);
    // Stops the thread when it still runs.
    ~DbuMemUsageSampler();
    DbuMemUsageSampler(const DbuMemUsageSampler&) = delete;
    DbuMemUsageSampler& operator=(const DbuMemUsageSampler&) = delete;

    // Switches sampling; switched on, the first sample is due at once.
    void SetEnabled(bool on);
    bool IsEnabled() const { return sampling_.load(); }
    void SetPeriod(uint32_t milliseconds) { period_.store(milliseconds); }
    // Starts the thread "Mem Usage Sampler bg sampling"; nothing when it was started before.
    void StartThread();
    // Switches sampling off, wakes the thread and waits for its end. Not from the thread.
    void Stop();
    bool IsThreadRunning() const { return thread_ != nullptr; }

    // One pass at `now` (milliseconds): a sample when sampling is on and one is due. Answers
    // whether a sample was handed over. The thread's body; tests run it on a stepped clock.
    bool RunPass(double now);

private:
    class BackgroundUpdater final : public GeThread::Start
    {
    public:
        explicit BackgroundUpdater(DbuMemUsageSampler& sampler) : sampler_(sampler) {}
        void Run() override;

    private:
        DbuMemUsageSampler& sampler_;
    };

    void Run();
    // Waits one pass; false once the stop was asked.
    bool WaitPass();

    Sources sources_;
    std::atomic<bool> sampling_{false};
    std::atomic<double> nextDue_{0.0};
    std::atomic<uint32_t> period_{0};
    std::mutex stopMutex_;
    std::condition_variable stopCondition_;
    bool stopRequested_ = false;
    BackgroundUpdater updater_{*this};
    std::unique_ptr<GeThread> thread_;
};

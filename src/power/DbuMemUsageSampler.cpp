#include "power/DbuMemUsageSampler.h"

#include "norfra/UxProcessMemory.h"
#include "norfra/UxProfilerThreadName.h"
#include "power/DbuRealTimepiece.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{

DbuMemUsageSampler::Sources MemUsageLibrarySources()
{
    return {&DbuMemUsageElapsedMs, [](uint64_t& bytes) { return UxGetProcessMemoryUsage(bytes); },
            [](std::unique_ptr<DbuMemUsageRecord[]> record)
            { return PushMemUsageRecord(std::move(record)); }};
}

} // namespace

double DbuMemUsageElapsedMs()
{
    // A monotonic clock of wall time: the process's CPU time would hardly move while the sampler
    // sleeps.
    static const uint64_t base = GetTickCount64();
    return static_cast<double>(GetTickCount64() - base);
}

DbuMemUsageSampler::DbuMemUsageSampler() : DbuMemUsageSampler(MemUsageLibrarySources()) {}

DbuMemUsageSampler::DbuMemUsageSampler(Sources sources) : sources_(std::move(sources))
{
    DbuRealTimepiece::Register();
}

DbuMemUsageSampler::~DbuMemUsageSampler()
{
    Stop();
}

void DbuMemUsageSampler::SetEnabled(bool on)
{
    if (on)
        nextDue_.store(sources_.elapsedMs());
    sampling_.store(on);
}

void DbuMemUsageSampler::StartThread()
{
    if (thread_)
        return;
    {
        std::lock_guard lock(stopMutex_);
        stopRequested_ = false;
    }
    thread_ = std::make_unique<GeThread>(updater_, "Mem Usage Sampler bg sampling");
}

void DbuMemUsageSampler::Stop()
{
    SetEnabled(false);
    if (!thread_)
        return;
    {
        std::lock_guard lock(stopMutex_);
        stopRequested_ = true;
    }
    stopCondition_.notify_all();
    thread_->Join();
    thread_.reset();
}

bool DbuMemUsageSampler::RunPass(double now)
{
    if (!sampling_.load())
        return false;
    const double due = nextDue_.load();
    if (due > now)
        return false;
    // The next sample is due at the first point of the period's grid after now: a sampler that
    // was held up takes one sample for the periods it missed, and the next pass is on the grid
    // again, never a burst of samples a few milliseconds apart to catch up.
    const double period = std::max<double>(period_.load(), 1.0);
    nextDue_.store(due + (std::floor((now - due) / period) + 1) * period);
    uint64_t bytes = 0;
    if (!sources_.memoryBytes(bytes))
        return false;
    auto record = std::make_unique<DbuMemUsageRecord[]>(1);
    record[0].time = Dbu::Trace::Timestamp::OfCount(DbuRealTimepiece::kIndex, static_cast<uint64_t>(now));
    const uint64_t kilobytes = bytes / 1000;
    record[0].usage = kilobytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                       : static_cast<uint32_t>(kilobytes);
    return sources_.push(std::move(record));
}

void DbuMemUsageSampler::Run()
{
    do
        RunPass(sources_.elapsedMs());
    while (WaitPass());
}

bool DbuMemUsageSampler::WaitPass()
{
    // Until the next sample is due, and never longer than a pass: a fixed pause would let the
    // samples drift later by the time each pass takes.
    double wait = kPassMs;
    if (sampling_.load())
    {
        const double untilDue = nextDue_.load() - sources_.elapsedMs();
        wait = untilDue < 1 ? 1 : untilDue < kPassMs ? untilDue : kPassMs;
    }
    std::unique_lock lock(stopMutex_);
    return !stopCondition_.wait_for(lock, std::chrono::duration<double, std::milli>(wait),
                                    [this] { return stopRequested_; });
}

void DbuMemUsageSampler::BackgroundUpdater::Run()
{
    UxSetProfilerThreadName("DbuMemUsageSamplerBackgroundUpdater");
    sampler_.Run();
}

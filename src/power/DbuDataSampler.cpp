/*
 * Samples up to `kSlots` target addresses on their own periods, on a background thread that calls
 * `RunPass` every `kPassMs`. All slot, clock and state fields are shared under `mutex_`. Each pass
 * snapshots the due slots under the lock, reads memory without it, then hands one record to the
 * sink only if no start, stop or reset bumped `generation_` meanwhile. Run time is the clock minus
 * `offsetMs_` and stays frozen while the target is stopped. Every stop that finds a used slot
 * emits a halt record.
 */
#include "power/DbuDataSampler.h"

#include "kernelapi/DkContext.h"
#include "norfra/UxProfilerThreadName.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

// Run times are differences of clock readings: a nanosecond of slack keeps a whole millisecond
// from reading as the one before.
constexpr double kSamplerSlackMs = 1e-6;

// The sampling clock as the clock registry names it.
class DbuSamplerTimepiece final : public Dbu::Trace::Timepiece
{
public:
    // Per-core clocks carry the core number in their name.
    DbuSamplerTimepiece(int number, bool forCore)
        : name_(forCore ? "Data sampling clock (core " + std::to_string(number) + ")" : "Data sampling clock")
    {
    }
    bool ShowTicksInTimeline(int*) override { return true; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return name_; }

private:
    std::string name_;
};

// The registry only points to its clocks, and stamps of clock 14 outlive any one sampler (in the
// stripes and the saved logs): the timepiece lives as long as the library.
DbuSamplerTimepiece& DataSamplerTimepiece()
{
    static DbuSamplerTimepiece timepiece(DbuDataSampler::kClockIndex, false);
    return timepiece;
}

} // namespace

double DbuSteadyDataSampleClock::NowMs()
{
    using Milliseconds = std::chrono::duration<double, std::milli>;
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DbuSteadyDataSampleClock::Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Reads 1, 2 or 4 bytes, zero-extended into `value`. Any other size returns -1 without reading and
// leaves `value` at 0. `RunPass` counts only status 0 as a successful read.
int16_t DbuReadLiveDataSample(const DkLocation& at, uint32_t size, uint32_t& value)
{
    value = 0;
    switch (size)
    {
    case 1:
    {
        uint8_t byte = 0;
        const DkStatus status = CurrentReadMemory(at, 1, &byte, 8, 0);
        value = byte;
        return status;
    }
    case 2:
    {
        uint16_t half = 0;
        const DkStatus status = CurrentReadMemory16(at, 1, &half, 16, 0);
        value = half;
        return status;
    }
    case 4:
        return CurrentReadMemory32(at, 1, &value, 32, 0);
    default:
        return -1;
    }
}

DbuDataSampler::DbuDataSampler(std::unique_ptr<DbuDataSampleClock> clock, DbuDataSampleReader reader)
    : clock_(clock ? std::move(clock) : std::make_unique<DbuSteadyDataSampleClock>()),
      reader_(reader ? std::move(reader) : DbuDataSampleReader(&DbuReadLiveDataSample))
{
    // Registers the library-lifetime timepiece, so every sampler shares clock `kClockIndex`.
    Dbu::Trace::TimepieceRegistry::Instance().Register(kClockIndex, &DataSamplerTimepiece(), kClockFrequency);
    // The run time starts at 0 with the first start of the target.
    stopTickMs_ = offsetMs_ = clock_->NowMs();
}

DbuDataSampler::~DbuDataSampler()
{
    StopThread();
}

void DbuDataSampler::SetSink(DbuDataSampleSink sink)
{
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

bool DbuDataSampler::SetSlot(uint32_t slot, const DkLocation& location, int32_t size, uint64_t periodMs)
{
    std::lock_guard lock(mutex_);
    // A taken slot is refused, so replacing an expression needs `ClearSlot` first.
    if (slot >= kSlots || slots_[slot].used)
        return false;
    Slot& target = slots_[slot];
    target.used = true;
    target.location = location;
    target.size = size;
    target.periodMs = periodMs;
    // A slot taken while sampling is read at the next pass.
    target.nextDueMs = 0;
    return true;
}

bool DbuDataSampler::ClearSlot(uint32_t slot)
{
    std::lock_guard lock(mutex_);
    if (slot >= kSlots || !slots_[slot].used)
        return false;
    slots_[slot].used = false;
    return true;
}

// Works on unused slots too and leaves `nextDueMs` as it is, so a new period starts counting after
// the read already scheduled.
bool DbuDataSampler::SetSlotPeriod(uint32_t slot, uint64_t periodMs)
{
    std::lock_guard lock(mutex_);
    if (slot >= kSlots)
        return false;
    slots_[slot].periodMs = periodMs;
    return true;
}

bool DbuDataSampler::IsSlotUsed(uint32_t slot) const
{
    std::lock_guard lock(mutex_);
    return slot < kSlots && slots_[slot].used;
}

// For example, with offset 1000 and a stop at clock 5000, run time reads 4000 until the target
// starts again.
double DbuDataSampler::RunTimeLocked(double now) const
{
    return (stopped_ ? stopTickMs_ : now) - offsetMs_;
}

void DbuDataSampler::DueNowLocked(double runTime)
{
    for (Slot& slot : slots_)
        slot.nextDueMs = runTime;
}

// Negative run time stamps as 0. For example, 2999.9999995 ms plus the slack floors to 3000,
// giving a count of 3000000.
Dbu::Trace::Timestamp DbuDataSampler::StampOf(double runTimeMs)
{
    // Whole milliseconds of run time, as microseconds of the sampling clock.
    const double milliseconds = runTimeMs > 0 ? std::floor(runTimeMs + kSamplerSlackMs) : 0.0;
    return Dbu::Trace::Timestamp::OfCount(kClockIndex, static_cast<uint64_t>(milliseconds) * 1000);
}

void DbuDataSampler::SetEnabled(bool on)
{
    const double now = clock_->NowMs();
    std::lock_guard lock(mutex_);
    const bool wasSampling = sampling_;
    enabled_ = on;
    sampling_ = on && !stopped_;
    // Switched on while the target runs: the run time goes on as it was, every slot due now.
    if (sampling_ && !wasSampling)
        DueNowLocked(RunTimeLocked(now));
}

void DbuDataSampler::OnTargetStarted()
{
    const double now = clock_->NowMs();
    std::lock_guard lock(mutex_);
    if (!stopped_)
        return;
    stopped_ = false;
    // Shifts the offset by the stopped span so run time resumes where it froze: a 3000 ms halt at
    // run time 4000 restarts at 4000.
    offsetMs_ += now - stopTickMs_;
    // Invalidates a pass that snapshotted before the start.
    ++generation_;
    sampling_ = enabled_;
    if (sampling_)
        DueNowLocked(RunTimeLocked(now));
}

void DbuDataSampler::OnTargetStopped()
{
    const double now = clock_->NowMs();
    std::lock_guard lock(mutex_);
    // A second stop of one halt is not a second halt.
    if (stopped_)
        return;
    stopped_ = true;
    sampling_ = false;
    stopTickMs_ = now;
    ++generation_;
    bool anyUsed = false;
    for (const Slot& slot : slots_)
        anyUsed = anyUsed || slot.used;
    if (!anyUsed || !sink_)
        return;
    DbuDataSample halt;
    halt.time = StampOf(RunTimeLocked(now));
    // Status 0 marks the whole record as a halt; its other slots stay unset.
    halt.status[0] = DbuDataSample::kHalt;
    sink_(halt);
}

void DbuDataSampler::ResetClock()
{
    const double now = clock_->NowMs();
    std::lock_guard lock(mutex_);
    // Run time restarts at 0 from now, frozen there if stopped. Each slot is first due after one
    // full period.
    offsetMs_ = now;
    stopTickMs_ = now;
    ++generation_;
    for (Slot& slot : slots_)
        slot.nextDueMs = static_cast<double>(slot.periodMs);
}

bool DbuDataSampler::IsEnabled() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

bool DbuDataSampler::IsSampling() const
{
    std::lock_guard lock(mutex_);
    return sampling_;
}

double DbuDataSampler::RunTimeMs() const
{
    const double now = clock_->NowMs();
    std::lock_guard lock(mutex_);
    return RunTimeLocked(now);
}

bool DbuDataSampler::RunPass()
{
    struct DueSlot
    {
        uint32_t index;
        DkLocation location;
        int32_t size;
    };
    std::array<DueSlot, kSlots> due{};
    uint32_t dueCount = 0;
    uint64_t generation = 0;
    DbuDataSample record;
    {
        const double now = clock_->NowMs();
        std::lock_guard lock(mutex_);
        if (!sampling_)
            return false;
        const double runTime = RunTimeLocked(now);
        generation = generation_;
        record.time = StampOf(runTime);
        for (uint32_t index = 0; index < kSlots; ++index)
        {
            Slot& slot = slots_[index];
            // The slack lets a slot due at exactly the run time fire despite rounding.
            if (!slot.used || slot.nextDueMs > runTime + kSamplerSlackMs)
                continue;
            due[dueCount++] = {index, slot.location, slot.size};
            // Once per pass, even when the slot is more than a period behind.
            slot.nextDueMs += static_cast<double>(slot.periodMs);
        }
    }
    if (dueCount == 0)
        return false;
    // Memory reads run without the lock, so the UI thread is not blocked during target access.
    for (uint32_t position = 0; position < dueCount; ++position)
    {
        const DueSlot& slot = due[position];
        uint32_t value = 0;
        // Sizes other than 1, 2 and 4 are recorded as failed without calling the reader.
        const bool readable = slot.size == 1 || slot.size == 2 || slot.size == 4;
        const bool read = readable && reader_(slot.location, static_cast<uint32_t>(slot.size), value) == 0;
        record.value[slot.index] = read ? value : 0;
        record.status[slot.index] = read ? DbuDataSample::kValid : DbuDataSample::kFailed;
    }
    std::lock_guard lock(mutex_);
    // A start, stop or reset since the snapshot discards the pass, so no record straddles it.
    if (generation != generation_ || !sampling_ || !sink_)
        return false;
    sink_(record);
    return true;
}

void DbuDataSampler::BackgroundUpdater::Run()
{
    UxSetProfilerThreadName("DbuDataSamplerBackgroundUpdater");
    sampler_.running_.store(true);
    // The stop request is seen only between passes, so stopping waits out at most one pass and one
    // sleep.
    while (!sampler_.stopRequest_.load())
    {
        sampler_.RunPass();
        sampler_.clock_->Sleep(kPassMs);
    }
    sampler_.running_.store(false);
}

void DbuDataSampler::StartThread()
{
    // A running thread is kept; the stop flag is reset before the new thread can read it.
    if (thread_)
        return;
    stopRequest_.store(false);
    thread_ = std::make_unique<GeThread>(updater_, "Data Sampler bg sampling");
}

void DbuDataSampler::StopThread()
{
    if (!thread_)
        return;
    stopRequest_.store(true);
    // Joining means no pass runs once this returns, which the destructor relies on.
    thread_->Join();
    thread_.reset();
}

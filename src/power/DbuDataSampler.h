#pragma once
// The data sampler: up to four slots, each a target location read at its period while the target
// runs, by a thread that makes one pass every 10 ms. Its clock, the sampling clock (clock 14,
// counting microseconds), counts only the time during which the target runs: a stop freezes it, a
// start continues it from there, and a reset of the log restarts it at 0. Every pass that read at
// least one slot becomes one record for the keeper; a stop with a slot in use becomes a halt record
// stamped with the run time at the stop.
//
// The clock under the sampling clock is a monotonic one (never the process's processor time), and
// switching sampling on while the target runs does not move the run time: sample times never
// decrease. The clock and the memory access are the sampler's parts a test replaces.
//
// Threads: the user-interface thread changes slots, the kernel's
// notifications start and stop the clock, the keeper's feature switches sampling, and the sampling
// thread reads. They meet under one small lock, which the thread takes once per pass to take its
// view and once to hand its record over; the memory reads themselves run outside it, and a pass
// whose run was ended by a stop meanwhile hands nothing over, so that no record follows the halt
// record it belongs before.
#include "abi/DkLocation.h"
#include "runtime/DbuTimestamp.h"
#include "runtime/GeThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// One record of the sampler. Status per slot: 1 not read in this record, 2 read and valid, 0 the
// read failed (value 0); status[0] 0x80 marks a halt record, which carries only its time.
struct DbuDataSample
{
    static constexpr uint32_t kSlots = 4;
    static constexpr uint8_t kFailed = 0;
    static constexpr uint8_t kNotRead = 1;
    static constexpr uint8_t kValid = 2;
    static constexpr uint8_t kHalt = 0x80;

    Dbu::Trace::Timestamp time;
    uint32_t value[kSlots] = {};
    uint8_t status[kSlots] = {kNotRead, kNotRead, kNotRead, kNotRead};

    bool IsHalt() const { return (status[0] & kHalt) != 0; }
};

// The clock the sampling clock counts on and the pause between passes.
class DbuDataSampleClock
{
public:
    virtual ~DbuDataSampleClock() = default;
    // Monotonic milliseconds.
    virtual double NowMs() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The process's monotonic clock and a real sleep.
class DbuSteadyDataSampleClock final : public DbuDataSampleClock
{
public:
    double NowMs() override;
    void Sleep(uint32_t milliseconds) override;
};

// Reads `size` bytes (1, 2 or 4) at the location into `value`; 0 for success.
using DbuDataSampleReader = std::function<int16_t(const DkLocation& at, uint32_t size, uint32_t& value)>;
// Takes a record from the sampler (the keeper's queue).
using DbuDataSampleSink = std::function<void(const DbuDataSample& record)>;

// The kernel's live memory access in its current context, of the slot's width.
int16_t DbuReadLiveDataSample(const DkLocation& at, uint32_t size, uint32_t& value);

class DbuDataSampler
{
public:
    static constexpr uint32_t kSlots = DbuDataSample::kSlots;
    static constexpr int kClockIndex = 14;
    static constexpr double kClockFrequency = 1000000.0;
    static constexpr uint32_t kPassMs = 10;

    // Registers the sampling clock; null parts take the monotonic clock and the live reads.
    explicit DbuDataSampler(std::unique_ptr<DbuDataSampleClock> clock = nullptr,
                            DbuDataSampleReader reader = nullptr);
    // Ends the thread first.
    ~DbuDataSampler();
    DbuDataSampler(const DbuDataSampler&) = delete;
    DbuDataSampler& operator=(const DbuDataSampler&) = delete;

    void SetSink(DbuDataSampleSink sink);

    // Slot changes, also while sampling (a pass works on the view it took): false, changing
    // nothing, for a slot out of range, or already used (SetSlot) or free (ClearSlot).
    bool SetSlot(uint32_t slot, const DkLocation& location, int32_t size, uint64_t periodMs);
    bool ClearSlot(uint32_t slot);
    bool SetSlotPeriod(uint32_t slot, uint64_t periodMs);
    bool IsSlotUsed(uint32_t slot) const;

    void SetEnabled(bool on);
    void OnTargetStarted();
    void OnTargetStopped();
    // The run time restarts at 0; each slot is due one period later.
    void ResetClock();

    bool IsEnabled() const;
    bool IsSampling() const;
    // The sampling clock's reading in milliseconds.
    double RunTimeMs() const;

    // One pass of the thread: reads the due slots and hands the record over; false when nothing
    // was read.
    bool RunPass();

    // The thread "Data Sampler bg sampling": a pass, then the clock's pause of 10 ms, until
    // stopped. Once; StopThread waits for it to end.
    void StartThread();
    void StopThread();
    bool IsThreadRunning() const { return running_.load(); }

private:
    struct Slot
    {
        bool used = false;
        DkLocation location{};
        int32_t size = 0;
        uint64_t periodMs = 10;
        double nextDueMs = 0;
    };

    class BackgroundUpdater final : public GeThread::Start
    {
    public:
        explicit BackgroundUpdater(DbuDataSampler& sampler) : sampler_(sampler) {}
        void Run() override;

    private:
        DbuDataSampler& sampler_;
    };

    double RunTimeLocked(double now) const;
    void DueNowLocked(double runTime);
    static Dbu::Trace::Timestamp StampOf(double runTimeMs);

    std::unique_ptr<DbuDataSampleClock> clock_;
    DbuDataSampleReader reader_;
    DbuDataSampleSink sink_;

    mutable std::mutex mutex_;
    bool enabled_ = false;
    bool stopped_ = true;
    bool sampling_ = false;
    // Clock milliseconds not counted as run time, and the clock at the last stop.
    double offsetMs_ = 0;
    double stopTickMs_ = 0;
    // Counts the starts, stops and resets: a pass that saw another value hands nothing over.
    uint64_t generation_ = 0;
    std::array<Slot, kSlots> slots_{};

    BackgroundUpdater updater_{*this};
    std::unique_ptr<GeThread> thread_;
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> running_{false};
};

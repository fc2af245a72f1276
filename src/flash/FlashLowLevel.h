#pragma once
// How the flash loader reaches the target: memory, the execution location and a run of the
// loader until it is done. The standard interface goes through the debugger kernel; a caller
// may supply its own. A run stops at the loader's break location after every call, where a
// hook decides whether the loader goes on; the user can abort a run (the abort hook, which the
// host polls, or the progress bar's cancel).
#include "abi/DkLocation.h"
#include "kernelapi/DkBreakpoint.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "runtime/GeCoreRunTime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DkFlash
{
struct RamRange
{
    DkLocation start;
    DkLocation end;
};

class LowLevelInterface
{
public:
    class BreakHook
    {
    public:
        // True lets the target run on from its (possibly new) execution location.
        virtual bool OnBreak(uint32_t core) = 0;

    protected:
        ~BreakHook() = default;
    };

    virtual int32_t Before(uint32_t context) = 0;
    virtual int32_t PrepareDownload(const std::vector<RamRange>& ranges) = 0;
    virtual int32_t FinishDownload() = 0;
    virtual int32_t Read(const DkLocation& at, uint32_t count, uint8_t* buffer, const std::string& what) = 0;
    virtual int32_t Write(const DkLocation& at, uint32_t count, const uint8_t* bytes,
                          const std::string& what) = 0;
    virtual int32_t SetEntry(const DkLocation& at) = 0;
    virtual int32_t After() = 0;
    // 0 when the loader finished, -4 when the user aborted, -1 when a call ran on the target for
    // the call limit without coming back to the break location (the target is stopped then),
    // kRunNotStopped when, after a stop the run asked for (the user's abort too), the core ran on
    // past the driver's halt request for FlashStopConfirmLimit(), kRunHostWorkOverdue when the work
    // around a call (the driver's handling of a stop included) outlasted FlashHostWorkLimit().
    virtual int32_t Run(const DkLocation& breakAt, BreakHook& hook, bool quiet) = 0;

    static constexpr int32_t kRunNotStopped = -5;
    static constexpr int32_t kRunHostWorkOverdue = -6;

protected:
    ~LowLevelInterface() = default;
};
} // namespace DkFlash

// What the host asks while a loader runs: true when the user wants it stopped (the keys a user
// holds down, a signal). None is installed at first; installing answers the one before.
using FlashAbortHook = std::function<bool()>;
FlashAbortHook SetFlashAbortHook(FlashAbortHook hook);
// What the hook answers now; false without one.
bool FlashAbortAsked();

// How long one loader call may run on the target (the core running, GeCoreRunTime) before the
// loader counts as lost: the run then stops the target and fails.
std::chrono::milliseconds FlashLoaderCallLimit();
void SetFlashLoaderCallLimit(std::chrono::milliseconds limit);

// How long the work around a call may take: the driver's handling of the loader's stop (its trace,
// its breakpoints), the loader's own work at its break location and the start of the next call,
// and the driver's way from a stop request to its halt request. None of it is the loader's doing,
// and a slow host may take long over it; only a host that hangs reaches this.
std::chrono::milliseconds FlashHostWorkLimit();
void SetFlashHostWorkLimit(std::chrono::milliseconds limit);

// How much of the core's run one look at a running loader counts for at most: the poll looks every
// 50 ms, and a longer gap is the host's, not the loader's.
constexpr std::chrono::milliseconds kFlashMostRunCountedPerLook{250};

// A loader call's time, from its start (or the stop that ended the call before it): the time the
// core ran it on the target, counted by the run's looks (each look for no more than
// kFlashMostRunCountedPerLook: seconds in which the host did not run are not the loader's), and the
// time of the work around it.
class FlashCallClock
{
public:
    FlashCallClock() { Restart(); }

    // The next call begins: at a stop, from any thread.
    void Restart();
    // A look, from the thread that polls the run.
    std::chrono::steady_clock::duration OnTarget();
    std::chrono::steady_clock::duration AroundIt() const;
    bool PastCallLimit() { return OnTarget() > FlashLoaderCallLimit(); }
    bool PastHostWorkLimit() const { return AroundIt() > FlashHostWorkLimit(); }

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::duration coreRunAtStart_{};
    GeCoreRunLooks onTarget_{kFlashMostRunCountedPerLook};
};

// How long the core may run on past the driver's halt request, after a stop was asked of a running
// loader (at the call limit, or the user's abort), before the stop counts as never confirmed: a
// core that never stops must not keep the host waiting. The core's run counts (GeCoreRunTime): the
// driver's way to the halt request and its work once the core halted do not.
std::chrono::milliseconds FlashStopConfirmLimit();
void SetFlashStopConfirmLimit(std::chrono::milliseconds limit);

// Interrupts the application left enabled would be taken while a loader runs, through a vector
// table the loader may be erasing: the core runs loaders with its interrupts masked (PRIMASK on
// an M-profile core, the I and F bits of the CPSR on others, as the kernel names them). 0, also
// when the kernel knows neither register; else the status of the access that failed.
int32_t MaskCoreInterrupts(DkFlash::LowLevelInterface& interface);

// The loader's progress, in steps; the run shows it on its progress bar, whose range the loader's
// init sets once it knows the number of steps.
std::atomic<int64_t>& FlashProgressValue();
void SetFlashProgressLimit(int64_t total);

// Follows a program the target runs: the kernel's "stopped" notification ends it.
class PrefixProgramWaiter final : public DkNotifySubscriber
{
public:
    // Heard from once whole: another thread's notification may arrive at once.
    explicit PrefixProgramWaiter(bool quiet) : DkNotifySubscriber(DkSubscribeLater{}), quiet_(quiet)
    {
        Subscribe();
    }
    ~PrefixProgramWaiter() override { Unsubscribe(); }

    void Notify(uint8_t code) override;
    // Running or not, after a look at the abort hook (not when quiet).
    bool Poll();
    // Waits for the next look: `period`, or less when the target stops first (a run that is
    // over is not kept waiting for the rest of a period).
    void Wait(std::chrono::milliseconds period);
    bool Aborted() const { return aborted_; }
    // A stop was asked (an abort, or the caller's own), and the core ran on past the driver's halt
    // request for longer than its confirmation may take. Asked at each look: the time between two
    // looks counts for no more than kFlashMostRunCountedPerLook, since a host that did not run for a
    // while (a busy machine's scheduler, a process held stopped) saw nothing of the core; a core
    // that never halts is still given up on after the limit's worth of looks.
    bool StopOverdue();
    // The caller asked the target to stop: from now on its confirmation is awaited.
    void StopAsked();
    // Stops the target when it runs and marks the run aborted.
    void Abort();
    void Reset();

private:
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::atomic<bool> aborted_{false};
    bool quiet_;
    // Whether a stop was asked, and how long the core ran on since, by the looks.
    bool stopAsked_ = false;
    GeCoreRunLooks ranOn_{kFlashMostRunCountedPerLook};
};

// The code breakpoint at the loader's break location: each stop there asks the hook.
class FlashBreakpoint : public DkBreakpoint
{
public:
    FlashBreakpoint(DkFlash::LowLevelInterface::BreakHook& hook, uint32_t core) : hook_(hook), core_(core) {}
    int32_t BreakCallback() override { return hook_.OnBreak(core_) ? 0 : 1; }

private:
    DkFlash::LowLevelInterface::BreakHook& hook_;
    uint32_t core_;
};

// The interface over the debugger kernel, in the kernel's current execution context.
class StdLowLevelInterface final : public DkFlash::LowLevelInterface
{
public:
    StdLowLevelInterface();

    int32_t Before(uint32_t context) override;
    int32_t PrepareDownload(const std::vector<DkFlash::RamRange>&) override { return 0; }
    int32_t FinishDownload() override { return 0; }
    int32_t Read(const DkLocation& at, uint32_t count, uint8_t* buffer, const std::string& what) override;
    int32_t Write(const DkLocation& at, uint32_t count, const uint8_t* bytes,
                  const std::string& what) override;
    int32_t SetEntry(const DkLocation& at) override;
    int32_t After() override { return 0; }
    int32_t Run(const DkLocation& breakAt, BreakHook& hook, bool quiet) override;

    // How long the run sleeps between two looks at the target.
    static constexpr uint32_t kPollMilliseconds = 50;

private:
    DkContext context_;
};

#include "flash/FlashLowLevel.h"

#include "flash/DkFlashTexts.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkRegisterInfo.h"
#include "norfra/UxProgressBar.h"
#include "runtime/GeCoreRunTime.h"
#include "runtime/ResString.h"

#include <memory>
#include <mutex>

namespace
{

struct FlashRunShared
{
    std::mutex mutex;
    FlashAbortHook abortHook;
    std::atomic<int64_t> progress{0};
    std::atomic<int64_t> callLimitMs{20000};
    std::atomic<int64_t> hostWorkLimitMs{600000};
    std::atomic<int64_t> stopConfirmMs{5000};
    // The number of steps the loader announced; the thread that runs the loader gives the bar
    // its range (the loader's hook may run on another thread).
    std::atomic<int64_t> limit{1};
    // The bar of the run in progress; only the thread that runs the loader touches it.
    UxProgressBar* bar = nullptr;
};

FlashRunShared& FlashShared()
{
    static FlashRunShared shared;
    return shared;
}

// A progress value as the bar's int, which cannot hold more.
int FlashBarUnits(int64_t value)
{
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(value, 0), INT32_MAX));
}

} // namespace

FlashAbortHook SetFlashAbortHook(FlashAbortHook hook)
{
    std::lock_guard lock(FlashShared().mutex);
    std::swap(FlashShared().abortHook, hook);
    return hook;
}

bool FlashAbortAsked()
{
    FlashAbortHook hook;
    {
        std::lock_guard lock(FlashShared().mutex);
        hook = FlashShared().abortHook;
    }
    return hook && hook();
}

std::chrono::milliseconds FlashLoaderCallLimit()
{
    return std::chrono::milliseconds(FlashShared().callLimitMs.load());
}

void SetFlashLoaderCallLimit(std::chrono::milliseconds limit)
{
    FlashShared().callLimitMs = limit.count();
}

std::chrono::milliseconds FlashHostWorkLimit()
{
    return std::chrono::milliseconds(FlashShared().hostWorkLimitMs.load());
}

void SetFlashHostWorkLimit(std::chrono::milliseconds limit)
{
    FlashShared().hostWorkLimitMs = limit.count();
}

void FlashCallClock::Restart()
{
    std::lock_guard lock(mutex_);
    started_ = std::chrono::steady_clock::now();
    coreRunAtStart_ = GeCoreRunTime();
    onTarget_.Restart();
}

std::chrono::steady_clock::duration FlashCallClock::OnTarget()
{
    std::lock_guard lock(mutex_);
    return onTarget_.Look();
}

std::chrono::steady_clock::duration FlashCallClock::AroundIt() const
{
    std::lock_guard lock(mutex_);
    const auto onTarget = GeCoreRunTime() - coreRunAtStart_;
    return std::chrono::steady_clock::now() - started_ - onTarget;
}

std::chrono::milliseconds FlashStopConfirmLimit()
{
    return std::chrono::milliseconds(FlashShared().stopConfirmMs.load());
}

void SetFlashStopConfirmLimit(std::chrono::milliseconds limit)
{
    FlashShared().stopConfirmMs = limit.count();
}

int32_t MaskCoreInterrupts(DkFlash::LowLevelInterface& interface)
{
    // A register the kernel describes as a field of a wider word is set within that word.
    struct Mask
    {
        const char* name;
        uint64_t bits;
    };
    constexpr Mask kMasks[] = {{"PRIMASK", 1}, {"CPSR", 0xC0}};
    for (const Mask& mask : kMasks)
    {
        DkRegisterInfo info;
        if (FindRegisterInfo(mask.name, info, true) != DkOk)
            continue;
        const uint64_t size = info.secondLocation.address >= info.location.address
                                  ? info.secondLocation.address - info.location.address + 1
                                  : 0;
        if (size == 0 || size > 8)
            continue;
        uint64_t bits = mask.bits;
        if (info.flag0 != 0 && info.entries[0].wide != 0)
            bits <<= info.number1;
        uint8_t word[8] = {};
        const std::string what = std::string("Masking interrupts (") + mask.name + ")";
        if (const int32_t read = interface.Read(info.location, static_cast<uint32_t>(size), word, what);
            read != 0)
            return read;
        for (uint64_t i = 0; i < size; ++i)
            word[i] = static_cast<uint8_t>(word[i] | (bits >> (8 * i)));
        return interface.Write(info.location, static_cast<uint32_t>(size), word, what);
    }
    return 0;
}

std::atomic<int64_t>& FlashProgressValue()
{
    return FlashShared().progress;
}

void SetFlashProgressLimit(int64_t total)
{
    FlashShared().limit = std::max<int64_t>(total, 1);
}

void PrefixProgramWaiter::Notify(uint8_t code)
{
    if (code != 0)
        return;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    stopped_.notify_all();
}

void PrefixProgramWaiter::Wait(std::chrono::milliseconds period)
{
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, period, [this] { return !running_; });
}

bool PrefixProgramWaiter::Poll()
{
    if (quiet_)
        return running_;
    if (running_ && !aborted_ && FlashAbortAsked())
        Abort();
    return running_;
}

void PrefixProgramWaiter::Abort()
{
    if (running_)
    {
        StopCurrentCore();
        StopAsked();
    }
    aborted_ = true;
}

void PrefixProgramWaiter::StopAsked()
{
    if (stopAsked_)
        return;
    stopAsked_ = true;
    ranOn_.Restart();
}

bool PrefixProgramWaiter::StopOverdue()
{
    if (!stopAsked_ || !running_)
        return false;
    return ranOn_.Look() > FlashStopConfirmLimit();
}

void PrefixProgramWaiter::Reset()
{
    std::lock_guard lock(mutex_);
    running_ = true;
    aborted_ = false;
    stopAsked_ = false;
}

StdLowLevelInterface::StdLowLevelInterface() : context_(GetCurrentExecutionContext()) {}

int32_t StdLowLevelInterface::Before(uint32_t context)
{
    context_ = GetStackContext(context);
    return 0;
}

int32_t StdLowLevelInterface::Read(const DkLocation& at, uint32_t count, uint8_t* buffer, const std::string&)
{
    return context_.ReadMemory(at, count, buffer, 8, 0);
}

int32_t StdLowLevelInterface::Write(const DkLocation& at, uint32_t count, const uint8_t* bytes,
                                    const std::string&)
{
    return context_.WriteMemory(at, count, const_cast<uint8_t*>(bytes), 8, 0);
}

int32_t StdLowLevelInterface::SetEntry(const DkLocation& at)
{
    return context_.SetExecLocation(at);
}

int32_t StdLowLevelInterface::Run(const DkLocation& breakAt, BreakHook& hook, bool quiet)
{
    // Each stop starts the next call's clock, so that a call that never comes back is told from
    // a long run by the time the core ran it, not by the work around it. An abort the user asked
    // for (the host's question, or the bar's cancel) ends the run at the next stop, with the
    // loader at its break location: a stop request that arrives while the loader stands there
    // between two calls is taken by that stop and dropped when the next call starts, so the
    // request alone cannot be relied on to end the run.
    struct CountingHook : BreakHook
    {
        CountingHook(BreakHook& inner, bool quiet) : inner(inner), quiet(quiet) {}
        bool OnBreak(uint32_t core) override
        {
            call.Restart();
            if (abortAsked || (!quiet && FlashAbortAsked()))
            {
                abortedAtStop = true;
                return false;
            }
            return inner.OnBreak(core);
        }
        BreakHook& inner;
        const bool quiet;
        FlashCallClock call;
        std::atomic<bool> abortAsked{false};
        std::atomic<bool> abortedAtStop{false};
    };
    CountingHook counting(hook, quiet);
    const uint32_t core = context_.GetCore();
    FlashBreakpoint breakpoint(counting, core);
    breakpoint.SetLocation(breakAt);
    breakpoint.SetKind(1);
    breakpoint.Set();
    PrefixProgramWaiter waiter(quiet);
    FlashRunShared& shared = FlashShared();
    shared.limit = 1;
    // An abort asked for before the call starts is taken at once: a short call could otherwise
    // end before the first poll and the abort would be lost.
    if (!quiet && FlashAbortAsked())
    {
        breakpoint.Clear();
        return -4;
    }
    counting.call.Restart();
    if (Go() != 0)
        waiter.Notify(0);
    bool lost = false;
    bool stuck = false;
    bool overdue = false;
    while (waiter.Poll())
    {
        if (!lost && counting.call.PastCallLimit())
        {
            lost = true;
            StopCurrentCore();
            waiter.StopAsked();
        }
        // A stop asked for ends the wait once no core runs, even when its notification never
        // comes; neither the call limit nor the user's abort may leave the host waiting for a
        // core that never confirms its stop.
        if ((lost || waiter.Aborted()) && !IsCoreRunning(-1))
            break;
        if (waiter.StopOverdue())
        {
            stuck = true;
            break;
        }
        // Also once a stop was asked: the core halted, but the driver's work after the halt
        // does not end.
        if (counting.call.PastHostWorkLimit())
        {
            overdue = true;
            break;
        }
        // A bar shows the steps of the loader's plan once it knows them: it takes a new range
        // by being made anew.
        const int high = FlashBarUnits(shared.limit.load());
        if (shared.bar && shared.bar->High() != high)
        {
            delete shared.bar;
            shared.bar = nullptr;
        }
        if (!shared.bar && !waiter.Aborted() && !quiet)
            shared.bar =
                new UxProgressBar(LoadStr(DkFlashText::kProgressTitle), "", 0, high, 0, 1, true, false);
        if (shared.bar && shared.bar->Set(FlashBarUnits(shared.progress.load())))
        {
            delete shared.bar;
            shared.bar = nullptr;
            waiter.Abort();
        }
        if (waiter.Aborted())
            counting.abortAsked = true;
        waiter.Wait(std::chrono::milliseconds(kPollMilliseconds));
    }
    delete shared.bar;
    shared.bar = nullptr;
    breakpoint.Clear();
    // A stop the core never confirmed leaves it running the loader, whoever asked for the stop:
    // the user must hear that before anything else, to reset the target.
    if (stuck)
        return kRunNotStopped;
    if (waiter.Aborted() || counting.abortedAtStop)
        return -4;
    return overdue ? kRunHostWorkOverdue : lost ? -1 : 0;
}

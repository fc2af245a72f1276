#include "driver/TdAccessLock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace
{

// The session mutex is recursive because a macro function called back by the kernel on the
// thread of an entry that holds it must obtain it at once; the classes decide what it may do.
std::recursive_mutex& SessionMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// How often a waiting record tries the session mutex again.
constexpr std::chrono::milliseconds kSessionRetry{1};

// Serialises every counter and flag change of every record; never held while waiting for the
// session mutex.
std::mutex& GuardMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct ClaimCounters
{
    int32_t class4 = 0;
    int32_t class8 = 0;
    int32_t class10 = 0;
    int32_t run[TdAccessLock::kRunClassCount] = {};
};

ClaimCounters& Counters()
{
    static ClaimCounters counters;
    return counters;
}

// Who holds the session mutex, so that its thread takes it again at once whoever waits (a macro
// function called back during an entry), and how many run records wait for it: while one does,
// the records of other threads leave the mutex to it. Under the guard mutex.
struct SessionUse
{
    std::thread::id owner;
    int32_t depth = 0;
    int32_t runsWaiting = 0;
};

SessionUse& Use()
{
    static SessionUse use;
    return use;
}

int32_t* CounterOf(uint32_t classBit)
{
    ClaimCounters& counters = Counters();
    switch (classBit)
    {
    case TdLockClass::Exclusive:
        return &counters.class4;
    case TdLockClass::Entry8:
        return &counters.class8;
    case TdLockClass::Entry10:
        return &counters.class10;
    default:
        break;
    }
    for (int i = 0; i < TdAccessLock::kRunClassCount; ++i)
        if (classBit == (TdLockClass::Run << i))
            return &counters.run[i];
    return nullptr;
}

// Every class bit in the order conflicts are tested and claims are made.
constexpr uint32_t kClassOrder[] = {0x4,   0x8,    0x10,   0x100,  0x200, 0x400,
                                    0x800, 0x1000, 0x2000, 0x4000, 0x8000};

} // namespace

TdAccessLock::~TdAccessLock()
{
    ReleaseAll();
}

int16_t TdAccessLock::Init()
{
    return 0;
}

bool* TdAccessLock::HeldFlag(uint32_t classBit)
{
    switch (classBit)
    {
    case TdLockClass::Exclusive:
        return &held4_;
    case TdLockClass::Entry8:
        return &held8_;
    case TdLockClass::Entry10:
        return &held10_;
    default:
        break;
    }
    for (int i = 0; i < kRunClassCount; ++i)
        if (classBit == (TdLockClass::Run << i))
            return &heldRun_[i];
    return nullptr;
}

bool TdAccessLock::Holds(uint32_t classBit) const
{
    if (classBit == TdLockClass::Session)
        return ownsSession_;
    return *const_cast<TdAccessLock*>(this)->HeldFlag(classBit);
}

int32_t TdAccessLock::ClaimCount(uint32_t classBit)
{
    std::lock_guard<std::mutex> guard(GuardMutex());
    const int32_t* counter = CounterOf(classBit);
    return counter ? *counter : 0;
}

// Under the guard mutex.
bool TdAccessLock::TakeSessionNow()
{
    if (ownsSession_)
        return true;
    SessionUse& use = Use();
    const bool reentrant = use.depth > 0 && use.owner == std::this_thread::get_id();
    if (!reentrant && !waitingRun_ && use.runsWaiting > 0)
        return false;
    if (!SessionMutex().try_lock())
        return false;
    use.owner = std::this_thread::get_id();
    ++use.depth;
    ownsSession_ = true;
    return true;
}

// Tries rather than blocks with a time limit: the C library's timed lock is invisible to the
// thread sanitizer, which then takes the later unlock for an error. The guard mutex is taken for
// each try only.
bool TdAccessLock::WaitForSession(TdSessionWait wait)
{
    const bool run = wait == TdSessionWait::Run;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(run ? kRunSessionWaitMs : kSessionWaitMs);
    std::unique_lock<std::mutex> guard(GuardMutex());
    if (run)
    {
        ++Use().runsWaiting;
        waitingRun_ = true;
    }
    while (!TakeSessionNow() && std::chrono::steady_clock::now() < deadline)
    {
        guard.unlock();
        std::this_thread::sleep_for(kSessionRetry);
        guard.lock();
    }
    if (run)
    {
        --Use().runsWaiting;
        waitingRun_ = false;
    }
    return ownsSession_;
}

// Under the guard mutex.
void TdAccessLock::DropSession()
{
    if (!ownsSession_)
        return;
    SessionUse& use = Use();
    if (--use.depth == 0)
        use.owner = std::thread::id();
    SessionMutex().unlock();
    ownsSession_ = false;
}

int16_t TdAccessLock::Acquire(uint32_t conflicts, uint32_t claims, TdSessionWait wait)
{
    std::unique_lock<std::mutex> guard(GuardMutex());
    if (!TakeSessionNow())
    {
        guard.unlock();
        WaitForSession(wait);
        if (!ownsSession_ && (conflicts & TdLockClass::Session))
            return kBusy;
        guard.lock();
    }

    for (uint32_t classBit : kClassOrder)
    {
        if (!(conflicts & classBit))
            continue;
        const int32_t count = *CounterOf(classBit);
        const bool mine = *HeldFlag(classBit);
        if ((count >= 1 && !mine) || (count >= 2 && mine))
        {
            if (!keepSession_)
                DropSession();
            return kBusy;
        }
    }

    if (!keepSession_)
    {
        // Only a mutex actually owned can be kept (a caller without the session bit in its
        // conflicts may have gone on without it).
        if ((claims & TdLockClass::Session) && ownsSession_)
            keepSession_ = true;
        else
            DropSession();
    }
    for (uint32_t classBit : kClassOrder)
    {
        bool* held = HeldFlag(classBit);
        if ((claims & classBit) && !*held)
        {
            *held = true;
            ++*CounterOf(classBit);
        }
    }
    return 0;
}

int16_t TdAccessLock::Release(uint32_t mask)
{
    std::lock_guard<std::mutex> guard(GuardMutex());
    for (uint32_t classBit : kClassOrder)
    {
        bool* held = HeldFlag(classBit);
        if ((mask & classBit) && *held)
        {
            *held = false;
            --*CounterOf(classBit);
        }
    }
    if ((mask & TdLockClass::Session) && keepSession_)
    {
        keepSession_ = false;
        DropSession();
    }
    return 0;
}

int16_t TdAccessLock::ReleaseAll()
{
    Release(0xFFFFFFFFu);
    std::lock_guard<std::mutex> guard(GuardMutex());
    DropSession();
    return 0;
}

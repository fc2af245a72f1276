// The lock kinds nested in GeThread: reference-counted mutex states, scoped locks that hold a
// reference, and a condition that waits with either lock.
#include "runtime/GeThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Aligned so that the count and the mutex share one cache line.
class alignas(64) GeThread::Mutex::Impl : public GeThreadSafeRcObjectShare
{
public:
    std::mutex mutex;
};

class GeThread::RecursiveMutex::Impl : public GeThreadSafeRcObjectShare
{
public:
    void Lock()
    {
        const auto self = std::this_thread::get_id();
        // Only the owner can find its own id here, so a relaxed read is enough.
        if (owner.load(std::memory_order_relaxed) == self)
        {
            ++recursion;
            return;
        }
        mutex.lock();
        owner.store(self, std::memory_order_relaxed);
        recursion = 1;
    }

    void Unlock()
    {
        if (--recursion == 0)
        {
            owner.store(std::thread::id(), std::memory_order_relaxed);
            mutex.unlock();
        }
    }

private:
    int recursion = 0;
    std::atomic<std::thread::id> owner{};
    std::mutex mutex;
};

GeThread::Mutex::Mutex() : impl(new Impl)
{
    impl->AddRef();
}

GeThread::Mutex::~Mutex()
{
    impl->Release();
}

void GeThread::Mutex::Lock()
{
    impl->mutex.lock();
}

void GeThread::Mutex::Unlock()
{
    impl->mutex.unlock();
}

GeThread::RecursiveMutex::RecursiveMutex() : impl(new Impl)
{
    impl->AddRef();
}

GeThread::RecursiveMutex::~RecursiveMutex()
{
    impl->Release();
}

void GeThread::RecursiveMutex::Lock()
{
    impl->Lock();
}

void GeThread::RecursiveMutex::Unlock()
{
    impl->Unlock();
}

GeThread::Lock::Lock(Mutex& mutex) : impl((mutex.impl->AddRef(), mutex.impl)), lock(impl->mutex) {}

GeThread::Lock::~Lock()
{
    if (lock.owns_lock())
        lock.unlock();
    impl->Release();
}

// Lockable view of one level of a recursive mutex, for waiting on a condition.
struct GeThread::RecursiveLock::Record
{
    explicit Record(RecursiveMutex::Impl* impl) : impl((impl->AddRef(), impl))
    {
        impl->Lock();
        owns = true;
    }
    ~Record()
    {
        if (owns)
            impl->Unlock();
        impl->Release();
    }
    void lock()
    {
        impl->Lock();
        owns = true;
    }
    void unlock()
    {
        owns = false;
        impl->Unlock();
    }
    RecursiveMutex::Impl* impl;
    bool owns = false;
};

GeThread::RecursiveLock::RecursiveLock(RecursiveMutex& mutex) : record(std::make_unique<Record>(mutex.impl))
{
}

GeThread::RecursiveLock::~RecursiveLock() = default;

GeThread::Condition::Condition() = default;

GeThread::Condition::~Condition() = default;

void GeThread::Condition::NotifyOne()
{
    condition.notify_one();
    if (anyLockWaiters.load() != 0)
        anyLockCondition.notify_one();
}

void GeThread::Condition::NotifyAll()
{
    condition.notify_all();
    if (anyLockWaiters.load() != 0)
        anyLockCondition.notify_all();
}

void GeThread::Condition::Wait(Lock& lock)
{
    condition.wait(lock.lock);
}

void GeThread::Condition::Wait(RecursiveLock& lock)
{
    // Counted before the wait starts, so a notifier that holds the same mutex sees it.
    ++anyLockWaiters;
    anyLockCondition.wait(*lock.record);
    --anyLockWaiters;
}

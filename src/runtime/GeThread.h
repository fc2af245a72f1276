#pragma once
// The driver's threads, locks and condition variables. A worker is a GeThread running a body
// derived from GeThread::Start; owners create the object, name it, launch it, stop the body
// through its own stop request and join.
#include "runtime/GeThreadSafeRcObjectShare.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>

class GeThread
{
public:
    // The body of a thread. Owned by whoever created it; it must outlive the thread's Run.
    class Start
    {
    public:
        virtual void Run() = 0;

    protected:
        ~Start() = default;
    };

    // Identity of a thread; the default value names no thread.
    class Id
    {
    public:
        Id() = default;
        explicit Id(pthread_t handle) : handle(handle), valid(true) {}
        bool operator==(const Id& other) const
        {
            return valid == other.valid && (!valid || pthread_equal(handle, other.handle) != 0);
        }
        bool operator!=(const Id& other) const { return !(*this == other); }

    private:
        pthread_t handle{};
        bool valid = false;
    };

    class Lock;
    class RecursiveLock;
    class Condition;

    // A non-recursive mutex whose state lives until its handle and every lock on it are gone.
    class Mutex
    {
    public:
        class Impl;
        Mutex();
        ~Mutex();
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;
        void Lock();
        void Unlock();

    private:
        friend class GeThread::Lock;
        Impl* impl;
    };

    // A mutex its owner may lock again; it is free after as many unlocks as locks.
    class RecursiveMutex
    {
    public:
        class Impl;
        RecursiveMutex();
        ~RecursiveMutex();
        RecursiveMutex(const RecursiveMutex&) = delete;
        RecursiveMutex& operator=(const RecursiveMutex&) = delete;
        void Lock();
        void Unlock();

    private:
        friend class GeThread::RecursiveLock;
        Impl* impl;
    };

    class Lock
    {
    public:
        explicit Lock(Mutex& mutex);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        friend class GeThread::Condition;
        // The lock holds a reference to the mutex state, taken before it locks.
        Mutex::Impl* impl;
        std::unique_lock<std::mutex> lock;
    };

    class RecursiveLock
    {
    public:
        explicit RecursiveLock(RecursiveMutex& mutex);
        ~RecursiveLock();
        RecursiveLock(const RecursiveLock&) = delete;
        RecursiveLock& operator=(const RecursiveLock&) = delete;

    private:
        friend class GeThread::Condition;
        struct Record;
        std::unique_ptr<Record> record;
    };

    // Waits may end without a notification: callers re-test their condition in a loop.
    class Condition
    {
    public:
        Condition();
        ~Condition();
        Condition(const Condition&) = delete;
        Condition& operator=(const Condition&) = delete;
        void NotifyOne();
        void NotifyAll();
        void Wait(Lock& lock);
        // Releases one level of the recursive mutex: hold it once only while waiting.
        void Wait(RecursiveLock& lock);

    private:
        // Plain-lock waits use the cheaper condition; recursive-lock waits need one that waits
        // with any lock, and it is notified only while someone waits on it.
        std::condition_variable condition;
        std::condition_variable_any anyLockCondition;
        std::atomic<int> anyLockWaiters{0};
    };

    GeThread();
    explicit GeThread(Start& body);
    GeThread(Start& body, const std::string& name);
    // Joins a thread that was launched and not joined (detaches it when called on the thread
    // itself), so that a forgotten Join never leaves the thread running on freed state.
    ~GeThread();
    GeThread(const GeThread&) = delete;
    GeThread& operator=(const GeThread&) = delete;

    void SetName(const std::string& name);
    const std::string& Name() const;
    // Starts a thread running body.Run(); the body never starts before this object knows its
    // thread. Called once per object.
    void Launch(Start& body);
    // Returns at once when nothing was launched; throws the resource-deadlock error when called
    // on the thread itself.
    void Join();
    // 0 below normal, 2 above normal, anything else normal; answers whether the system agreed.
    bool SetPriority(int level);
    // The scheduling niceness that a priority level stands for on this system.
    static int NiceForPriority(int level);
    // Cancels the thread at its next cancellation point. Dangerous, as ever: held locks of the
    // body stay held. Answers whether the system accepted the request.
    bool Terminate();
    bool IsCurrentThread() const;
    Id GetId() const;
    static Id CurrentId();
    static void Sleep(uint32_t milliseconds);

private:
    struct State;
    std::shared_ptr<State> state;
};

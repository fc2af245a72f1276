/*
 * Exercises GeThread and the primitives that come with it. Each thread test wraps a lambda in
 * FunctionBody and hands it to Launch or to a launching constructor. A Gate often holds the body
 * in place so the main thread can act while the body is known to be running. The cases check that
 * the thread object knows its own thread from inside the body, that Join is harmless before launch
 * and throws from the thread itself, and that destruction works both from outside and from within
 * the body. The rest cover lock counting of Mutex and RecursiveMutex, Condition waits with both
 * lock kinds, and the reference count of GeThreadSafeRcObjectShare.
 */
#include "runtime/GeThread.h"

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{

// Adapts any callable to GeThread::Start so each test can write its body inline. Run only invokes
// the stored function, so everything the lambda captures by reference must stay valid until the
// body returns.
class FunctionBody : public GeThread::Start
{
public:
    explicit FunctionBody(std::function<void()> function) : function(std::move(function)) {}
    void Run() override { function(); }

private:
    std::function<void()> function;
};

// A one-way gate a body waits at until the test opens it.
class Gate
{
public:
    // Stores before notifying, so a waiter woken by notify_all sees true and leaves its wait. The
    // flag never returns to false, so every later Pass returns at once.
    void Open()
    {
        open.store(true);
        open.notify_all();
    }
    // atomic::wait blocks only while the value equals false, so a Pass that comes after Open does
    // not block at all.
    void Pass() { open.wait(false); }

private:
    std::atomic<bool> open{false};
};

} // namespace

TEST(GeThread, JoinWithoutLaunchReturnsAtOnce)
{
    GeThread thread;
    thread.SetName("Trace provider worker");
    // Nothing was launched, so Join must return without blocking and must keep the name set before
    // it.
    thread.Join();
    EXPECT_EQ(thread.Name(), "Trace provider worker");
}

TEST(GeThread, BodyNeverStartsBeforeItsThreadObjectKnowsTheThread)
{
    // Repeated because the race being checked, the body reading the thread's identity before
    // Launch has stored it, would show on only some runs.
    for (int round = 0; round < 50; ++round)
    {
        GeThread thread;
        bool knewItself = false;
        bool sameId = false;
        FunctionBody body(
            [&]
            {
                // Both reads run on the new thread, so they pass only if Launch records the
                // thread's identity before the body can start.
                knewItself = thread.IsCurrentThread();
                sameId = thread.GetId() == GeThread::CurrentId();
            });
        thread.Launch(body);
        thread.Join();
        ASSERT_TRUE(knewItself);
        ASSERT_TRUE(sameId);
        EXPECT_FALSE(thread.IsCurrentThread());
        EXPECT_NE(thread.GetId(), GeThread::CurrentId());
    }
    // A default Id equals another default Id and differs from the id of a running thread, here the
    // test's own.
    EXPECT_NE(GeThread::Id(), GeThread::CurrentId());
    EXPECT_EQ(GeThread::Id(), GeThread::Id());
}

TEST(GeThread, LaunchingConstructorsRunTheBodyAndKeepTheName)
{
    std::atomic<int> runs{0};
    FunctionBody body([&] { ++runs; });
    {
        // The one-argument constructor launches at once with an empty name, and the two-argument
        // one also sets the name. Both share one body, so runs ends at 2.
        GeThread unnamed(body);
        unnamed.Join();
        EXPECT_EQ(unnamed.Name(), "");
        GeThread named(body, "Profiler bg updater");
        named.Join();
        EXPECT_EQ(named.Name(), "Profiler bg updater");
    }
    EXPECT_EQ(runs.load(), 2);
}

TEST(GeThread, JoinFromTheThreadItselfThrowsInsteadOfBlocking)
{
    GeThread thread;
    std::string error;
    FunctionBody body(
        [&]
        {
            try
            {
                // Joining from inside the body would wait on itself. The test expects a
                // boost::thread_resource_error instead, and checks its message after the outer
                // Join.
                thread.Join();
            }
            catch (const boost::thread_resource_error& failure)
            {
                error = failure.what();
            }
        });
    thread.Launch(body);
    thread.Join();
    EXPECT_NE(error.find("boost thread: trying joining itself"), std::string::npos) << error;
}

TEST(GeThread, DestroyingAThreadThatWasNeverJoinedWaitsForItsBody)
{
    Gate gate;
    std::atomic<bool> finished{false};
    FunctionBody body(
        [&]
        {
            // The body waits here until the gate opens, so the thread is still running when its
            // GeThread leaves scope.
            gate.Pass();
            finished = true;
        });
    {
        GeThread thread;
        thread.Launch(body);
        // Opened just before destruction. If finished is true afterwards, the destructor waited
        // for the body instead of leaving it running.
        gate.Open();
    }
    EXPECT_TRUE(finished.load());
}

TEST(GeThread, ThreadMayDestroyItsOwnThreadObject)
{
    // Once the thread has destroyed its own object it runs on detached, and the test cannot
    // join it: the body and what it touches live as long as the process, as a body must
    // outlive its thread's Run.
    struct Shared
    {
        std::unique_ptr<GeThread> thread = std::make_unique<GeThread>();
        std::atomic<bool> finished{false};
        Gate launched;
    };
    // Allocated with new and never deleted, so the state and the body stay valid after the test
    // returns while the detached thread may still run.
    static Shared& shared = *new Shared;
    static FunctionBody& body = *new FunctionBody(
        []
        {
            // Waiting here keeps the body from destroying the GeThread before Launch on the main
            // thread has returned.
            shared.launched.Pass();
            // The test passes only if destroying its own GeThread from inside the body neither
            // blocks nor ends the process.
            shared.thread.reset();
            shared.finished = true;
            // Notifies after the store, so the main thread's wait on finished wakes and reads
            // true.
            shared.finished.notify_all();
        });
    shared.thread->Launch(body);
    shared.launched.Open();
    shared.finished.wait(false);
    EXPECT_EQ(shared.thread, nullptr);
}

TEST(GeThread, PriorityLevelsMapToBelowNormalNormalAndAboveNormal)
{
    // Pairs of priority level and expected nice value. Level 0 gives 5, 1 gives 0 and 2 gives -5,
    // while levels outside 0 to 2, such as -5 and 7, give 0.
    const std::pair<int, int> cases[] = {{0, 5}, {2, -5}, {1, 0}, {-5, 0}, {7, 0}};
    for (const auto& [level, nice] : cases)
        EXPECT_EQ(GeThread::NiceForPriority(level), nice) << level;

    Gate gate;
    FunctionBody body([&] { gate.Pass(); });
    GeThread thread;
    // The body is held at the gate, so SetPriority below acts on a thread that is still alive.
    thread.Launch(body);
    // Lowering a thread's priority is always allowed.
    EXPECT_TRUE(thread.SetPriority(0));
    gate.Open();
    thread.Join();
}

TEST(GeThreadMutex, LockOutlivingItsMutexHandleStillUnlocksAndFreesTheState)
{
    auto mutex = std::make_unique<GeThread::Mutex>();
    // The lock is released only after the Mutex handle that made it is gone. Its unlock must
    // therefore reach state that outlives the handle.
    auto lock = std::make_unique<GeThread::Lock>(*mutex);
    mutex.reset();
    lock.reset(); // the sanitizers report a leak or a use after free if the state is mishandled
    GeThread::Mutex again;
    again.Lock();
    again.Unlock();
}

TEST(GeThreadMutex, RecursiveMutexIsFreeOnlyAfterAsManyUnlocksAsLocks)
{
    GeThread::RecursiveMutex mutex;
    mutex.Lock();
    mutex.Lock();
    {
        // This thread already holds the mutex twice. The RecursiveLock adds a third level and
        // removes it again at the end of the scope.
        GeThread::RecursiveLock nested(mutex);
    }
    // Two Lock calls and one Unlock leave one level held, so the other thread must block.
    mutex.Unlock();
    std::atomic<bool> acquired{false};
    std::thread other(
        [&]
        {
            GeThread::RecursiveLock lock(mutex);
            acquired = true;
        });
    // This check can only fail if the mutex was free. It cannot tell a blocked thread from one
    // that has not started yet.
    EXPECT_FALSE(acquired.load()); // one level is still held
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(GeThreadCondition, WaitReleasesTheLockUntilNotifiedWithEitherLockKind)
{
    GeThread::Mutex mutex;
    GeThread::RecursiveMutex recursiveMutex;
    GeThread::Condition condition;
    bool ready = false;
    bool recursiveReady = false;
    std::thread waiter(
        [&]
        {
            {
                GeThread::Lock lock(mutex);
                // The flag is rechecked under the lock, so a spurious wakeup, or a notify sent
                // before this thread waits, is handled.
                while (!ready)
                    condition.Wait(lock);
            }
            GeThread::RecursiveLock lock(recursiveMutex);
            while (!recursiveReady)
                condition.Wait(lock);
        });
    {
        GeThread::Lock lock(mutex);
        ready = true;
        condition.NotifyAll();
    }
    {
        GeThread::RecursiveLock lock(recursiveMutex);
        recursiveReady = true;
        condition.NotifyOne();
    }
    // The waiter may still be on the first condition when the second notification comes; keep
    // notifying until it has finished.
    std::atomic<bool> done{false};
    // Taking and dropping recursiveMutex before each notify means a waiter that checked its flag
    // under that lock has already entered Wait. No notify can fall between its check and its wait.
    std::thread notifier(
        [&]
        {
            while (!done)
            {
                {
                    GeThread::RecursiveLock lock(recursiveMutex);
                }
                condition.NotifyAll();
                std::this_thread::yield();
            }
        });
    waiter.join();
    // Set only after the waiter has finished, so the notifier never stops while someone still
    // waits.
    done = true;
    notifier.join();
}

TEST(GeThreadSafeRcObjectShare, CountStartsAtZeroDoesNotTravelWithACopyAndTheLastReleaseDeletes)
{
    struct Counted : GeThreadSafeRcObjectShare
    {
        explicit Counted(bool* deleted) : deleted(deleted) {}
        ~Counted() override { *deleted = true; }
        bool* deleted;
    };
    bool deleted = false;
    auto* object = new Counted(&deleted);
    // The count starts at zero, so a fresh object is owned by no one until AddRef.
    EXPECT_EQ(object->Count(), 0);
    object->AddRef();
    object->AddRef();
    // Shared means more than one reference: true at two here, false at one after the first
    // Release.
    EXPECT_TRUE(object->IsShared());
    bool copyDeleted = false;
    // The copy starts its own count at zero. Its deleted pointer is redirected so that its
    // destructor at the end of the test leaves the original's flag alone.
    Counted copy(*object);
    copy.deleted = &copyDeleted;
    EXPECT_EQ(copy.Count(), 0);
    object->Release();
    EXPECT_FALSE(object->IsShared());
    EXPECT_FALSE(deleted);
    // The second Release brings the count to zero and deletes the object, which sets deleted
    // through its destructor.
    object->Release();
    EXPECT_TRUE(deleted);
}

/*
 * Tests how kernel notification codes reach DkNotifySubscriber objects. It covers subscribers
 * created, destroyed or resubscribed during a dispatch, on the same thread or on others.
 * RecordingSubscriber stores each code under its own mutex and then runs an optional callback.
 * That lets a test act on itself or on other subscribers in the middle of a dispatch.
 */
#include "KernelFixture.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkNotifySubscriber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace
{

class RecordingSubscriber : public DkNotifySubscriber
{
public:
    explicit RecordingSubscriber(std::function<void(RecordingSubscriber&, uint8_t)> onNotify = {})
        : onNotify_(std::move(onNotify))
    {
    }
    ~RecordingSubscriber() override { Unsubscribe(); }

    // The code is stored before the callback runs, so a callback that deletes this subscriber does
    // so after the record is made.
    void Notify(uint8_t code) override
    {
        {
            // The lock guards codes_ when dispatches run on other threads. Codes() returns a copy
            // for the same reason.
            std::lock_guard lock(mutex_);
            codes_.push_back(code);
        }
        if (onNotify_)
            onNotify_(*this, code);
    }

    std::vector<uint8_t> Codes() const
    {
        std::lock_guard lock(mutex_);
        return codes_;
    }

private:
    std::function<void(RecordingSubscriber&, uint8_t)> onNotify_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> codes_;
};

TEST_F(BoundKernel, KernelCodesReachEverySubscriberAsTheirOwnNumbers)
{
    struct Case
    {
        uint32_t kernelCode;
        int subscriberCode; // -1: reaches nobody
    };
    // In these pairs, 0 and 1 stay, 2 and 3 become 31 and 32, 4, 16 and 32 come two lower, and 33
    // and above reach nobody.
    const Case cases[] = {{0, 0},   {1, 1},   {2, 31},  {3, 32},         {4, 2},
                          {16, 14}, {32, 30}, {33, -1}, {0xFFFFFFFF, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kernelCode);
        // Fresh subscribers in each round, so each should hold exactly the one code.
        RecordingSubscriber first, second, third;
        sim.Driver().Notify(c.kernelCode);
        for (const RecordingSubscriber* subscriber : {&first, &second, &third})
        {
            if (c.subscriberCode < 0)
                EXPECT_TRUE(subscriber->Codes().empty());
            else
                EXPECT_EQ(subscriber->Codes(),
                          (std::vector<uint8_t>{static_cast<uint8_t>(c.subscriberCode)}));
        }
    }
}

TEST_F(BoundKernel, DriverNotificationsReachTheKernelAndComeBackToTheSubscribers)
{
    struct Case
    {
        void (*send)();
        uint32_t kernelCode;
        uint8_t subscriberCode;
    };
    // Each sender is expected to send its kernel code, which the kernel passes back to the
    // subscribers mapped the same way, e.g. 31 to 29.
    const Case cases[] = {
        {&NotifyUserBreakpointsChanged, 11, 9},
        {&NotifyBreakpointsChanged, 16, 14},
        {&SendKernelNotification26, 26, 24},
        {&NotifyServicesChanged, 31, 29},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kernelCode);
        RecordingSubscriber subscriber;
        const size_t sentBefore = sim.Model().SentNotifications().size();
        c.send();
        const std::vector<uint32_t> sent = sim.Model().SentNotifications();
        ASSERT_EQ(sent.size(), sentBefore + 1);
        EXPECT_EQ(sent.back(), c.kernelCode);
        EXPECT_EQ(subscriber.Codes(), (std::vector<uint8_t>{c.subscriberCode}));
    }
}

TEST_F(BoundKernel, SubscriberDestroyingItselfIsNotCalledAgainAndTheOthersStillHear)
{
    RecordingSubscriber before;
    // Deletes itself on its first code. The second dispatch must not reach it, and the subscribers
    // before and after it get both 2 and 3.
    new RecordingSubscriber([](RecordingSubscriber& self, uint8_t) { delete &self; });
    RecordingSubscriber after;
    sim.Driver().Notify(4);
    sim.Driver().Notify(5);
    EXPECT_EQ(before.Codes(), (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(after.Codes(), (std::vector<uint8_t>{2, 3}));
}

TEST_F(BoundKernel, SubscriberDestroyedByAnotherDuringDispatchIsSkipped)
{
    bool victimCalled = false;
    std::unique_ptr<RecordingSubscriber> victim;
    // killer was made before victim, so killer runs first and destroys victim, whose callback must
    // then never run.
    RecordingSubscriber killer([&](RecordingSubscriber&, uint8_t) { victim.reset(); });
    victim =
        std::make_unique<RecordingSubscriber>([&](RecordingSubscriber&, uint8_t) { victimCalled = true; });
    sim.Driver().Notify(4);
    EXPECT_FALSE(victimCalled);
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(killer.Codes(), (std::vector<uint8_t>{2}));
}

TEST_F(BoundKernel, SubscriberCreatedDuringDispatchHearsTheSameNotification)
{
    std::unique_ptr<RecordingSubscriber> created;
    RecordingSubscriber creator(
        [&](RecordingSubscriber&, uint8_t)
        {
            // Created only once. The new subscriber still hears the code 4 dispatch in which it
            // was made, as 2.
            if (!created)
                created = std::make_unique<RecordingSubscriber>();
        });
    sim.Driver().Notify(6);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Codes(), (std::vector<uint8_t>{4}));
}

TEST_F(BoundKernel, NestedDispatchReachesTheSubscribersLeftAndSkipsTheRemoved)
{
    std::unique_ptr<RecordingSubscriber> removed;
    // Order is sender, removed, listener. On 2, sender removes removed and sends 16. The nested
    // dispatch gives 14 to sender and listener before the outer one goes on and gives listener its
    // 2.
    RecordingSubscriber sender(
        [&](RecordingSubscriber&, uint8_t code)
        {
            if (code == 2)
            {
                removed.reset();
                NotifyBreakpointsChanged(); // arrives nested, as 14
            }
        });
    removed = std::make_unique<RecordingSubscriber>();
    RecordingSubscriber listener;
    sim.Driver().Notify(4);
    EXPECT_EQ(sender.Codes(), (std::vector<uint8_t>{2, 14}));
    EXPECT_EQ(listener.Codes(), (std::vector<uint8_t>{14, 2}));
    EXPECT_EQ(removed, nullptr);
}

// Dispatch on many threads at once, from the kernel and from the driver's own senders,
// while subscribers go away on other threads. Each subscriber checks that it is alive when
// called; the address sanitizer catches any call into a freed one. The base registers in its
// constructor, so a subscriber must be whole before a dispatch can reach it: the driver builds
// its subscribers before the kernel can notify it, and here construction waits for a pause
// in the dispatching, while destruction runs against it.
TEST_F(BoundKernel, ConcurrentDispatchNeverReachesADestroyedSubscriber)
{
    class CheckedSubscriber : public DkNotifySubscriber
    {
    public:
        ~CheckedSubscriber() override
        {
            Unsubscribe();
            // Set after Unsubscribe, so any dispatch that still reached this object would fail the
            // check in Notify.
            destroyed_ = true;
        }
        void Notify(uint8_t) override
        {
            EXPECT_FALSE(destroyed_);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
        std::atomic<int> calls{0};

    private:
        std::atomic<bool> destroyed_{false};
    };

    constexpr int kDispatchers = 4;
    constexpr int kChurners = 3;
    constexpr int kRounds = 300;
    CheckedSubscriber permanent;
    std::shared_mutex constructionGate;
    // Releases all dispatcher and churner threads at once, so their rounds overlap.
    std::barrier start(kDispatchers + kChurners);
    std::vector<std::thread> threads;
    for (int d = 0; d < kDispatchers; ++d)
        threads.emplace_back(
            [&, d]
            {
                start.arrive_and_wait();
                for (int round = 0; round < kRounds; ++round)
                {
                    // The shared lock lets dispatchers run together but keeps them out while a
                    // churner constructs.
                    std::shared_lock dispatching(constructionGate);
                    if (d % 2 == 0)
                        sim.Driver().Notify(4 + round % 20);
                    else
                        SendKernelNotification26();
                }
            });
    for (int c = 0; c < kChurners; ++c)
        threads.emplace_back(
            [&]
            {
                start.arrive_and_wait();
                for (int round = 0; round < kRounds; ++round)
                {
                    std::unique_ptr<CheckedSubscriber> transient;
                    std::unique_ptr<CheckedSubscriber> second;
                    {
                        // The exclusive lock covers only construction. transient's reset and
                        // second's destruction at the end of the round run against the dispatches.
                        std::unique_lock constructing(constructionGate);
                        transient = std::make_unique<CheckedSubscriber>();
                        second = std::make_unique<CheckedSubscriber>();
                    }
                    transient.reset();
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Every dispatcher round reaches permanent once: even threads send codes 4 to 23, and odd
    // threads send 26. That gives 4 × 300 calls.
    EXPECT_EQ(permanent.calls.load(), kDispatchers * kRounds);
}

// A subscriber made to subscribe later hears nothing until it subscribes, hears each code once
// however often it subscribes, and nothing after it unsubscribed until it subscribes again.
// Made so while dispatch runs on other threads, no dispatch reaches it half made (the thread
// sanitizer sees a virtual call racing its constructors otherwise).
TEST_F(BoundKernel, ASubscriberMadeToSubscribeLaterHearsOnlyWhileSubscribed)
{
    class LateSubscriber : public DkNotifySubscriber
    {
    public:
        // The DkSubscribeLater tag keeps the base from subscribing in its constructor.
        LateSubscriber() : DkNotifySubscriber(DkSubscribeLater{}) {}
        ~LateSubscriber() override { Unsubscribe(); }
        void Notify(uint8_t code) override { codes.push_back(code); }
        using DkNotifySubscriber::Subscribe;
        using DkNotifySubscriber::Unsubscribe;
        std::vector<uint8_t> codes;
    };

    LateSubscriber late;
    sim.Driver().Notify(4);
    late.Subscribe();
    late.Subscribe();
    sim.Driver().Notify(5);
    late.Unsubscribe();
    sim.Driver().Notify(6);
    late.Subscribe();
    sim.Driver().Notify(7);
    // 4 came before subscribing, the two Subscribe calls still give one 3, 6 came after
    // unsubscribing, and 7 arrives as 5.
    EXPECT_EQ(late.codes, (std::vector<uint8_t>{3, 5}));

    class WholeSubscriber : public LateSubscriber
    {
    public:
        // Subscribes only once the base parts are built, so the dispatch thread cannot call into a
        // half-made object.
        WholeSubscriber() { Subscribe(); }
        ~WholeSubscriber() override { Unsubscribe(); }
        void Notify(uint8_t) override { calls.fetch_add(1, std::memory_order_relaxed); }
        std::atomic<int> calls{0};
    };
    std::atomic<bool> churning{true};
    std::thread dispatcher(
        [&]
        {
            while (churning.load())
                SendKernelNotification26();
        });
    // Each round builds and destroys one subscriber while the dispatcher thread keeps sending.
    for (int round = 0; round < 300; ++round)
        WholeSubscriber transient;
    churning = false;
    dispatcher.join();
}

// A subscriber destroyed on one thread while another thread is inside its Notify: the
// destruction waits until that Notify has returned.
TEST_F(BoundKernel, DestructionWaitsForANotifyRunningOnAnotherThread)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> destructionFinished{false};
    std::atomic<bool> finishedBeforeNotifyReturned{false};

    // Signals that Notify was entered, waits for release, and then records whether destruction had
    // already finished.
    auto* subscriber = new RecordingSubscriber(
        [&](RecordingSubscriber&, uint8_t)
        {
            entered.set_value();
            released.wait();
            finishedBeforeNotifyReturned = destructionFinished.load();
        });
    std::thread dispatcher([&] { sim.Driver().Notify(4); });
    entered.get_future().wait();
    std::promise<void> destroying;
    std::thread destroyer(
        [&]
        {
            destroying.set_value();
            delete subscriber;
            destructionFinished = true;
        });
    // This only ensures the destroyer thread is running before Notify is released.
    destroying.get_future().wait();
    release.set_value();
    dispatcher.join();
    destroyer.join();
    // If destruction had finished while Notify was still blocked, this flag would be true.
    EXPECT_FALSE(finishedBeforeNotifyReturned);
    EXPECT_TRUE(destructionFinished);
}

} // namespace

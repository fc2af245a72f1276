/*
 * Checks DbuThreadSafeQueue: a ring that starts at 4 slots and doubles, keeps push order, can
 * block pushers at a bound, and offers a blocking WaitPop and a non-blocking TryPop. The tests
 * also cover a Cancel that refuses the poppers and pushers waiting at that moment, or else the
 * next WaitPop, and can clear the contents. OnPush, OnPop and OnClear hooks let a subclass keep a
 * total. Threads synchronise on the queue's waiter counts instead of sleeps. Waits that a fault
 * could stall have a time limit, so that started threads can be released and joined before the
 * test fails.
 */
#include "runtime/DbuThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Spins (yielding) until the queue reports the state a test waits for: synchronisation on the
// queue's own state instead of guessed delays.
template <typename Predicate> void WaitUntil(Predicate predicate)
{
    // No time limit, so a state that never comes would hang the test. It waits on a predicate the
    // test reads from the queue.
    while (!predicate())
        std::this_thread::yield();
}

// The same, for states that a fault would keep from ever coming: answers false once the limit
// has passed, so that the test can release the threads it started and fail instead of hanging.
// The limit is far beyond what the state takes to come on a loaded machine.
template <typename Predicate> bool WaitUntilWithin(Predicate predicate, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate())
    {
        // Measured on steady_clock, so changes to the wall clock neither shorten nor stretch the
        // limit.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

constexpr std::chrono::seconds kHangLimit{30};

// Keeps a running total under the queue's lock, as a buffer queue keeps its byte total.
class TotallingQueue : public DbuThreadSafeQueue<int>
{
public:
    int total = 0;
    int clears = 0;

protected:
    // Each push adds its element and each pop subtracts it. After every pushed element has been
    // popped, the total is 0 again.
    void OnPush(const int& element) override { total += element; }
    void OnPop(int& element) override { total -= element; }
    void OnClear() override
    {
        total = 0;
        ++clears;
    }
};

} // namespace

TEST(DbuThreadSafeQueue, RingGrowsByDoublingAndKeepsPushOrderAlsoWhenWrapped)
{
    struct Case
    {
        int shift; // elements pushed and popped first, so that head and tail move on
        int pushes;
        uint32_t capacity;
    };
    // Capacity starts at 4 and one slot stays free. For example, 3 pushes fit in 4 slots, the 4th
    // doubles to 8, 7 still fit in 8, and 8 need 16. Shifted cases start head and tail partway
    // into the ring, so the contents wrap past its end when it grows.
    const Case cases[] = {
        {0, 3, 4}, {0, 4, 8}, {0, 7, 8}, {0, 8, 16}, {1, 4, 8}, {2, 4, 8}, {3, 4, 8}, {3, 7, 8}, {2, 9, 16},
    };
    for (const auto& c : cases)
    {
        DbuThreadSafeQueue<int> queue;
        int popped = 0;
        for (int index = 0; index < c.shift; ++index)
        {
            // Popped at once, so Size stays 0 while head and tail advance.
            queue.Push(-1);
            ASSERT_TRUE(queue.TryPop(popped));
        }
        for (int index = 0; index < c.pushes; ++index)
            ASSERT_TRUE(queue.Push(index));
        EXPECT_EQ(queue.Capacity(), c.capacity) << "shift " << c.shift << ", pushes " << c.pushes;
        EXPECT_EQ(queue.Size(), uint32_t(c.pushes));
        for (int index = 0; index < c.pushes; ++index)
        {
            ASSERT_TRUE(queue.TryPop(popped));
            EXPECT_EQ(popped, index) << "shift " << c.shift << ", pushes " << c.pushes;
        }
        EXPECT_FALSE(queue.TryPop(popped));
    }
}

TEST(DbuThreadSafeQueue, BoundedPushWaitsUntilAPopMakesRoom)
{
    DbuThreadSafeQueue<int> queue;
    // With bound 3, a fourth Push blocks until a pop brings Size below 3.
    queue.SetBound(3);
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(queue.Push(index));
    bool pushed[2] = {false, false};
    std::thread first([&] { pushed[0] = queue.Push(10); });
    WaitUntil([&] { return queue.PushersWaiting() == 1; });
    // Started only after the first waits, so exactly one pusher is blocked at each check.
    std::thread second([&] { pushed[1] = queue.Push(11); });
    WaitUntil([&] { return queue.PushersWaiting() == 2; });
    EXPECT_EQ(queue.Size(), 3u);

    int element = -1;
    ASSERT_TRUE(queue.WaitPop(element));
    EXPECT_EQ(element, 0);
    // The pop from 3 to 2 lets one pusher in; the other still waits on the full queue.
    WaitUntil([&] { return queue.Size() == 3 && queue.PushersWaiting() == 1; });
    ASSERT_TRUE(queue.WaitPop(element));
    WaitUntil([&] { return queue.Size() == 3 && queue.PushersWaiting() == 0; });
    first.join();
    second.join();
    EXPECT_TRUE(pushed[0]);
    EXPECT_TRUE(pushed[1]);
    std::vector<int> rest;
    while (queue.TryPop(element))
        rest.push_back(element);
    ASSERT_EQ(rest.size(), 3u);
    // 0 and 1 were popped, so 2 leads. The pushed 10 and 11 follow in whichever order their
    // pushers got in, so only the head is checked.
    EXPECT_EQ(rest[0], 2);
}

TEST(DbuThreadSafeQueue, ProducerAndConsumerThreadsPassEveryElementInOrderThroughABound)
{
    // One run with bound 0 and one with bound 3. In the second, the producer keeps blocking on a
    // nearly full queue.
    for (uint32_t bound : {0u, 3u})
    {
        DbuThreadSafeQueue<int> queue;
        queue.SetBound(bound);
        constexpr int count = 20000;
        std::thread producer(
            [&]
            {
                for (int index = 0; index < count; ++index)
                    ASSERT_TRUE(queue.Push(index));
            });
        int expected = 0;
        int element = -1;
        // expected is checked first, so the loop never starts a WaitPop for an element beyond
        // count.
        while (expected < count && queue.WaitPop(element))
        {
            ASSERT_EQ(element, expected) << "bound " << bound;
            ++expected;
        }
        producer.join();
        EXPECT_EQ(expected, count);
    }
}

TEST(DbuThreadSafeQueue, CancelReleasesAWaitingPopperOnceAndTheNextWaitPopBlocksAgain)
{
    DbuThreadSafeQueue<int> queue;
    bool result = true;
    std::thread popper(
        [&]
        {
            int element = 0;
            result = queue.WaitPop(element);
        });
    WaitUntil([&] { return queue.PopperWaiting(); });
    // Cancel(false) keeps the contents. The released WaitPop answers false.
    queue.Cancel(false);
    popper.join();
    EXPECT_FALSE(result);

    int element = 0;
    // The cancel was used up by the first popper, so this one blocks until the push.
    std::thread secondPopper([&] { result = queue.WaitPop(element); });
    WaitUntil([&] { return queue.PopperWaiting(); });
    queue.Push(7);
    secondPopper.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(element, 7);
}

TEST(DbuThreadSafeQueue, CancelWhileNobodyWaitsFailsOnlyTheNextWaitPopEvenWithElementsQueued)
{
    DbuThreadSafeQueue<int> queue;
    queue.Push(1);
    queue.Push(2);
    // With nobody waiting, the cancel is held for the next WaitPop. That call fails with two
    // elements queued and leaves element untouched, and the call after it takes 1.
    queue.Cancel(false);
    int element = -1;
    EXPECT_FALSE(queue.WaitPop(element));
    EXPECT_EQ(element, -1);
    EXPECT_TRUE(queue.WaitPop(element));
    EXPECT_EQ(element, 1);
}

TEST(DbuThreadSafeQueue, TryPopIgnoresAPendingCancel)
{
    DbuThreadSafeQueue<int> queue;
    queue.Cancel(false);
    int element = -1;
    // TryPop fails here only because the queue is empty, and it does not use up the pending
    // cancel.
    EXPECT_FALSE(queue.TryPop(element));
    queue.Push(3);
    EXPECT_TRUE(queue.TryPop(element));
    EXPECT_EQ(element, 3);
}

TEST(DbuThreadSafeQueue, CancelWithClearingReleasesQueuedReferencesAndRestoresFourSlots)
{
    struct SharedQueue : DbuThreadSafeQueue<std::shared_ptr<int>>
    {
        int clears = 0;
        void OnClear() override { ++clears; }
    } queue;
    auto shared = std::make_shared<int>(5);
    // Five elements exceed the 3 that 4 slots hold, so capacity becomes 8 and the pointer has 6
    // owners.
    for (int index = 0; index < 5; ++index)
        queue.Push(shared);
    EXPECT_EQ(queue.Capacity(), 8u);
    EXPECT_EQ(shared.use_count(), 6);
    // Cancel(true) releases every queued copy, calls OnClear once and shrinks the ring back to 4
    // slots.
    queue.Cancel(true);
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(queue.Capacity(), 4u);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.clears, 1);

    // A popped element takes the slot's reference with it.
    queue.Push(shared);
    std::shared_ptr<int> popped;
    ASSERT_TRUE(queue.TryPop(popped));
    // 2 and not 3: no copy stays behind in the slot.
    EXPECT_EQ(shared.use_count(), 2);
}

TEST(DbuThreadSafeQueue, HooksKeepTheSubclassTotalInStepWithTheContents)
{
    TotallingQueue queue;
    // The small bound keeps producer and consumer taking turns, so the hooks run on both threads.
    queue.SetBound(3);
    std::thread producer(
        [&]
        {
            for (int index = 1; index <= 1000; ++index)
                queue.Push(index);
        });
    int element = 0;
    int sum = 0;
    for (int index = 1; index <= 1000; ++index)
    {
        ASSERT_TRUE(queue.WaitPop(element));
        sum += element;
    }
    producer.join();
    // 1 + ... + 1000 = 1000 * 1001 / 2 = 500500.
    EXPECT_EQ(sum, 500500);
    EXPECT_EQ(queue.total, 0);
    queue.Push(4);
    queue.Push(5);
    EXPECT_EQ(queue.total, 9);
    queue.Clear();
    EXPECT_EQ(queue.total, 0);
    EXPECT_EQ(queue.clears, 1);
}

TEST(DbuThreadSafeQueue, UnboundedQueueNeverBlocksAPusher)
{
    DbuThreadSafeQueue<int> queue;
    for (int index = 0; index < 1000; ++index)
        ASSERT_TRUE(queue.Push(index));
    EXPECT_EQ(queue.Size(), 1000u);
    // 512 slots hold only 511 elements, so 1000 elements need 1024.
    EXPECT_EQ(queue.Capacity(), 1024u);
    EXPECT_EQ(queue.PushersWaiting(), 0u);
}

TEST(DbuThreadSafeQueue, CancelRefusesEveryPusherWaitingAtThatMoment)
{
    DbuThreadSafeQueue<int> queue;
    queue.SetBound(1);
    queue.Push(1);
    bool pushed[2] = {true, true};
    std::thread first([&] { pushed[0] = queue.Push(2); });
    std::thread second([&] { pushed[1] = queue.Push(3); });
    WaitUntil([&] { return queue.PushersWaiting() == 2; });
    // Both blocked pushers answer false, and the queue keeps its one element.
    queue.Cancel(false);
    first.join();
    second.join();
    EXPECT_FALSE(pushed[0]);
    EXPECT_FALSE(pushed[1]);
    EXPECT_EQ(queue.Size(), 1u);
}

TEST(DbuThreadSafeQueue, PushCancelThatNoPusherObservedDoesNotRefuseALaterPush)
{
    DbuThreadSafeQueue<int> queue;
    queue.SetBound(1);
    // The cancel comes while no pusher waits. The WaitPop below uses up the popper's side of it.
    queue.Cancel(false);
    int element = 0;
    EXPECT_FALSE(queue.WaitPop(element)); // the popper's side of the cancel is one-shot as ever
    ASSERT_TRUE(queue.Push(1));
    bool pushed = false;
    // This later blocked Push must succeed once TryPop makes room, so the earlier cancel was not
    // held for pushers.
    std::thread pusher([&] { pushed = queue.Push(2); });
    WaitUntil([&] { return queue.PushersWaiting() == 1; });
    ASSERT_TRUE(queue.TryPop(element));
    pusher.join();
    EXPECT_TRUE(pushed);
    ASSERT_TRUE(queue.TryPop(element));
    EXPECT_EQ(element, 2);
}

TEST(DbuThreadSafeQueue, ClearLetsAPusherBlockedOnAFullQueueGoOn)
{
    TotallingQueue queue;
    queue.SetBound(2);
    queue.Push(1);
    queue.Push(2);
    bool pushed = false;
    std::thread pusher([&] { pushed = queue.Push(3); });
    WaitUntil([&] { return queue.PushersWaiting() == 1; });
    // Emptying the full queue wakes the blocked pusher. After the pop its 3 is gone again, so
    // total is 0.
    queue.Clear();
    pusher.join();
    EXPECT_TRUE(pushed);
    int element = 0;
    ASSERT_TRUE(queue.TryPop(element));
    EXPECT_EQ(element, 3);
    EXPECT_EQ(queue.total, 0);
}

TEST(DbuThreadSafeQueue, EveryWaitingPopperIsServedWhenSeveralWait)
{
    DbuThreadSafeQueue<int> queue;
    int received[3] = {0, 0, 0};
    std::vector<std::thread> poppers;
    for (int& slot : received)
        poppers.emplace_back([&queue, &slot] { queue.WaitPop(slot); });
    WaitUntil([&] { return queue.PopperWaiting(); });
    for (int value = 1; value <= 3; ++value)
        queue.Push(value);
    for (auto& popper : poppers)
        popper.join();
    // 1 + 2 + 3 = 6, so each popper received a different element.
    EXPECT_EQ(received[0] + received[1] + received[2], 6);
}

TEST(DbuThreadSafeQueue, EveryPusherBlockedOnAFullQueueGetsInWhenPopsComeBackToBack)
{
    // Popping the whole queue in a row usually empties it before the first woken pusher runs:
    // each pop must wake a pusher of its own, not only the one that leaves the bound.
    constexpr uint32_t bound = 3;
    constexpr int pushers = 3;
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        DbuThreadSafeQueue<int> queue;
        queue.SetBound(bound);
        for (uint32_t index = 0; index < bound; ++index)
            ASSERT_TRUE(queue.Push(-1));
        std::atomic<int> pushed{0};
        std::vector<std::thread> threads;
        for (int index = 0; index < pushers; ++index)
            threads.emplace_back(
                [&queue, &pushed, index]
                {
                    if (queue.Push(index))
                        ++pushed;
                });
        // All three pushers block on the full queue before any pop.
        WaitUntil([&] { return queue.PushersWaiting() == pushers; });
        int element = 0;
        // Three pops in a row empty the queue, so each pop has to wake a pusher.
        for (uint32_t index = 0; index < bound; ++index)
            ASSERT_TRUE(queue.TryPop(element));

        const bool allIn = WaitUntilWithin([&] { return pushed == pushers; }, kHangLimit);
        // Comes before the assertion. A joinable std::thread that is destroyed calls
        // std::terminate, so the threads must be joined even on failure.
        queue.Cancel(false); // releases a stranded pusher, so that the threads can be joined
        for (auto& thread : threads)
            thread.join();
        ASSERT_TRUE(allIn) << pushed << " of " << pushers << " pushers got in";
        // Once every pusher got in, the queue holds exactly their three elements.
        EXPECT_EQ(queue.Size(), uint32_t(pushers));
    }
}

TEST(DbuThreadSafeQueue, CancelRefusesEveryPopperWaitingAtThatMomentAndOnlyThem)
{
    DbuThreadSafeQueue<int> queue;
    constexpr int poppers = 3;
    std::atomic<int> refused{0};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < poppers; ++index)
        threads.emplace_back(
            [&]
            {
                int element = 0;
                if (queue.WaitPop(element))
                    ++served;
                else
                    ++refused;
            });
    WaitUntil([&] { return queue.PoppersWaiting() == poppers; });
    // A single Cancel(false) has to refuse all three blocked poppers.
    queue.Cancel(false);
    const bool allRefused = WaitUntilWithin([&] { return refused == poppers; }, kHangLimit);
    for (int index = 0; index < poppers; ++index)
        queue.Push(index); // releases a stranded popper, so that the threads can be joined
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(allRefused) << refused << " of " << poppers << " poppers were refused";

    // The cancel was spent on the poppers that waited: the next WaitPop takes an element.
    int element = -1;
    // Only meaningful when all three were refused. Otherwise the pushes above fed some poppers,
    // and the head is not 0.
    if (allRefused)
    {
        EXPECT_TRUE(queue.WaitPop(element));
        EXPECT_EQ(element, 0);
    }
}

TEST(DbuThreadSafeQueue, ManyProducersAndConsumersThroughABoundPassEveryElementExactlyOnce)
{
    constexpr int producers = 4;
    constexpr int consumers = 3;
    constexpr int perProducer = 3000;
    constexpr int total = producers * perProducer;
    DbuThreadSafeQueue<int> queue;
    queue.SetBound(3);
    // One counter per value. Producer p pushes p*3000 to p*3000+2999, so the values 0 to 11999 are
    // all distinct.
    std::vector<std::atomic<int>> seen(total);
    std::atomic<int> consumed{0};
    std::atomic<int> refusedPushes{0};
    std::atomic<int> finished{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer)
        threads.emplace_back(
            [&, producer]
            {
                for (int index = 0; index < perProducer && !stop; ++index)
                    if (!queue.Push(producer * perProducer + index))
                        ++refusedPushes;
                ++finished;
            });
    for (int consumer = 0; consumer < consumers; ++consumer)
        threads.emplace_back(
            [&]
            {
                int element = 0;
                while (queue.WaitPop(element))
                {
                    ++seen[element];
                    ++consumed;
                }
                ++finished;
            });

    const bool allPassed = WaitUntilWithin([&] { return consumed == total; }, kHangLimit);
    // Every consumer blocks on the empty queue before the cancel, so that one cancel reaches them
    // all.
    const bool allWaiting = WaitUntilWithin([&] { return queue.PoppersWaiting() == consumers; }, kHangLimit);
    // One cancel ends every consumer that waits on the empty queue.
    queue.Cancel(false);
    const bool allEnded =
        WaitUntilWithin([&] { return finished == producers + consumers; }, std::chrono::seconds(10));
    // Whatever went wrong, the threads end before they are joined.
    stop = true;
    while (finished != producers + consumers)
    {
        queue.Cancel(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_TRUE(allPassed) << consumed << " of " << total << " elements passed";
    EXPECT_TRUE(allWaiting);
    EXPECT_TRUE(allEnded);
    // Every element passed before the first cancel, so no producer should have been refused.
    EXPECT_EQ(refusedPushes, 0);
    int missing = 0;
    int twice = 0;
    for (const auto& count : seen)
    {
        // missing counts the values never popped, and twice counts those popped more than once.
        missing += count == 0;
        twice += count > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(twice, 0);
}

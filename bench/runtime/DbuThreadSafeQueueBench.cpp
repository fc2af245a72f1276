// Throughput of the blocking queue between one producer and one consumer thread, unbounded and
// with the trace consumers' bound of 3, beside a plain mutex-and-deque queue in the same run.
#include "runtime/DbuThreadSafeQueue.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace
{

// Each timed iteration moves this many ints from the producer thread to the consumer on the main
// thread.
constexpr int itemsPerRun = 200000;

// The reference: one mutex, two conditions, a deque, the same optional bound.
class PlainQueue
{
public:
    void SetBound(uint32_t maxElements) { bound = maxElements; }

    void Push(int element)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A bound of 0 means unbounded; otherwise Push blocks while the deque holds `bound` items,
        // so with 3 the producer stalls on every fourth push until a pop frees room.
        if (bound != 0)
            roomAvailable.wait(lock, [this] { return items.size() < bound; });
        items.push_back(element);
        itemAvailable.notify_all();
    }

    void WaitPop(int& element)
    {
        std::unique_lock<std::mutex> lock(mutex);
        itemAvailable.wait(lock, [this] { return !items.empty(); });
        // The size is taken before the pop: only a queue that was full can have a producer
        // waiting, so only then is it woken. With bound 0 the size is never 0 after the wait, so
        // no wake-up is sent.
        const size_t before = items.size();
        element = items.front();
        items.pop_front();
        if (before == bound)
            roomAvailable.notify_one();
    }

private:
    std::mutex mutex;
    std::condition_variable itemAvailable;
    std::condition_variable roomAvailable;
    std::deque<int> items;
    uint32_t bound = 0;
};

template <typename Queue> void RunProducerConsumer(benchmark::State& state)
{
    const auto bound = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
    {
        // A new queue per iteration, so every run starts empty.
        Queue queue;
        queue.SetBound(bound);
        std::thread producer(
            [&]
            {
                for (int index = 0; index < itemsPerRun; ++index)
                    queue.Push(index);
            });
        int64_t sum = 0;
        int element = 0;
        for (int index = 0; index < itemsPerRun; ++index)
        {
            queue.WaitPop(element);
            sum += element;
        }
        // Joined before the queue goes out of scope at the end of the iteration.
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * itemsPerRun);
}

void BM_DbuThreadSafeQueue(benchmark::State& state)
{
    RunProducerConsumer<DbuThreadSafeQueue<int>>(state);
}

void BM_PlainMutexDequeQueue(benchmark::State& state)
{
    RunProducerConsumer<PlainQueue>(state);
}

} // namespace

// UseRealTime, since the work is split across two threads and the main thread's CPU time alone
// would miss the producer.
BENCHMARK(BM_DbuThreadSafeQueue)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainMutexDequeQueue)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

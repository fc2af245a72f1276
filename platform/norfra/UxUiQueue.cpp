#include "norfra/UxUiQueue.h"

#include "norfra/UxIdleChore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{

struct UiQueue
{
    std::mutex mutex;
    std::condition_variable available;
    std::deque<std::function<void()>> chores;
    // The thread that pumped last; none until the first pump.
    std::atomic<std::thread::id> pumper{};
};

UiQueue& Queue()
{
    static UiQueue queue;
    return queue;
}

} // namespace

void UxPostToUiThread(std::function<void()> chore)
{
    // Told under the lock: once the chore can be taken, the poster touches the queue no more, so
    // a user-interface thread that ran the last chore may end (and the queue with it) at once.
    auto& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.chores.push_back(std::move(chore));
    queue.available.notify_all();
}

size_t UxPumpUiQueue()
{
    auto& queue = Queue();
    queue.pumper.store(std::this_thread::get_id());
    size_t ran = 0;
    for (;;)
    {
        std::function<void()> chore;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.chores.empty())
                break;
            chore = std::move(queue.chores.front());
            queue.chores.pop_front();
        }
        // Run outside the lock: a chore may post further chores.
        chore();
        ++ran;
    }
    // The queue is empty: the thread is idle.
    UxRunIdleChores();
    return ran;
}

bool UxWaitForUiChore(unsigned timeoutMs)
{
    auto& queue = Queue();
    std::unique_lock<std::mutex> lock(queue.mutex);
    return queue.available.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return !queue.chores.empty(); });
}

size_t UxPendingUiChores()
{
    auto& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.chores.size();
}

bool UxIsUiThread()
{
    const std::thread::id pumper = Queue().pumper.load();
    return pumper == std::thread::id() || pumper == std::this_thread::get_id();
}

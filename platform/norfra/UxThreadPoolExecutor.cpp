/*
 * Runs submitted functions on worker threads that take items from the front of one mutex-guarded
 * deque, so functions start in submission order. Each Submit answers a Task that is marked done
 * once its function returns or throws. Items still queued when the pool is destroyed are marked
 * done without running. The shared instance sizes itself from the hardware.
 */
#include "norfra/UxThreadPoolExecutor.h"

#include "win/WinDebugOutput.h"

#include <algorithm>
#include <exception>

namespace Ux::AsyncWorker
{

ThreadPoolExecutor::ThreadPoolExecutor(unsigned threadCount)
{
    // A count of 0 still starts one worker.
    for (unsigned index = 0; index < std::max(threadCount, 1u); ++index)
        workers.emplace_back([this] { Work(); });
}

ThreadPoolExecutor::~ThreadPoolExecutor()
{
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        // Unstarted items are moved out under the lock, so workers see stopping and exit. Their
        // tasks are still marked done, but only after every worker has been joined.
        dropped.swap(items);
    }
    itemAvailable.notify_all();
    for (auto& worker : workers)
        worker.join();
    for (auto& item : dropped)
        item.task->MarkDone();
}

std::shared_ptr<ThreadPoolExecutor> ThreadPoolExecutor::InstancePtr()
{
    // hardware_concurrency may answer 0, so the count is clamped to 2..4; for example, 16 cores
    // give 4 workers.
    static const auto instance =
        std::make_shared<ThreadPoolExecutor>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
    return instance;
}

std::shared_ptr<Task> ThreadPoolExecutor::Submit(std::function<void()> function,
                                                 std::shared_ptr<Task> related)
{
    auto task = std::make_shared<Task>(std::move(related));
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(Item{std::move(function), task});
    }
    itemAvailable.notify_one();
    return task;
}

void ThreadPoolExecutor::Work()
{
    for (;;)
    {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            itemAvailable.wait(lock, [this] { return stopping || !items.empty(); });
            // Once stopping is set a worker exits at once; the destructor has already taken the
            // queue.
            if (stopping)
                return;
            item = std::move(items.front());
            items.pop_front();
        }
        // A failing function must not take the pool down with it.
        try
        {
            item.function();
        }
        catch (const std::exception& error)
        {
            OutputDebugStringA((std::string("thread pool: function failed: ") + error.what() + "\n").c_str());
        }
        catch (...)
        {
            OutputDebugStringA("thread pool: function failed\n");
        }
        // Release the function (and what it holds) before anyone awaiting the task goes on.
        item.function = nullptr;
        item.task->MarkDone();
    }
}

} // namespace Ux::AsyncWorker

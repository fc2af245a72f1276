#pragma once
// The framework's thread pool: submitted functions run on a fixed set of worker threads in the
// order they were submitted.
#include "norfra/UxAsyncExecutor.h"

#include <deque>
#include <thread>
#include <vector>

namespace Ux::AsyncWorker
{

class ThreadPoolExecutor : public Executor
{
public:
    explicit ThreadPoolExecutor(unsigned threadCount);
    // Drops the functions that have not started and joins the workers.
    ~ThreadPoolExecutor() override;
    ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
    ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

    static std::shared_ptr<ThreadPoolExecutor> InstancePtr();

    std::shared_ptr<Task> Submit(std::function<void()> function, std::shared_ptr<Task> related) override;
    unsigned ThreadCount() const { return unsigned(workers.size()); }

private:
    struct Item
    {
        std::function<void()> function;
        std::shared_ptr<Task> task;
    };
    void Work();

    std::mutex mutex;
    std::condition_variable itemAvailable;
    std::deque<Item> items;
    bool stopping = false;
    std::vector<std::thread> workers;
};

} // namespace Ux::AsyncWorker

#pragma once
// The framework's asynchronous executors: an executor runs submitted functions later on its own
// thread or threads and hands back a task through which the submitter can cancel or await it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace Ux::AsyncWorker
{

class Task
{
public:
    explicit Task(std::shared_ptr<Task> related) : related(std::move(related)) {}

    // Cancelling is a flag for whoever runs the function to read; it takes no lock.
    void Cancel() { cancelled.exchange(1); }
    bool IsCancelled() const { return cancelled.load() != 0; }
    const std::shared_ptr<Task>& Related() const { return related; }

    // Blocks until the executor has run the function or dropped it.
    void Wait();
    bool IsDone();
    // Called by the executor once the function has run or will never run.
    void MarkDone();

private:
    std::shared_ptr<Task> related;
    std::atomic<unsigned char> cancelled{0};
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
};

class Executor
{
public:
    virtual ~Executor() = default;
    // Runs the function later; `related` names the task it follows (may be null).
    virtual std::shared_ptr<Task> Submit(std::function<void()> function, std::shared_ptr<Task> related) = 0;
};

} // namespace Ux::AsyncWorker

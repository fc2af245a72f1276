/*
 * Implements a task's completion handshake: the executor calls MarkDone, and Wait and IsDone read
 * the done flag under the task's mutex.
 */
#include "norfra/UxAsyncExecutor.h"

namespace Ux::AsyncWorker
{

void Task::Wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate copes with spurious wake-ups and returns at once when the task is already
    // done.
    doneChanged.wait(lock, [this] { return done; });
}

bool Task::IsDone()
{
    std::lock_guard<std::mutex> lock(mutex);
    return done;
}

void Task::MarkDone()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    doneChanged.notify_all();
}

} // namespace Ux::AsyncWorker

#include "norfra/UxIdleChoreExecutor.h"

#include "norfra/UxUiQueue.h"

namespace Ux::AsyncWorker
{

std::shared_ptr<IdleChoreExecutor> IdleChoreExecutor::InstancePtr()
{
    static const auto instance = std::make_shared<IdleChoreExecutor>();
    return instance;
}

std::shared_ptr<Task> IdleChoreExecutor::Submit(std::function<void()> function, std::shared_ptr<Task> related)
{
    auto task = std::make_shared<Task>(std::move(related));
    UxPostToUiThread(
        [function = std::move(function), task]() mutable
        {
            // Mark the task done even when the chore fails, then let the failure reach the pump.
            struct DoneOnExit
            {
                Task& task;
                ~DoneOnExit() { task.MarkDone(); }
            } doneOnExit{*task};
            function();
            function = nullptr;
        });
    return task;
}

} // namespace Ux::AsyncWorker

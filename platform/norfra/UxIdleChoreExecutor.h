#pragma once
// Runs submitted functions as chores on the user-interface thread, when it pumps the UI queue.
#include "norfra/UxAsyncExecutor.h"

namespace Ux::AsyncWorker
{

class IdleChoreExecutor : public Executor
{
public:
    static std::shared_ptr<IdleChoreExecutor> InstancePtr();

    std::shared_ptr<Task> Submit(std::function<void()> function, std::shared_ptr<Task> related) override;
};

} // namespace Ux::AsyncWorker

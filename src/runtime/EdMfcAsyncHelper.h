#pragma once
#include "runtime/EdTwoPartExecutor.h"

#include "norfra/UxIdleChoreExecutor.h"

#include <memory>

namespace Ed::AsyncWorker
{

// Work on the framework's thread pool, completions as idle chores on the user-interface thread.
class MfcAsyncHelper : public TwoPartExecutor
{
public:
    MfcAsyncHelper();
    // The process's one helper, created on first use.
    static std::shared_ptr<MfcAsyncHelper> Instance();

    // Null when the completion executor is no idle-chore executor.
    const std::shared_ptr<Ux::AsyncWorker::IdleChoreExecutor>& IdleExecutor() const { return idleExecutor; }

private:
    std::shared_ptr<Ux::AsyncWorker::IdleChoreExecutor> idleExecutor;
};

} // namespace Ed::AsyncWorker

#pragma once
// One asynchronous job in two parts: the work on a pool thread, then the completion, which
// consumes the work's result, on the user-interface thread. Its owner cancels it between or
// before the parts; a cancelled job skips every part that has not started.
#include "runtime/GeThread.h"

#include "norfra/UxAsyncExecutor.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace Ed::AsyncWorker::detail
{

class WorkHolderBase : public std::enable_shared_from_this<WorkHolderBase>
{
public:
    explicit WorkHolderBase(std::shared_ptr<Ux::AsyncWorker::Executor> completionExecutor)
        : completionExecutor(std::move(completionExecutor))
    {
    }
    virtual ~WorkHolderBase() = default;
    WorkHolderBase(const WorkHolderBase&) = delete;
    WorkHolderBase& operator=(const WorkHolderBase&) = delete;

    // Submits part 1 to the executor.
    void Start(Ux::AsyncWorker::Executor& workExecutor);
    // Skips what has not started; a running part 1 finishes, and its completion does nothing.
    // Takes no lock, so it never waits for a running part.
    void Cancel();
    bool IsCancelled() const;

    std::shared_ptr<Ux::AsyncWorker::Task> WorkTask();
    // Null until part 1 has run and submitted part 2.
    std::shared_ptr<Ux::AsyncWorker::Task> CompletionTask();

protected:
    virtual void DoWork() = 0;
    virtual void DoCompletion() = 0;

private:
    void RunWork();
    void RunCompletion();

    std::shared_ptr<Ux::AsyncWorker::Task> workTask;
    std::shared_ptr<Ux::AsyncWorker::Task> completionTask;
    GeThread::RecursiveMutex mutex;
    std::shared_ptr<Ux::AsyncWorker::Executor> completionExecutor;
};

template <typename W, typename C> class WorkHolder : public WorkHolderBase
{
public:
    WorkHolder(W work, C completion, std::shared_ptr<Ux::AsyncWorker::Executor> completionExecutor)
        : WorkHolderBase(std::move(completionExecutor)), work(std::move(work)),
          completion(std::move(completion))
    {
    }

protected:
    void DoWork() override
    {
        if constexpr (std::is_void_v<Result>)
            work();
        else
            result = work();
    }
    void DoCompletion() override
    {
        if constexpr (std::is_void_v<Result>)
            completion();
        else
            completion(result);
    }

private:
    using Result = std::invoke_result_t<W&>;
    struct NoResult
    {
    };
    W work;
    C completion;
    std::conditional_t<std::is_void_v<Result>, NoResult, Result> result{};
};

} // namespace Ed::AsyncWorker::detail

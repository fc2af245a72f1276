#pragma once
// Runs jobs whose work goes to one executor and whose completion goes to another.
#include "runtime/EdWorkHolder.h"

#include <memory>

namespace Ed::AsyncWorker
{

class TwoPartExecutor
{
public:
    TwoPartExecutor(std::shared_ptr<Ux::AsyncWorker::Executor> workExecutor,
                    std::shared_ptr<Ux::AsyncWorker::Executor> completionExecutor)
        : workExecutor(std::move(workExecutor)), completionExecutor(std::move(completionExecutor))
    {
    }
    virtual ~TwoPartExecutor() = default;

    // Starts a job: work() on the work executor, then completion(result) on the completion
    // executor. The caller keeps the job to cancel it; the job lives on without the caller
    // until both parts have run or been skipped.
    template <typename W, typename C> std::shared_ptr<detail::WorkHolderBase> Execute(W work, C completion)
    {
        auto job = std::make_shared<detail::WorkHolder<W, C>>(std::move(work), std::move(completion),
                                                              completionExecutor);
        job->Start(*workExecutor);
        return job;
    }

protected:
    std::shared_ptr<Ux::AsyncWorker::Executor> workExecutor;
    std::shared_ptr<Ux::AsyncWorker::Executor> completionExecutor;
};

} // namespace Ed::AsyncWorker

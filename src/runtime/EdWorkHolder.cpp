#include "runtime/EdWorkHolder.h"

namespace Ed::AsyncWorker::detail
{

void WorkHolderBase::Start(Ux::AsyncWorker::Executor& workExecutor)
{
    // Held across the submission and the store, so that part 1 cannot read its task before it
    // is stored, however soon the pool starts it.
    GeThread::RecursiveLock lock(mutex);
    auto self = shared_from_this();
    workTask = workExecutor.Submit([self] { self->RunWork(); }, nullptr);
}

void WorkHolderBase::RunWork()
{
    GeThread::RecursiveLock lock(mutex);
    if (workTask->IsCancelled())
        return;
    DoWork();
    auto self = shared_from_this();
    completionTask = completionExecutor->Submit([self] { self->RunCompletion(); }, workTask);
}

void WorkHolderBase::RunCompletion()
{
    GeThread::RecursiveLock lock(mutex);
    if (!workTask->IsCancelled())
        DoCompletion();
}

void WorkHolderBase::Cancel()
{
    // The task pointer is stored before Execute hands the job to its owner.
    workTask->Cancel();
}

bool WorkHolderBase::IsCancelled() const
{
    return workTask->IsCancelled();
}

std::shared_ptr<Ux::AsyncWorker::Task> WorkHolderBase::WorkTask()
{
    GeThread::RecursiveLock lock(mutex);
    return workTask;
}

std::shared_ptr<Ux::AsyncWorker::Task> WorkHolderBase::CompletionTask()
{
    GeThread::RecursiveLock lock(mutex);
    return completionTask;
}

} // namespace Ed::AsyncWorker::detail

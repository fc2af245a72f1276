/*
 * Builds the process-wide two-part executor: work runs on the thread-pool executor's instance, and
 * completions run through the idle-chore executor's instance.
 */
#include "runtime/EdMfcAsyncHelper.h"

#include "norfra/UxThreadPoolExecutor.h"

#include <mutex>

namespace Ed::AsyncWorker
{

MfcAsyncHelper::MfcAsyncHelper()
    : TwoPartExecutor(Ux::AsyncWorker::ThreadPoolExecutor::InstancePtr(),
                      Ux::AsyncWorker::IdleChoreExecutor::InstancePtr()),
      idleExecutor(std::dynamic_pointer_cast<Ux::AsyncWorker::IdleChoreExecutor>(completionExecutor))
{
}

std::shared_ptr<MfcAsyncHelper> MfcAsyncHelper::Instance()
{
    static std::once_flag created;
    static std::shared_ptr<MfcAsyncHelper> helper;
    // call_once makes concurrent first callers wait for the one construction, so every caller gets
    // the same helper.
    std::call_once(created, [] { helper = std::make_shared<MfcAsyncHelper>(); });
    return helper;
}

} // namespace Ed::AsyncWorker

/*
 * Tests two-part asynchronous jobs: a work function runs on a thread pool and its result goes to a
 * completion, which runs only when the test thread pumps the user-interface queue. Execute returns
 * a holder whose WorkTask and CompletionTask can be waited on and whose Cancel stops whichever
 * part has not yet started. With a one-thread pool, a test can block the pool behind a gate and so
 * cancel a job before its work begins.
 */
#include "runtime/EdMfcAsyncHelper.h"

#include "norfra/UxThreadPoolExecutor.h"
#include "norfra/UxUiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Ux::AsyncWorker::IdleChoreExecutor;
using Ux::AsyncWorker::ThreadPoolExecutor;

// One-shot latch on std::atomic<bool>: Open sets it and wakes every waiter, and Pass blocks until
// it is set and returns at once afterwards. It cannot be closed again.
class WorkGate
{
public:
    void Open()
    {
        open.store(true);
        open.notify_all();
    }
    void Pass() { open.wait(false); }

private:
    std::atomic<bool> open{false};
};

// A one-thread pool, so a test can hold it busy and decide when a job's part 1 may start; the
// completions go to the user-interface queue, which the test pumps.
class AsyncWorkerTest : public testing::Test
{
protected:
    std::shared_ptr<ThreadPoolExecutor> pool = std::make_shared<ThreadPoolExecutor>(1);
    Ed::AsyncWorker::TwoPartExecutor executor{pool, IdleChoreExecutor::InstancePtr()};

    // Holds the pool's only thread until the returned gate opens.
    std::shared_ptr<WorkGate> OccupyPool()
    {
        auto gate = std::make_shared<WorkGate>();
        // The pool has one thread, so every job submitted after this waits until the gate opens.
        pool->Submit([gate] { gate->Pass(); }, nullptr);
        return gate;
    }
};

} // namespace

TEST_F(AsyncWorkerTest, WorkRunsOnThePoolAndCompletionOnThePumpingThreadWithTheResult)
{
    std::thread::id workThread;
    std::thread::id completionThread;
    int received = 0;
    auto job = executor.Execute(
        [&]
        {
            workThread = std::this_thread::get_id();
            return 42;
        },
        [&](int result)
        {
            completionThread = std::this_thread::get_id();
            received = result;
        });
    // Finishing the work does not run the completion: it is queued as a chore and runs when the
    // test thread pumps, which returns the number of chores it ran.
    job->WorkTask()->Wait();
    ASSERT_NE(job->CompletionTask(), nullptr);
    EXPECT_EQ(job->CompletionTask()->Related(), job->WorkTask());
    EXPECT_EQ(received, 0); // nothing runs on the user-interface thread until it pumps
    EXPECT_EQ(UxPumpUiQueue(), 1u);
    EXPECT_EQ(received, 42);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(completionThread, std::this_thread::get_id());
}

TEST_F(AsyncWorkerTest, JobCancelledBeforeThePoolStartsItRunsNeitherPart)
{
    auto gate = OccupyPool();
    bool worked = false;
    bool completed = false;
    auto job = executor.Execute([&] { worked = true; }, [&] { completed = true; });
    // Cancel lands while the job still waits behind the gate, so the work is skipped, no
    // completion task is created and nothing reaches the queue; the work task still finishes, so
    // Wait returns.
    job->Cancel();
    gate->Open();
    job->WorkTask()->Wait();
    EXPECT_FALSE(worked);
    EXPECT_EQ(job->CompletionTask(), nullptr);
    EXPECT_EQ(UxPumpUiQueue(), 0u);
    EXPECT_FALSE(completed);
}

TEST_F(AsyncWorkerTest, JobCancelledWhileItsWorkRunsFinishesTheWorkAndSkipsTheCompletion)
{
    WorkGate workStarted;
    WorkGate mayFinish;
    bool worked = false;
    bool completed = false;
    auto job = executor.Execute(
        [&]
        {
            workStarted.Open();
            mayFinish.Pass();
            worked = true;
        },
        [&] { completed = true; });
    // Cancel arrives after the work has started: the work runs to its end and its completion is
    // still queued and marked done when pumped, but the callback is not called.
    workStarted.Pass();
    job->Cancel();
    mayFinish.Open();
    job->WorkTask()->Wait();
    EXPECT_TRUE(worked);
    ASSERT_NE(job->CompletionTask(), nullptr);
    EXPECT_EQ(UxPumpUiQueue(), 1u);
    EXPECT_TRUE(job->CompletionTask()->IsDone());
    EXPECT_FALSE(completed);
}

TEST_F(AsyncWorkerTest, JobWhoseOwnerLetGoRightAfterExecuteStillRunsBothParts)
{
    auto gate = OccupyPool();
    std::vector<int> results;
    std::weak_ptr<Ed::AsyncWorker::detail::WorkHolderBase> watched;
    {
        auto job = executor.Execute([] { return 7; }, [&](int value) { results.push_back(value); });
        // Only a weak pointer is kept, so after the block the pending work is all that holds the
        // job.
        watched = job;
    }
    EXPECT_FALSE(watched.expired()); // the pending part keeps it
    gate->Open();
    // Waits for the completion chore to be queued before pumping, because the work runs on the
    // pool thread at the same time.
    ASSERT_TRUE(UxWaitForUiChore(60000));
    EXPECT_EQ(UxPumpUiQueue(), 1u);
    EXPECT_EQ(results, std::vector<int>{7});
    // The pool lets go of a finished function before it takes the next one.
    pool->Submit([] {}, nullptr)->Wait();
    EXPECT_TRUE(watched.expired());
}

TEST_F(AsyncWorkerTest, OnlyTheSecondOfTwoJobsCompletesWhenTheFirstIsCancelledBeforeItsCompletion)
{
    std::vector<int> completions;
    auto first = executor.Execute([] { return 1; }, [&](int value) { completions.push_back(value); });
    first->WorkTask()->Wait();
    // The first job's work has finished, so its completion is already queued; cancelling now
    // leaves it in the queue, which is why two chores run, but its callback is skipped.
    first->Cancel();
    auto second = executor.Execute([] { return 2; }, [&](int value) { completions.push_back(value); });
    second->WorkTask()->Wait();
    EXPECT_EQ(UxPumpUiQueue(), 2u);
    EXPECT_EQ(completions, std::vector<int>{2});
}

TEST(MfcAsyncHelper, OneHelperRunsWorkOnTheFrameworkPoolAndCompletionsAsIdleChores)
{
    // Instance returns the same shared helper each time, and its completions go through the same
    // idle-chore executor the test pumps.
    auto helper = Ed::AsyncWorker::MfcAsyncHelper::Instance();
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper, Ed::AsyncWorker::MfcAsyncHelper::Instance());
    EXPECT_EQ(helper->IdleExecutor(), IdleChoreExecutor::InstancePtr());
    std::string text;
    auto job =
        helper->Execute([] { return std::string("graph"); }, [&](const std::string& value) { text = value; });
    job->WorkTask()->Wait();
    EXPECT_EQ(UxPumpUiQueue(), 1u);
    EXPECT_EQ(text, "graph");
}

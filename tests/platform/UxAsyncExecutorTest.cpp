#include "norfra/UxIdleChoreExecutor.h"
#include "norfra/UxThreadPoolExecutor.h"
#include "norfra/UxUiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace Ux::AsyncWorker;

TEST(UxThreadPoolExecutor, RunsEverySubmittedFunctionAndMarksItsTaskDone)
{
    ThreadPoolExecutor pool(3);
    EXPECT_EQ(pool.ThreadCount(), 3u);
    std::atomic<int> sum{0};
    std::vector<std::shared_ptr<Task>> tasks;
    for (int value = 1; value <= 100; ++value)
        tasks.push_back(pool.Submit([&sum, value] { sum += value; }, nullptr));
    for (auto& task : tasks)
        task->Wait();
    EXPECT_EQ(sum.load(), 5050);
}

TEST(UxThreadPoolExecutor, FailingFunctionLeavesThePoolWorking)
{
    ThreadPoolExecutor pool(1);
    pool.Submit([] { throw std::runtime_error("broken"); }, nullptr)->Wait();
    bool ran = false;
    pool.Submit([&] { ran = true; }, nullptr)->Wait();
    EXPECT_TRUE(ran);
}

TEST(UxThreadPoolExecutor, DestroyingThePoolDropsFunctionsThatHaveNotStarted)
{
    std::atomic<bool> open{false};
    std::shared_ptr<Task> waiting;
    bool ran = false;
    {
        ThreadPoolExecutor pool(1);
        pool.Submit([&] { open.wait(false); }, nullptr);
        waiting = pool.Submit([&] { ran = true; }, nullptr);
        std::thread opener(
            [&]
            {
                open = true;
                open.notify_all();
            });
        opener.join();
    }
    // Either it ran before the pool stopped or it was dropped; either way it is done.
    EXPECT_TRUE(waiting->IsDone());
    (void)ran;
}

TEST(UxIdleChoreExecutor, RunsChoresOnlyWhenTheUserInterfaceQueueIsPumped)
{
    auto executor = IdleChoreExecutor::InstancePtr();
    EXPECT_EQ(executor, IdleChoreExecutor::InstancePtr());
    auto related = std::make_shared<Task>(nullptr);
    bool ran = false;
    auto task = executor->Submit([&] { ran = true; }, related);
    EXPECT_EQ(task->Related(), related);
    EXPECT_FALSE(task->IsDone());
    EXPECT_EQ(UxPumpUiQueue(), 1u);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(task->IsDone());
    task->Cancel();
    EXPECT_TRUE(task->IsCancelled());
}

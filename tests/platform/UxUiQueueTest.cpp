#include "norfra/UxUiQueue.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(UxUiQueue, ChoresFromWorkersRunOnThePumpingThreadInOrder)
{
    std::vector<int> seen;
    const auto pumpThread = std::this_thread::get_id();
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 3; ++i)
                UxPostToUiThread(
                    [&, i]
                    {
                        EXPECT_EQ(std::this_thread::get_id(), pumpThread);
                        seen.push_back(i);
                    });
        });
    worker.join();
    EXPECT_EQ(UxPendingUiChores(), 3u);
    EXPECT_EQ(UxPumpUiQueue(), 3u);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(UxPumpUiQueue(), 0u);
}

TEST(UxUiQueue, ChorePostedByAChoreRunsInTheSamePump)
{
    int ran = 0;
    UxPostToUiThread(
        [&]
        {
            ++ran;
            UxPostToUiThread([&] { ++ran; });
        });
    EXPECT_EQ(UxPumpUiQueue(), 2u);
    EXPECT_EQ(ran, 2);
}

namespace
{
uint64_t fakeNow = 0;
uint64_t FakeTicks()
{
    return fakeNow;
}
} // namespace

TEST(WinTicks, ReplacedSourceDrivesTheTickCount)
{
    WinSetTickSource(&FakeTicks);
    fakeNow = 0x1'0000'0005ULL;
    EXPECT_EQ(GetTickCount64(), 0x1'0000'0005ULL);
    EXPECT_EQ(GetTickCount(), 5u);
    WinSetTickSource(nullptr);
    const uint64_t first = GetTickCount64();
    EXPECT_GE(GetTickCount64(), first);
}

#include "runtime/GeCoreRunTime.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

// A host that did not look for a while (here: a sleep, as long as a busy machine may hold it)
// counts the gap as no more than one look's worth; a core that runs on still adds up look by look,
// never to more than it ran; and nothing counts while no run is under way.
TEST(GeCoreRunLooks, AGapBetweenTwoLooksCountsForNoMoreThanOneLooksWorth)
{
    GeCoreRunLooks looks(100ms);
    {
        const GeCoreRunSpan runs;
        looks.Restart();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(looks.Look(), std::chrono::steady_clock::duration(100ms));

        const auto started = std::chrono::steady_clock::now();
        looks.Restart();
        const auto bound = started + 5min;
        while (looks.Look() < 500ms && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(1ms);
        const auto counted = looks.Look();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_GE(counted, std::chrono::steady_clock::duration(500ms)) << "the looks add up";
        EXPECT_LE(counted, elapsed) << "never more than the core ran";
    }
    const auto afterTheRun = looks.Look();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(looks.Look(), afterTheRun) << "no run under way";
}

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

// The driver's way from a stop request to its halt request is the host's, however long a busy
// machine makes it: the run's time stands still from the request. A core found running on past the
// halt request counts again from that request, and what counted before the stop request is not
// counted again.
TEST(GeCoreRunTime, FromAStopRequestOnlyTheRunPastTheHaltRequestCounts)
{
    using Clock = std::chrono::steady_clock;
    const GeCoreRunSpan runs;
    GeCoreStopAsked();
    const auto atTheRequest = GeCoreRunTime();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(GeCoreRunTime(), atTheRequest) << "the driver has not asked the probe yet";

    const auto haltAsked = Clock::now();
    std::this_thread::sleep_for(50ms);
    GeCoreRanOnPastHalt(haltAsked);
    const auto ranOn = GeCoreRunTime() - atTheRequest;
    EXPECT_GE(ranOn, Clock::duration(50ms)) << "the core ran on past it";
    EXPECT_LE(ranOn, Clock::now() - haltAsked);

    const auto beforeTheSecondRequest = Clock::now();
    GeCoreStopAsked();
    const auto atTheSecondRequest = GeCoreRunTime();
    std::this_thread::sleep_for(20ms);
    GeCoreRanOnPastHalt(haltAsked);
    const auto ranOnAgain = GeCoreRunTime() - atTheSecondRequest;
    EXPECT_LE(ranOnAgain, Clock::now() - beforeTheSecondRequest);
}

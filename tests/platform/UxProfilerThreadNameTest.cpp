#include "norfra/UxProfilerThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

TEST(UxProfilerThreadName, NamesTheCallingThreadWithinTheSystemsFifteenBytes)
{
    struct Case
    {
        const char* name;
        const char* seen;
    };
    const Case cases[] = {
        {"short", "short"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"TraceDataProvider2AnonBuffHandler", "TraceDataProvid"},
        // A two-byte character across the limit is dropped whole.
        {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
    };
    for (const auto& c : cases)
    {
        std::string seen;
        std::thread worker(
            [&]
            {
                UxSetProfilerThreadName(c.name);
                char name[32] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                seen = name;
            });
        worker.join();
        EXPECT_EQ(seen, c.seen) << c.name;
    }
}

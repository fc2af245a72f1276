#pragma once
// Cases of behaviour that is process-wide by design (a reader that loads once per process, a
// registry that only grows, a state no operation takes back) need a process that ran nothing
// before them. ctest gives every case a process of its own; when a program runs several cases,
// a case that begins with ZEL_IN_OWN_PROCESS() runs this program again for itself alone and
// takes that run's result, so the program passes run whole as well.
#include "ZelSpawn.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace ZelOwnProcess
{

// True when this process runs the current case and nothing else.
inline bool Alone()
{
    return testing::UnitTest::GetInstance()->test_to_run_count() == 1;
}

// The lines of the child's output that tell what it is doing (the commands of its sessions, as
// they start) go to this process's output at once: a case that a runner stops for running past
// its time shows what it waited for, although the child's whole output shows only when it failed.
inline void PassOnProgress(const std::string& text, size_t& passed)
{
    constexpr const char* kProgress = "vesk session: ";
    for (size_t end = text.find('\n', passed); end != std::string::npos; end = text.find('\n', passed))
    {
        if (text.compare(passed, std::strlen(kProgress), kProgress) == 0)
        {
            std::fwrite(text.data() + passed, 1, end + 1 - passed, stdout);
            std::fflush(stdout);
        }
        passed = end + 1;
    }
}

// Runs this program for the current case alone and fails the case unless it passed there.
inline void RunCurrentCaseAlone()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(length, 0) << "this program's own path is unknown";

    // The child runs one case whatever shard this process runs, and writes no report file
    // of its own over this process's.
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string variable = *entry;
        bool dropped = false;
        for (const char* name : {"GTEST_SHARD_INDEX=", "GTEST_TOTAL_SHARDS=", "GTEST_SHARD_STATUS_FILE=",
                                 "GTEST_OUTPUT=", "XML_OUTPUT_FILE="})
            dropped |= variable.rfind(name, 0) == 0;
        if (!dropped)
            environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    std::string program(self.data(), static_cast<size_t>(length));
    std::string colour = "--gtest_color=no";
    char* argv[] = {program.data(), const_cast<char*>(filter.c_str()), colour.data(), nullptr};
    pid_t child = 0;
    int output = -1;
    const int spawned = ZelSpawn::StartReading(argv, environment.data(), false, child, output);
    std::string text;
    if (spawned == 0)
    {
        std::array<char, 4096> chunk{};
        ssize_t got = 0;
        size_t passed = 0; // where the lines not yet looked at begin
        while ((got = read(output, chunk.data(), chunk.size())) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
            {
                text.append(chunk.data(), static_cast<size_t>(got));
                PassOnProgress(text, passed);
            }
    }
    if (output >= 0)
        close(output);
    ASSERT_EQ(spawned, 0) << "cannot run " << program << ": " << std::strerror(spawned);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // How the process ended tells a fault that printed nothing (a signal no handler reported)
    // from a case that failed.
    std::string ending = "ended in an unknown way";
    if (WIFEXITED(status))
        ending = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        ending = "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                 strsignal(WTERMSIG(status)) + ")";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the case failed in a process of its own, which " << ending << ":\n"
        << text;
    if (text.find("[  SKIPPED ] 1 test") != std::string::npos)
        GTEST_SKIP() << "skipped in a process of its own:\n" << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << "the case did not run alone:\n"
                                                                    << text;
}

} // namespace ZelOwnProcess

// The first statement of such a case.
#define ZEL_IN_OWN_PROCESS()                                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        if (!ZelOwnProcess::Alone())                                                                         \
        {                                                                                                    \
            ZelOwnProcess::RunCurrentCaseAlone();                                                            \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

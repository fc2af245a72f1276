// zel_case_runner over a program one of whose cases ends the process: the runner runs the
// program again for the cases not yet run, and a filter the program was given still holds then.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace
{

struct RunnerRun
{
    int status = -1;
    std::string output;
};

// The runner over the fixture with `arguments`; GTEST_FILTER is `environmentFilter` (unset when
// empty), whatever this program was given.
RunnerRun RunRunner(const std::string& arguments, const std::string& environmentFilter)
{
    std::string command = "env -u GTEST_FILTER ";
    if (!environmentFilter.empty())
        command += "GTEST_FILTER='" + environmentFilter + "' ";
    command += "'" ZEL_CASE_RUNNER "' 60 '" ZEL_CASE_FIXTURE "' " + arguments + " 2>&1";
    RunnerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char chunk[4096];
    while (const size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        run.output.append(chunk, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CaseRunner, AGivenFilterStillHoldsWhenTheProgramRunsAgainAfterACaseEndedIt)
{
    struct Case
    {
        std::string arguments;
        std::string environmentFilter;
        const char* summary;
        bool laterRuns;
    };
    const Case cases[] = {
        {"--gtest_filter=Chosen.*", "", "3 cases in 2 runs", true},
        {"--gtest_filter=-Other.*", "", "3 cases in 2 runs", true},
        {"--gtest_filter=Chosen.*-Chosen.PassesLater", "", "2 cases in 2 runs", false},
        // The last filter given is the one GoogleTest keeps, and the flag goes before the
        // environment.
        {"--gtest_filter=Other.* --gtest_filter=Chosen.*", "Other.*", "3 cases in 2 runs", true},
        {"", "Chosen.*", "3 cases in 2 runs", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments + " GTEST_FILTER=" + c.environmentFilter);
        const RunnerRun run = RunRunner(c.arguments, c.environmentFilter);
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.status, 1) << "a case ended the process";
        EXPECT_NE(run.output.find("zel_case_runner: ended the process: Chosen.EndsTheProcess: exit status 3"),
                  std::string::npos);
        EXPECT_NE(run.output.find(c.summary), std::string::npos);
        EXPECT_EQ(run.output.find("[       OK ] Chosen.PassesLater") != std::string::npos, c.laterRuns);
        EXPECT_EQ(run.output.find("Other.NeverChosen"), std::string::npos) << "a case the filter leaves out";
    }
}

} // namespace

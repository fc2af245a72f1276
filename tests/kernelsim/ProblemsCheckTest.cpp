// The check that every test program linking the stand-in carries: this program runs itself on
// a case that leaves problems behind and must then end as failed, naming each problem.
#include "kernel/KernelSim.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

struct ProgramRun
{
    int status = -1;
    std::string output;
};

ProgramRun RunThisProgram(const std::string& filter)
{
    const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() +
                                " --gtest_also_run_disabled_tests --gtest_filter=" + filter + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), chunk.size(), pipe))
        run.output += chunk.data();
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Run only by the test below, in a process of its own.
TEST(ProblemsCheck, DISABLED_LeavesATextOutAndCallsAnUnansweredOperation)
{
    KernelSim sim;
    sim.Ownership().IssueText("left out");
    reinterpret_cast<int32_t (*)(uint32_t)>(sim.Table()->op[DkKop_Exec_Op364])(0);
}

TEST(ProblemsCheck, AProgramWhoseCasesLeaveProblemsFailsNamingEachOne)
{
    const ProgramRun run =
        RunThisProgram("ProblemsCheck.DISABLED_LeavesATextOutAndCallsAnUnansweredOperation");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("kernel stand-in: text \"left out\" was never freed"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Exec_Op364 (index 217), which the stand-in does not answer yet"),
              std::string::npos)
        << run.output;
}

TEST(ProblemsCheck, ACleanProgramPasses)
{
    const ProgramRun run = RunThisProgram("KernelSim.EverySlotOfTheTableIsFilled");
    EXPECT_EQ(run.status, 0) << run.output;
}

} // namespace

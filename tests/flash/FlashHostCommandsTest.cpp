// The flash loader's host commands as the host's door runs them: what they refuse before any
// loader runs, and the host's question that aborts a running loader.
#include "../common/ZelOwnProcess.h"
#include "firmware/ZelFirmwarePaths.h"
#include "flash/DkFlashHostCommands.h"
#include "flash/FlashLowLevel.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxHostCommands.h"

#include <gtest/gtest.h>

namespace
{

class FlashHostCommands : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(BindKernel(sim_.Table()), DkOk); }

    KernelSim sim_;
};

// A command's lines that do not name what it needs, or a pass the board lacks, are refused with
// the reason; no loader is downloaded.
TEST_F(FlashHostCommands, BadArgumentsAreRefusedBeforeAnyLoaderRuns)
{
    using Command = int (*)(const std::string&, std::string&);
    const std::string board = ZEL_FLASHLOADER_BOARD;
    struct Case
    {
        Command command;
        std::string argument;
        const char* says;
    };
    const Case cases[] = {
        {&FlashDownloadReport, board, "the flash download needs a board file and an application"},
        {&FlashEraseReport, "", "the flash erase needs a board file"},
        {&FlashEraseReport, board + "\n2", "no pass '2': the board has 1 pass(es), numbered from 1"},
        {&FlashEraseReport, board + "\n1\n0", "no pass '0'"},
        {&FlashEraseReport, board + "\n1x", "no pass '1x'"},
        {&FlashEraseReport, board + ".missing", ".missing"},
        {&FlashTrialReport, board, "the flash trial needs a board file and a pass"},
        {&FlashTrialReport, board + "\n-1", "no pass '-1'"},
        {&FlashBlankCheckReport, board + "\n1",
         "the flash blank check needs a board file, a pass and a fill byte"},
        {&FlashBlankCheckReport, board + "\n3\n255", "no pass '3'"},
        {&FlashBlankCheckReport, board + "\n1\n256", "bad fill byte '256': give a number from 0 to 0xFF"},
        {&FlashBlankCheckReport, board + "\n1\n0xFG", "bad fill byte '0xFG'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argument);
        std::string answer;
        EXPECT_EQ(c.command(c.argument, answer), 1);
        EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
    }
    EXPECT_TRUE(sim_.Recorder().CallsTo(DkKop_Download_OpC8).empty());
}

// The host's answer to "flash.abort" is what a running loader's waiter asks: yes aborts the run,
// taking the answer away leaves runs alone.
TEST_F(FlashHostCommands, TheHostsAbortQuestionIsAskedByARunningLoader)
{
    ZEL_IN_OWN_PROCESS();
    InstallFlashHostCommands();
    EXPECT_FALSE(UxSetHostQuery("flash.keys", [] { return true; })) << "no such question";
    for (const bool yes : {false, true})
    {
        SCOPED_TRACE(yes);
        ASSERT_TRUE(UxSetHostQuery("flash.abort", [yes] { return yes; }));
        const size_t stopsBefore = sim_.Recorder().CallsTo(DkKop_Exec_Stop).size();
        PrefixProgramWaiter waiter(false);
        EXPECT_TRUE(waiter.Poll());
        EXPECT_EQ(waiter.Aborted(), yes);
        EXPECT_EQ(sim_.Recorder().CallsTo(DkKop_Exec_Stop).size() - stopsBefore, yes ? 1u : 0u);
    }
    ASSERT_TRUE(UxSetHostQuery("flash.abort", {}));
    PrefixProgramWaiter waiter(false);
    waiter.Poll();
    EXPECT_FALSE(waiter.Aborted());
}

} // namespace

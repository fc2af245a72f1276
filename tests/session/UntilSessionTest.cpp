// vesk's until in whole sessions through both deliverables on the simulated Cortex-M4 board: a
// script waits for what the firmware's run brings about, however fast or slowly the machine lets
// the board run, and a wait that can no longer end well ends at once with the reason.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct UntilSessionProbe
{
    const char* name;
    const char* library;
    std::vector<std::string> options; // after --cpu
};

class UntilSession : public testing::TestWithParam<UntilSessionProbe>
{
protected:
    void SetUp() override
    {
        StlinkSim_AttachBoard(nullptr);
        JLinkSim_Reset();
        board = std::make_unique<SimBoard>();
        StlinkSim_SetProbes({StlinkSimProbe{}});
        StlinkSim_AttachBoard(board.get());
        JLinkSim_AttachBoard(board.get());
    }
    void TearDown() override
    {
        StlinkSim_AttachBoard(nullptr);
        JLinkSim_Reset();
    }

    VeskSessionOutcome Run(const std::vector<std::string>& lines,
                           const std::function<void(const std::string&)>& seen = {})
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath(GetParam().library);
        run.driverOptions = {"--cpu", "Cortex-M4"};
        run.driverOptions.insert(run.driverOptions.end(), GetParam().options.begin(),
                                 GetParam().options.end());
        return RunVeskSession(std::move(run), lines, seen);
    }

    std::unique_ptr<SimBoard> board;
};

// The firmware counts a SysTick every 1000 cycles: once the count, read while the firmware runs,
// reaches 300, the board has run 300,000 cycles at least, and the stop that follows is the user's.
TEST_P(UntilSession, AnExpressionReadWhileTheFirmwareRunsEndsTheWaitOnceItHolds)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "go",
                                        "until g_tickCount >= 300 60s", "stop", "print g_tickCount"});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "> until g_tickCount >= 300 60s\ng_tickCount >= 300: holds\n> stop\n"));
    EXPECT_TRUE(Has(run.out, "target halted: DbTargetGo answered 0 (stopped), stopped on request"));
    std::smatch ticks;
    ASSERT_TRUE(std::regex_search(run.out, ticks, std::regex(R"(g_tickCount = (\d+))")));
    EXPECT_GE(std::stoul(ticks[1].str()), 300u);
    EXPECT_GE(board->Cycles(), 300000u);
}

// A halt before the expression holds, an expression the target cannot answer, and a log or window
// that is not there end the script with the reason; limits of an hour show that they end at once
// rather than when their limit passes.
TEST_P(UntilSession, AWaitThatCannotEndWellEndsTheScriptWithTheReason)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        std::vector<std::string> lines;
        const char* says;
    };
    const Case cases[] = {
        {{"break Accumulate", "go", "until g_tickCount >= 1000000 3600s"},
         "-c 5: the target halted before g_tickCount >= 1000000 held"},
        {{"go", "until no_such_variable > 1 3600s"},
         "-c 4: cannot wait for no_such_variable > 1: unknown symbol 'no_such_variable'"},
        {{"go", "until g_tickCount >= (1 + 60s"}, "-c 4: cannot wait for g_tickCount >= (1 +: "},
        {{"until log nosuch 1 3600s"}, "-c 3: there is no log nosuch (logs list lists those there are)\n"},
        {{"until rows DRIVER_NOSUCH 1 3600s"},
         "-c 3: the window DRIVER_NOSUCH is not open (window open DRIVER_NOSUCH)\n"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "reset"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("print g_counter");
        const VeskSessionOutcome run = Run(lines);
        SCOPED_TRACE(c.says + ("\n" + run.out + run.shown));
        EXPECT_EQ(run.status, VeskExitFailed);
        EXPECT_TRUE(Has(run.shown, c.says));
        EXPECT_FALSE(Has(run.out, "> print g_counter")) << "the script ended at the wait";
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0")) << "and the session in order";
    }
}

// A wait for the firmware's terminal text in a session that cannot show any fails with the reason
// (a short limit: no text comes, however long the wait).
TEST_P(UntilSession, AWaitForTerminalTextThatCannotComeSaysWhy)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "go", "until terminal 1 1s"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, VeskExitFailed);
    EXPECT_TRUE(Has(run.shown, "-c 4: the terminal showed 0 lines after 1s, not 1 (the driver reads the "
                               "target's ITM text only with --testing, --ide or --frontend)"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A read of the running firmware's variable that fails (the probe's access meets a fault) is
// tried again: the wait ends once the variable holds, after the fault went away. A read that keeps
// failing ends the wait at its limit, with the reason.
TEST_P(UntilSession, AReadThatFailsWhileTheFirmwareRunsIsTriedAgain)
{
    ZEL_IN_OWN_PROCESS();
    const std::optional<uint32_t> ticks = SimImage::FromElf(ZEL_FIRMWARE_ELF).Symbol("g_tickCount");
    ASSERT_TRUE(ticks.has_value());
    std::thread healer;
    // As the wait begins, the variable cannot be read; once three reads have failed it can again.
    const auto faultAtTheWait = [&](bool heals)
    {
        return [&, heals](const std::string& text)
        {
            // The runner writes the command's text as one piece as the command begins.
            if (text.rfind("until ", 0) != 0)
                return;
            board->Faults().SetFaultingRange(*ticks, *ticks + 4);
            if (heals)
                healer = std::thread(
                    [this]
                    {
                        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                        while (board->Faults().FaultedAccesses() < 3 &&
                               std::chrono::steady_clock::now() < deadline)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        board->Faults().ClearFaultingRange();
                    });
        };
    };
    const std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF,       "reset", "go",
                                            "until g_tickCount >= 300 60s", "stop",  "print g_tickCount"};
    const VeskSessionOutcome healed = Run(lines, faultAtTheWait(true));
    if (healer.joinable())
        healer.join();
    SCOPED_TRACE(healed.out + healed.shown);
    EXPECT_GE(board->Faults().FaultedAccesses(), 3u) << "the reads met the fault";
    EXPECT_EQ(healed.status, 0);
    EXPECT_TRUE(Has(healed.out, "g_tickCount >= 300: holds\n> stop\n"));

    const VeskSessionOutcome failing =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "go", "until g_tickCount >= 300 500ms", "print g_counter"},
            faultAtTheWait(false));
    board->Faults().ClearFaultingRange();
    SCOPED_TRACE(failing.out + failing.shown);
    EXPECT_EQ(failing.status, VeskExitFailed);
    EXPECT_TRUE(std::regex_search(
        failing.shown, std::regex("-c 4: cannot wait for g_tickCount >= 300: [^\n]+ \\([0-9]+ reads in "
                                  "a row failed, until 500ms had passed\\)")));
    EXPECT_FALSE(Has(failing.out, "> print g_counter")) << "the script ended at the wait";
    EXPECT_TRUE(Has(failing.out, "DbDriverExit: 0")) << "and the session in order";
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, UntilSession,
    testing::Values(UntilSessionProbe{"Talvik", "libtalvik.so", {}},
                    UntilSessionProbe{
                        "Orbeck", "liborbeck.so", {"--drv_communication", "USB0", "--drv_interface", "SWD"}}),
    [](const testing::TestParamInfo<UntilSessionProbe>& info) { return info.param.name; });

} // namespace

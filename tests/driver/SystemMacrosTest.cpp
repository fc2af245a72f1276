// The driver core's own macro functions, called from macro files through the kernel stand-in as
// the host's macro language calls them, over the recording probe driver.
#include "SessionTestSupport.h"

#include "driver/TdBreakpointServices.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverMacros.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkMacros.h"
#include "mfc/AfxTypes.h"
#include "norfra/UxMessageBox.h"

#include "driver/TdAccessLock.h"

#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{

class MacroBreakpoints : public TdBreakpointServices
{
public:
    std::vector<TdMacroCodeBreak> codeBreaks;
    std::vector<TdMacroLogBreak> logBreaks;
    // Ids handed to ClearMacroBreakpoint, in call order.
    std::vector<uint32_t> cleared;
    uint32_t NewMacroCodeBreakpoint(const TdMacroCodeBreak& breakpoint) override
    {
        codeBreaks.push_back(breakpoint);
        return 41;
    }
    uint32_t NewMacroLogBreakpoint(const TdMacroLogBreak& breakpoint) override
    {
        logBreaks.push_back(breakpoint);
        return 42;
    }
    void ClearMacroBreakpoint(uint32_t id) override { cleared.push_back(id); }
};

// What one macro call ended with: the status from the kernel's outcome, and the integer result
// only when the outcome carries one; BadArgumentsAreReportedAndChangeNothing expects no result on
// a failed call.
struct Outcome
{
    int32_t status = 0;
    std::optional<int64_t> result;
};

class SystemMacros : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Installed before any case starts its session, so the macro functions find a breakpoint
        // system from their first call.
        SetBreakpointServices(&breakpoints);
    }
    // After ZEL_IN_OWN_PROCESS: the session is the case's own.
    void Start()
    {
        StartSession();
        kernel.Model().Callbacks()->RegisterMacroFunctions();
    }
    void TearDown() override
    {
        // The fixture owns breakpoints, so it is uninstalled before the base teardown and before
        // the member is destroyed, leaving nothing pointing at it.
        SetBreakpointServices(nullptr);
        SessionTest::TearDown();
    }

    // Runs one call from a macro file of its own; the process id keeps the files of cases run
    // side by side apart.
    Outcome Call(const std::string& call)
    {
        // Example: in process 4321 the third call of a case writes system4321-2.mac in the temp
        // directory, since files counts up once per call.
        const std::string path =
            testing::TempDir() + "system" + std::to_string(getpid()) + "-" + std::to_string(files++) + ".mac";
        std::ofstream(path) << call << "\n";
        // Counting the outcomes first tells this call's outcome from earlier ones: exactly one
        // more must appear.
        const size_t before = kernel.Interaction().MacroOutcomes().size();
        std::string error;
        // Loading the file runs the call; the error text is used only in the failure message
        // below.
        LoadMacroFile(path, 0, &error);
        // Unloading at once keeps this call's file from still being loaded during the next call.
        UnloadAllMacroFiles();
        const std::vector<KsMacroOutcome> outcomes = kernel.Interaction().MacroOutcomes();
        Outcome outcome;
        if (outcomes.size() != before + 1)
        {
            ADD_FAILURE() << call << " did not reach the driver: " << error;
            // -100 differs from the -1, 0 and 10 statuses the cases expect, so a call that never
            // reached the driver also fails every status check.
            outcome.status = -100;
            return outcome;
        }
        outcome.status = outcomes.back().status;
        if (outcomes.back().result)
            outcome.result = outcomes.back().result->integer;
        return outcome;
    }

    MacroBreakpoints breakpoints;
    int files = 0;
};

TEST_F(SystemMacros, TheFourteenAreRegisteredInOrderBeforeTheProbesOwn)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // The driver core's functions come first and the probe's own may follow, so only the first
    // fourteen are checked by position and the table may be longer.
    const std::vector<DkMacroFunctionRecord>& table = DriverMacroTable();
    const struct
    {
        const char* name;
        const char* arguments;
        uint32_t count;
    } expected[] = {
        {"__setCodeBreak", "(location, count, cond, cond_type, action)", 5},
        {"__setLogBreak", "(location, message, msg_type, condition, cond_type)", 5},
        {"__clearBreak", "(id)", 1},
        {"__messageBoxYesNo", "(string, string)", 2},
        {"__messageBoxYesCancel", "(string, string)", 2},
        {"__driverType", "(string)", 1},
        {"__hwReset", "(delay in ms)", 1},
        {"__hwResetWithStrategy", "(delay in ms), (strategy)", 2},
        {"__hwResetRunToBp", "(strategy,breakpoint addr,timeout in ms)", 3},
        {"__hwRunToBreakpoint", "(breakpoint addr,timeout in ms)", 2},
        {"__emulatorSpeed", "(speed in Hz)", 1},
        {"__sleep", "(time in us)", 1},
        {"__restoreSoftwareBreakpoints", "", 0},
        {"__getTracePortSize", "()", 0},
    };
    ASSERT_GE(table.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_STREQ(table[i].name, expected[i].name);
        EXPECT_STREQ(table[i].argumentText, expected[i].arguments);
        EXPECT_EQ(table[i].argumentCount, expected[i].count);
        EXPECT_TRUE(kernel.Interaction().MacroFunction(expected[i].name).has_value()) << expected[i].name;
    }
    // Parsing options a second time must register nothing again, so the table keeps its size.
    const char* again[] = {"--cpu", "Cortex-M4"};
    const size_t size = table.size();
    EXPECT_EQ(t->DbOptionsParse(2, again), 0);
    EXPECT_EQ(DriverMacroTable().size(), size) << "options read again add nothing";
}

// A call with arguments of the wrong number, kind or value is reported, fails, and changes
// nothing: no reset, no breakpoint, no pending error.
TEST_F(SystemMacros, BadArgumentsAreReportedAndChangeNothing)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    const struct
    {
        const char* call;
        const char* says;
    } cases[] = {
        {"__hwReset();", "The macro function __hwReset takes 1 argument(s); it was called with 0."},
        {"__hwReset(10, 20);", "takes 1 argument(s); it was called with 2"},
        {"__hwReset(\"soon\");", "Argument 1 of the macro function __hwReset has the wrong kind."},
        {"__hwReset(-5);", "Argument 1 of the macro function __hwReset cannot be negative (-5)."},
        {"__hwResetWithStrategy(10, \"x\");", "Argument 2 of the macro function __hwResetWithStrategy"},
        {"__hwRunToBreakpoint(0x08000200);", "__hwRunToBreakpoint takes 2 argument(s)"},
        {"__hwResetRunToBp(2, \"main\", 100);", "Argument 2 of the macro function __hwResetRunToBp"},
        {"__emulatorSpeed(-2);", "cannot be negative (-2)"},
        {"__driverType(10);", "Argument 1 of the macro function __driverType has the wrong kind."},
        {"__setCodeBreak(\"main\", 0, \"\", \"true\", \"\");",
         "Argument 4 of the macro function __setCodeBreak "
         "cannot be \"true\"."},
        {"__setCodeBreak(\"main\", -1, \"\", \"TRUE\", \"\");", "cannot be negative (-1)"},
        {"__setLogBreak(\"main\", \"hi\", \"text\", \"\", \"TRUE\");", "cannot be \"text\""},
        {"__clearBreak(\"x\");", "__clearBreak has the wrong kind"},
        {"__sleep(-1);", "__sleep cannot be negative"},
        {"__restoreSoftwareBreakpoints(1);", "takes 0 argument(s); it was called with 1"},
        {"__messageBoxYesNo(\"only one\");", "takes 2 argument(s)"},
    };
    for (const auto& c : cases)
    {
        MarkLog();
        const Outcome outcome = Call(c.call);
        EXPECT_EQ(outcome.status, -1) << c.call;
        EXPECT_FALSE(outcome.result.has_value()) << c.call;
        // The expected texts are matched as substrings, so a short one such as "cannot be negative
        // (-2)" matches the full sentence logged.
        EXPECT_NE(KernelLog().find(c.says), std::string::npos) << c.call << "\n" << KernelLog();
    }
    // A well-formed __clearBreak with id 0 also fails, since no breakpoint has that id; it is
    // checked outside the table because no message is required of it.
    EXPECT_EQ(Call("__clearBreak(0);").status, -1) << "id 0 names no breakpoint";
    // After all the failed calls the probe and the breakpoint system have recorded nothing.
    EXPECT_EQ(driver.hwResets, 0);
    EXPECT_TRUE(driver.breakCalls.empty());
    EXPECT_TRUE(driver.speeds.empty());
    EXPECT_TRUE(breakpoints.codeBreaks.empty());
    EXPECT_TRUE(breakpoints.logBreaks.empty());
    EXPECT_TRUE(breakpoints.cleared.empty());
    DkLocation pc{};
    // A plain pc read answering 0 shows the failures left no error waiting to be reported by the
    // next driver call.
    EXPECT_EQ(t->DbPcRead(0, &pc), 0) << "no error is left pending";
}

TEST_F(SystemMacros, BreakpointMacrosHandTheirSettingsToTheBreakpointSystem)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // Arguments in order: location, skip count 2, condition, condition type and action; "CHANGED"
    // gives conditionTrue false, and the id 41 comes back as the result.
    Outcome code = Call("__setCodeBreak(\"main\", 2, \"g_counter > 3\", \"CHANGED\", \"g_calls = 0\");");
    EXPECT_EQ(code.status, 0);
    EXPECT_EQ(code.result, 41);
    ASSERT_EQ(breakpoints.codeBreaks.size(), 1u);
    EXPECT_EQ(breakpoints.codeBreaks[0].location, "main");
    EXPECT_EQ(breakpoints.codeBreaks[0].skipCount, 2u);
    EXPECT_EQ(breakpoints.codeBreaks[0].condition, "g_counter > 3");
    EXPECT_FALSE(breakpoints.codeBreaks[0].conditionTrue);
    EXPECT_EQ(breakpoints.codeBreaks[0].action, "g_calls = 0");

    // "ARGS" as message type sets messageIsArguments and "TRUE" as condition type sets
    // conditionTrue; the log breakpoint's id 42 is the result.
    Outcome log = Call("__setLogBreak(\"LoopBody\", \"count={g_counter}\", \"ARGS\", \"\", \"TRUE\");");
    EXPECT_EQ(log.result, 42);
    ASSERT_EQ(breakpoints.logBreaks.size(), 1u);
    EXPECT_TRUE(breakpoints.logBreaks[0].messageIsArguments);
    EXPECT_TRUE(breakpoints.logBreaks[0].conditionTrue);
    EXPECT_EQ(breakpoints.logBreaks[0].message, "count={g_counter}");

    // __clearBreak answers 0 and passes the id through unchanged.
    EXPECT_EQ(Call("__clearBreak(41);").result, 0);
    EXPECT_EQ(breakpoints.cleared, std::vector<uint32_t>{41});

    // Without a breakpoint system there is no category to create them in: the id is 0.
    SetBreakpointServices(nullptr);
    EXPECT_EQ(Call("__setCodeBreak(\"main\", 0, \"\", \"TRUE\", \"\");").result, 0);
}

TEST_F(SystemMacros, DriverTypeNamesTheProbeIgnoringCase)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // This program's probe driver is registered as the ST-LINK driver.
    const struct
    {
        const char* name;
        int64_t result;
    } cases[] = {{"STLINK", 1}, {"stlink", 1}, {"StLink", 1}, {"jlink", 0}, {"st-link", 0}, {"", 0}};
    // The name must equal "stlink" ignoring case: "st-link", the empty name and another probe's
    // name all answer 0.
    for (const auto& c : cases)
        EXPECT_EQ(Call(std::string("__driverType(\"") + c.name + "\");").result, c.result) << c.name;
}

TEST_F(SystemMacros, ResetsAndSpeedReachTheProbe)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // Both reset functions answer with their delay argument, and each makes one reset on the
    // probe.
    EXPECT_EQ(Call("__hwReset(25);").result, 25);
    EXPECT_EQ(Call("__hwResetWithStrategy(30, 1);").result, 30);
    EXPECT_EQ(driver.hwResets, 2);

    // Columns: the hertz argument, the value the probe is asked, the probe's answer (-1 when it
    // gives none) and the expected result.
    const struct
    {
        int64_t hertz;
        uint32_t asked;
        int32_t answer;
        int64_t result;
    } speeds[] = {
        {500, 1, -1, 1000},   {4000000, 4000, -1, 4000000}, {0, 0, 1800, 1800000},
        {-1, 0xFFFF, -1, -1}, {-1, 0xFFFF, 4000, 4000000},  {1999, 1, -1, 1000},
    };
    // Traced from the rows: 500 and 1999 both ask 1 and 4000000 asks 4000, so hertz are divided by
    // 1000, rounded down but at least 1; 0 asks 0 and -1 asks 0xFFFF. When the probe answers, the
    // result is that answer times 1000 (1800 gives 1800000); when it answers -1 the result is the
    // asked value times 1000, and -1 for the argument -1.
    for (const auto& c : speeds)
    {
        // Cleared per row so each row checks exactly one request to the probe.
        driver.speeds.clear();
        driver.speedAnswer = c.answer;
        EXPECT_EQ(Call("__emulatorSpeed(" + std::to_string(c.hertz) + ");").result, c.result) << c.hertz;
        EXPECT_EQ(driver.speeds, std::vector<uint32_t>{c.asked}) << c.hertz;
    }
}

TEST_F(SystemMacros, RunToBreakpointStopsTheCoreWhenTheTimeRunsOut)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // A timeout of 0: the first poll finds the core running and stops it.
    Outcome timedOut = Call("__hwRunToBreakpoint(0x08000200, 0);");
    EXPECT_EQ(timedOut.status, 0);
    // The zero timeout answers -2 with status 0; the probe saw one stop and the breakpoint set and
    // then cleared.
    EXPECT_EQ(timedOut.result, -2);
    EXPECT_EQ(driver.stops, 1);
    EXPECT_EQ(driver.breakCalls, (std::vector<std::string>{"set 100 0x8000200", "clear 100 0x8000200"}));

    // The core halts at the third poll, one fake millisecond apart.
    driver.breakCalls.clear();
    driver.isHaltedCalls = 0;
    driver.haltAfterPolls = 3;
    Outcome reached = Call("__hwRunToBreakpoint(0x08000200, 1000);");
    // Halting at the third poll, with polls one fake millisecond apart, makes 2 ms elapsed the
    // result.
    EXPECT_EQ(reached.result, 2);
    // stops counts over the whole case, so its staying at 1 means this run added no stop.
    EXPECT_EQ(driver.stops, 1) << "no stop for a core that halted";
    EXPECT_EQ(driver.breakCalls.size(), 2u) << "the breakpoint is cleared after the halt";

    // With the reset first; the elapsed time is the result, also on a timeout.
    driver.breakCalls.clear();
    driver.isHaltedCalls = 0;
    // haltAfterPolls -1 keeps the core running, so the 5 ms timeout runs out: the result is 5, one
    // reset is made and a second stop is counted.
    driver.haltAfterPolls = -1;
    Outcome afterReset = Call("__hwResetRunToBp(1, 0x08000300, 5);");
    EXPECT_EQ(afterReset.result, 5);
    EXPECT_EQ(driver.hwResets, 1);
    EXPECT_EQ(driver.stops, 2);

    // A breakpoint the probe refuses: the core is not started and the call fails.
    driver.breakCalls.clear();
    const size_t goes = driver.goes.size();
    // Refusing the breakpoint kind the runs above used makes the set fail; goes compared before
    // and after shows the core was never started.
    driver.refusedKinds = {100};
    MarkLog();
    EXPECT_EQ(Call("__hwRunToBreakpoint(0x08000200, 1000);").status, -1);
    EXPECT_EQ(driver.goes.size(), goes);
    EXPECT_NE(KernelLog().find("could not set a hardware breakpoint at 0x08000200"), std::string::npos)
        << KernelLog();
}

// The host asks the target to stop while a run to a breakpoint waits: the core is stopped, the
// breakpoint cleared, the request answered, and the call fails saying so. A request that nothing
// answered before the call (a stop asked of a halted target) ends no wait of a later one.
TEST_F(SystemMacros, AStopAskedWhileAMacroCallWaitsEndsItAndOneAskedBeforeDoesNot)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // The hook runs at each poll of whether the core has halted; at the third it asks the target
    // to stop while the run still waits.
    driver.onIsHalted = [this]
    {
        if (driver.isHaltedCalls == 3)
            t->DbTargetStop();
    };
    MarkLog();
    EXPECT_EQ(Call("__hwRunToBreakpoint(0x08000200, 1000);").status, -1);
    // The message gives 2 ms, the fake time elapsed when the third poll made the request.
    EXPECT_NE(KernelLog().find("__hwRunToBreakpoint was asked to stop after 2 ms"), std::string::npos)
        << KernelLog();
    EXPECT_EQ(driver.stops, 1);
    EXPECT_EQ(driver.breakCalls, (std::vector<std::string>{"set 100 0x8000200", "clear 100 0x8000200"}));
    EXPECT_FALSE(IsStopRequested()) << "the run answered the request";

    driver.onIsHalted = nullptr;
    driver.isHaltedCalls = 0;
    driver.haltAfterPolls = 3;
    // Asked now, with the core halted, the stop answers 0 and nothing answers the request.
    EXPECT_EQ(t->DbTargetStop(), 0);
    EXPECT_EQ(Call("__sleep(1500);").status, 0);
    // The later run still reaches its breakpoint at the third poll with result 2, so the earlier
    // request did not end its wait.
    EXPECT_EQ(Call("__hwRunToBreakpoint(0x08000200, 1000);").result, 2);
}

// A go holds the run class while it waits for the core and gives the session back for the host's
// hooks: the guarded functions, called from such a hook, refuse; the others still answer.
TEST_F(SystemMacros, GuardedFunctionsRefuseWhileARunIsInProgress)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // The latch lets the main thread go on only once the other thread holds its locks; the promise
    // keeps it holding them until the calls are done.
    std::latch started{1};
    std::promise<void> stop;
    std::thread run(
        [&]
        {
            TdAccessLock lock;
            // These acquisitions and the release leave the thread as the go the comment above
            // describes, holding the run class while it waits.
            EXPECT_EQ(lock.Acquire(TdLockClass::RunConflicts, TdLockClass::StdClaims), 0);
            EXPECT_EQ(lock.Acquire(0, TdLockClass::Run), 0);
            lock.Release(0x19);
            started.count_down();
            stop.get_future().wait();
        });
    started.wait();
    // Each guarded function is refused with status 10 and does nothing.
    for (const char* call : {"__hwReset(0);", "__hwResetWithStrategy(0, 1);",
                             "__hwResetRunToBp(1, 0x08000200, 10);", "__hwRunToBreakpoint(0x08000200, 10);",
                             "__emulatorSpeed(1000);", "__restoreSoftwareBreakpoints();"})
        EXPECT_EQ(Call(call).status, 10) << call;
    // __driverType is not guarded and still answers 1 during the run.
    EXPECT_EQ(Call("__driverType(\"stlink\");").result, 1);
    stop.set_value();
    run.join();
    EXPECT_EQ(driver.hwResets, 0);
    EXPECT_TRUE(driver.breakCalls.empty());
    // Once the thread is joined the run is over and __hwReset goes through again.
    EXPECT_EQ(Call("__hwReset(0);").status, 0) << "after the run";
}

TEST_F(SystemMacros, SleepTracePortAndRestoreAnswerZero)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // FakeTime is read before and after to measure the sleep in fake milliseconds.
    const uint64_t before = FakeTime::now.load();
    const Outcome slept = Call("__sleep(1500);");
    EXPECT_EQ(slept.status, 0) << "a sleep that happened is no failure";
    EXPECT_EQ(slept.result, 0);
    EXPECT_EQ(FakeTime::now.load() - before, 2u) << "1.5 ms, rounded up to whole milliseconds";
    // The trace port size and the restore answer 0 in this session.
    EXPECT_EQ(Call("__getTracePortSize();").result, 0);
    EXPECT_EQ(Call("__restoreSoftwareBreakpoints();").result, 0);
}

TEST_F(SystemMacros, QuestionsAreAnsweredByTheUserInTheIdeAndNoOutsideIt)
{
    ZEL_IN_OWN_PROCESS();
    Start();
    // In the default testing mode nobody is asked and the answer is 0.
    EXPECT_EQ(Call("__messageBoxYesNo(\"Setup\", \"Erase the flash?\");").result, 0) << "nobody to ask";
    UxSetUsingMode(UxUsingMode::IDE);
    // In IDE mode the preset answer stands for the user's; __messageBoxYesNo counts IDYES as 1.
    UxSetMessageBoxAnswer(IDYES);
    EXPECT_EQ(Call("__messageBoxYesNo(\"Setup\", \"Erase the flash?\");").result, 1);
    EXPECT_EQ(Call("__messageBoxYesCancel(\"Setup\", \"Go on?\");").result, 0) << "yes is not OK";
    // __messageBoxYesCancel counts only IDOK as 1.
    UxSetMessageBoxAnswer(IDOK);
    EXPECT_EQ(Call("__messageBoxYesCancel(\"Setup\", \"Go on?\");").result, 1);
    const std::vector<UxMessageBoxRecord> boxes = UxRecordedMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    // The first argument is the caption and the second the text shown.
    EXPECT_EQ(boxes.front().text, "Erase the flash?");
    EXPECT_EQ(boxes.front().caption, "Setup");
    // The mode is put back to testing so later message boxes in this process are not answered as
    // in the IDE.
    UxSetUsingMode(UxUsingMode::Testing);
}

} // namespace

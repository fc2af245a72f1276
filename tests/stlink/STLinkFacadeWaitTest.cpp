// The facade's run wait over the ST-LINK probe driver on the simulated board: it polls the core
// while the firmware runs and ends when the core stops by itself, when the host shuts down with
// the target to be left running, and when the probe vanishes under it.
#include "../common/ZelOwnProcess.h"
#include "STLinkThroughFacade.h"
#include "driver/TdAccessLock.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace
{
// Limits on conditions only: nothing here expects an event within them on a loaded machine.
constexpr auto kWatchdog = std::chrono::seconds(60);

constexpr int kStoppedByItself = 0;
constexpr int kLeftRunning = 2;

// Blocks until the condition holds or the watchdog's limit passed; answers the condition.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + kWatchdog;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The run wait on a thread of its own, inside an access-lock record as an entry holds it. A wait
// that has not ended within the watchdog's limit fails the test and is then ended by a shutdown
// release and an unplugged probe, so that the program goes on to report it.
class RunWait
{
public:
    RunWait() : m_thread([this] { Run(); }) {}
    ~RunWait()
    {
        if (m_thread.joinable())
            Finish();
    }
    RunWait(const RunWait&) = delete;
    RunWait& operator=(const RunWait&) = delete;

    struct Outcome
    {
        std::optional<int> result; // none: the wait raised an error
        std::string error;
    };

    // The wait's outcome once its thread ended.
    Outcome Finish()
    {
        if (!Ended())
        {
            ADD_FAILURE() << "the run wait did not end";
            JtagAbortWaitForShutdown();
            StlinkSim_UnplugAfter(0, 0);
        }
        m_thread.join();
        return m_outcome;
    }

private:
    bool Ended()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWatchdog, [this] { return m_ended; });
    }

    void Run()
    {
        Outcome outcome;
        // As the run entry holds it: the entry's classes, and the mark of a started core that
        // keeps other threads' running queries off the probe while the wait polls it.
        TdAccessLock access;
        if (access.Acquire(TdLockClass::StdConflicts, TdLockClass::StdClaims) != 0 ||
            access.Acquire(0, TdLockClass::Started) != 0)
            outcome.error = "the access lock was busy";
        else
        {
            try
            {
                outcome.result = JtagWaitForStop(&access, true);
            }
            catch (const DbuErrorException&)
            {
                outcome.error = HostLog::Instance().All();
                if (outcome.error.empty())
                    outcome.error = "an error without text";
            }
        }
        access.ReleaseAll();
        std::lock_guard lock(m_mutex);
        m_outcome = outcome;
        m_ended = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    Outcome m_outcome;
    std::thread m_thread;
};
} // namespace

class STLinkFacadeWait : public STLinkThroughFacade
{
protected:
    // Connected through the facade with the core halted, the log of request blocks empty.
    void ConnectedAndHalted()
    {
        Bound({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        ASSERT_EQ(ErrorOf([] { JtagConnect(); }), "");
        if (!m_board->IsHalted())
            ASSERT_EQ(JtagStop(), 0);
        ASSERT_TRUE(m_board->IsHalted());
        StlinkSim_ClearBlocks();
        HostLog::Instance().Clear();
    }

    // Starts the core; the log of request blocks then holds only what the wait sends.
    static void Go()
    {
        ASSERT_EQ(JtagGo(), 0);
        StlinkSim_ClearBlocks();
    }

    static bool WaitIsPolling()
    {
        // Each round of the wait asks the probe at least for the core's state.
        return WaitUntil([] { return StlinkSim_BlockCount() >= 3; });
    }

    uint32_t Pc()
    {
        bool error = false;
        const uint32_t pc = m_driver->ReadRegister(15, error);
        EXPECT_FALSE(error);
        return pc;
    }
};

TEST_F(STLinkFacadeWait, TheWaitEndsWhenTheCoreStopsByItselfAndLeavesItHalted)
{
    struct Case
    {
        const char* how;
        bool codeBreak; // else the firmware runs into its BKPT instruction
        const char* symbol;
    } cases[] = {
        {"a code breakpoint set through the facade", true, "Accumulate"},
        {"a BKPT instruction", false, "HitBreakpointInstruction"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        ConnectedAndHalted();
        const uint32_t stop = Sym(c.symbol);
        if (c.codeBreak)
            ASSERT_NE(JtagSetCodeBreak(0, stop, true), 0u);
        Go();

        RunWait wait;
        if (!c.codeBreak)
        {
            // Asked for once the start-up code, which clears the requests, is behind the
            // firmware, and while the wait polls the running core.
            ASSERT_TRUE(WaitIsPolling());
            ASSERT_TRUE(m_board->WaitForInstructions(5000));
            ASSERT_FALSE(m_board->IsHalted());
            ASSERT_TRUE(m_board->WriteMemory(Sym("g_bkptRequest"), 4, 1));
        }
        const RunWait::Outcome outcome = wait.Finish();
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.result, kStoppedByItself);
        EXPECT_TRUE(m_board->IsHalted());
        EXPECT_TRUE(m_driver->IsHalted());
        EXPECT_EQ(Pc(), stop);

        if (c.codeBreak)
            EXPECT_EQ(JtagClearCodeBreak(0, stop, 1), 0);
        EXPECT_EQ(ErrorOf([] { JtagEndSession(); }), "");
        m_registration.reset();
    }
}

// The shutdown release stays set for the rest of the process: every later wait would end at once.
TEST_F(STLinkFacadeWait, AShutdownReleaseEndsTheWaitAndLeavesTheCoreRunning)
{
    ZEL_IN_OWN_PROCESS();
    ConnectedAndHalted();
    Go();

    RunWait wait;
    ASSERT_TRUE(WaitIsPolling());
    EXPECT_TRUE(JtagIsTargetRunning());
    EXPECT_EQ(JtagAbortWaitForShutdown(), 0);
    const RunWait::Outcome outcome = wait.Finish();
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.result, kLeftRunning);

    // Nothing stopped the core: it runs on, and the session end can still find it left running.
    EXPECT_FALSE(m_board->IsHalted());
    EXPECT_TRUE(m_board->WaitForInstructions(1000));
    EXPECT_TRUE(JtagHaltIfLeftRunning());
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_TRUE(JtagResumeIfLeftRunning()) << "running on as it was left";
    EXPECT_FALSE(m_board->IsHalted());
}

TEST_F(STLinkFacadeWait, AProbeThatVanishesDuringTheRunEndsTheWaitWithAnErrorAndTheSessionEnds)
{
    struct Case
    {
        const char* how;
        std::function<void(SimBoard&)> vanish;
    } cases[] = {
        {"the probe unplugged", [](SimBoard&) { StlinkSim_UnplugAfter(0, 0); }},
        {"the probe no longer answering for the target",
         [](SimBoard& board) { board.Faults().SetProbeGone(true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        ConnectedAndHalted();
        Go();

        RunWait wait;
        ASSERT_TRUE(WaitIsPolling());
        c.vanish(*m_board);
        const RunWait::Outcome outcome = wait.Finish();
        EXPECT_EQ(outcome.result, std::nullopt);
        EXPECT_NE(outcome.error.find(LoadStr(32478)), std::string::npos) << outcome.error;

        // The session ends without the probe, and lets go of it.
        (void)ErrorOf([] { JtagEndSession(); });
        EXPECT_EQ(StlinkSim_OpenCount(), 0u);
        m_board->Faults().ClearAll();
        m_registration.reset();
    }
}

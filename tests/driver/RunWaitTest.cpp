// The facade's run wait: it polls the core until it stops, acts on stop requests, asks the user
// about a core that will not halt, ends at once when the host shuts down leaving the target
// running, passes a vanished probe's error on, and gives the access lock back between polls.
#include "FacadeTestSupport.h"

#include "../common/ZelOwnProcess.h"
#include "driver/TdAccessLock.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverTexts.h"
#include "norfra/UxMessageBox.h"
#include "runtime/DbuMessages.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{

class RunWait : public FacadeTest
{
protected:
    void SetUp() override
    {
        FacadeTest::SetUp();
        ClearStopRequest();
        driver.halted = false;
    }
    void TearDown() override
    {
        ClearStopRequest();
        FacadeTest::TearDown();
    }

    // The fake time, since the wait began, of each stop the wait sent.
    std::vector<uint64_t> StopTimes() const { return stopTimes; }
    void RecordStopTimes()
    {
        const uint64_t begin = FakeTime::now.load();
        driver.onIsHalted = [this, begin, seen = 0]() mutable
        {
            if (driver.stops > seen)
            {
                seen = driver.stops;
                stopTimes.push_back(FakeTime::now.load() - begin);
            }
        };
    }
    std::vector<uint64_t> stopTimes;
};

TEST_F(RunWait, CoreThatHaltsByItselfEndsTheWaitWithoutAStop)
{
    driver.haltAfterPolls = 7;
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 0);
    EXPECT_EQ(driver.isHaltedCalls, 7);
    EXPECT_EQ(driver.stops, 0);
}

TEST_F(RunWait, StopRequestDuringAGoIsActedOnAtOnce)
{
    driver.stopHalts = true;
    SetStopRequest();
    RecordStopTimes();
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 1);
    EXPECT_EQ(driver.stops, 1);
    ASSERT_EQ(StopTimes().size(), 1u);
    EXPECT_LT(StopTimes()[0], 10u) << "the first poll stops the core";
}

// With go false, the same pending request is not acted on at once: the stop is recorded only after
// 10000 fake milliseconds. The upper bound of 10400 is two of the 200 ms slow-poll intervals seen
// in the next case past that point.
TEST_F(RunWait, StopRequestDuringAStepWaitsTenSeconds)
{
    driver.stopHalts = true;
    SetStopRequest();
    RecordStopTimes();
    EXPECT_EQ(JtagWaitForStop(nullptr, false), 1);
    ASSERT_EQ(StopTimes().size(), 1u);
    EXPECT_GE(StopTimes()[0], 10000u);
    EXPECT_LT(StopTimes()[0], 10000u + 400u) << "one slow poll after the ten seconds at most";
}

// The hook records every sleep the wait makes and moves fake time on by exactly that much, so the
// wait's clock advances only through its own sleeps. Each of the first polls sleeps 1 ms. Index
// 1998 is the 1999th sleep, at about 1999 ms, so it must still be a quick one. The last sleep,
// after 2100 polls, must be a 200 ms one.
TEST_F(RunWait, PollsQuicklyForTwoSecondsThenSlowly)
{
    std::vector<uint32_t> sleeps;
    // The hook lambda captures nothing, so it reaches this case's local vector through a static
    // pointer that is set just before the hook is installed.
    static std::vector<uint32_t>* recorded;
    recorded = &sleeps;
    WinSetSleepHook(
        [](uint32_t milliseconds)
        {
            recorded->push_back(milliseconds);
            FakeTime::now += milliseconds;
        });
    // 2100 polls is more than the roughly 2000 quick polls that fit into two seconds, so the wait
    // reaches the slow rate before the core halts.
    driver.haltAfterPolls = 2100;
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 0);
    ASSERT_GT(sleeps.size(), 2000u);
    EXPECT_EQ(sleeps.front(), 1u);
    EXPECT_EQ(sleeps[1998], 1u);
    EXPECT_EQ(sleeps.back(), 200u);
}

// The fixture does not select IDE mode, and stopHalts is not set, so no stop takes effect. After
// five stop attempts the wait throws DbuErrorException at level 1 instead of returning. It also
// shows the core-does-not-halt text among the shown messages.
TEST_F(RunWait, CoreThatWillNotHaltIsAnErrorOutsideTheIde)
{
    SetStopRequest();
    try
    {
        JtagWaitForStop(nullptr, true);
        ADD_FAILURE() << "the wait ended without an error";
    }
    catch (const DbuErrorException& error)
    {
        EXPECT_EQ(error.level, 1);
    }
    EXPECT_EQ(driver.stops, 5) << "five attempts to stop, then the error";
    EXPECT_NE(ShownMessages::Instance().All().find(LoadStr(TdText::CoreDoesNotHalt)), std::string::npos)
        << ShownMessages::Instance().All();
}

// AskedCase holds one scripted dialogue. It gives the answers queued for the message boxes in the
// order they appear, the box texts expected, and whether a reset halts the fake core. It also
// gives the resets, stops and outcome (a return of 1 or a thrown error) the wait must end with.
struct AskedCase
{
    const char* what;
    std::vector<int> answers;
    std::vector<uint32_t> boxTexts; // the boxes shown, by text id
    bool resetHalts;                // a reset halts the target
    int resets;
    int stops;
    bool givesUp; // the wait ends with error 31950
    friend void PrintTo(const AskedCase& c, std::ostream* out) { *out << c.what; }
};

class RunWaitAsks : public RunWait, public testing::WithParamInterface<AskedCase>
{
};

TEST_P(RunWaitAsks, CoreThatWillNotHaltMakesTheIdeAskTheUser)
{
    const AskedCase& c = GetParam();
    UxSetUsingMode(UxUsingMode::IDE);
    // The recorder keeps boxes from earlier cases in the same process, so only boxes added after
    // this count are compared below.
    const size_t boxesBefore = UxRecordedMessageBoxes().size();
    UxQueueMessageBoxAnswers(c.answers);
    driver.resetHalts = c.resetHalts;
    SetStopRequest();

    // gaveUp is set only when the wait throws. The other outcome is a return of 1, meaning the
    // wait ended with a stopped core.
    bool gaveUp = false;
    try
    {
        EXPECT_EQ(JtagWaitForStop(nullptr, true), 1);
    }
    catch (const DbuErrorException&)
    {
        gaveUp = true;
    }
    EXPECT_EQ(gaveUp, c.givesUp);
    EXPECT_EQ(driver.resets, c.resets);
    EXPECT_EQ(driver.stops, c.stops);

    const std::vector<UxMessageBoxRecord> boxes = UxRecordedMessageBoxes();
    ASSERT_EQ(boxes.size() - boxesBefore, c.boxTexts.size());
    for (size_t i = 0; i < c.boxTexts.size(); ++i)
    {
        const UxMessageBoxRecord& box = boxes[boxesBefore + i];
        // Only the core-does-not-halt box has its own caption and style. Every other box expected
        // here is the give-up question.
        const bool first = c.boxTexts[i] == TdText::CoreDoesNotHalt;
        EXPECT_EQ(box.text, LoadStr(c.boxTexts[i])) << i;
        EXPECT_EQ(box.caption, LoadStr(first ? TdText::CoreDoesNotHaltCaption : TdText::GiveUpWaitCaption))
            << i;
        EXPECT_EQ(box.style, first ? 0x102u : 0x101u) << i << ": the second button is the default";
    }
    if (c.givesUp)
    {
        EXPECT_NE(ShownMessages::Instance().All().find(LoadStr(TdText::RunWaitGivenUp)), std::string::npos);
    }
}

// On the core-does-not-halt box, the cases use 2 for a reset, 3 to open the give-up question and 4
// to keep trying. On the give-up question they use 2 to give up and 1 to go on.
constexpr uint32_t kAsk = TdText::CoreDoesNotHalt;
constexpr uint32_t kGiveUp = TdText::GiveUpWaitQuestion;

// Worked trace of "reset in vain, then give up": five stops fail and the first box is answered 2.
// The reset does not halt the core, so the attempts go on from 2 and four more stops fail, making
// 9. A second box is answered 3, the give-up question is answered 2, and the wait throws. That
// gives resets 1 and stops 9.
INSTANTIATE_TEST_SUITE_P(
    Answers, RunWaitAsks,
    // Five stops are tried before the first box; after a reset the attempts go on from 2, so the
    // next box comes after four more.
    testing::Values(
        AskedCase{"reset", {2}, {kAsk}, true, 1, 6, false},
        AskedCase{"give up", {3, 2}, {kAsk, kGiveUp}, true, 0, 5, true},
        AskedCase{"do not give up, then reset", {3, 1, 2}, {kAsk, kGiveUp, kAsk}, true, 1, 6, false},
        AskedCase{"keep trying, then reset", {4, 4, 2}, {kAsk, kAsk, kAsk}, true, 1, 8, false},
        AskedCase{"reset in vain, then give up", {2, 3, 2}, {kAsk, kAsk, kGiveUp}, false, 1, 9, true}),
    [](const testing::TestParamInfo<AskedCase>& info)
    {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the description becomes '_'. For example, "give up" becomes "give_up".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The lock is taken the way a run entry takes it before waiting. The hook makes the fake probe
// vanish during the third poll. The wait must then throw without a fourth poll, and the lock must
// still own the session so that the caller releases it.
TEST_F(RunWait, VanishedProbeEndsTheWaitWithItsErrorAndTheSessionStillDisconnects)
{
    TdAccessLock lock;
    ASSERT_EQ(lock.Acquire(TdLockClass::RunConflicts, TdLockClass::StdClaims), 0);
    driver.onIsHalted = [this]
    {
        if (driver.isHaltedCalls == 3)
            driver.vanished = true;
    };
    EXPECT_THROW(JtagWaitForStop(&lock, true), DbuErrorException);
    EXPECT_EQ(driver.isHaltedCalls, 3) << "no poll after the probe went";
    EXPECT_NE(ShownMessages::Instance().All().find("The probe does not answer."), std::string::npos);
    EXPECT_TRUE(lock.OwnsSession()) << "the lock is held as before the poll, for the entry to give back";
    lock.ReleaseAll();
    // With no exclusive claim left after ReleaseAll, ending the session must still reach the probe
    // driver and disconnect it exactly once.
    EXPECT_EQ(TdAccessLock::ClaimCount(TdLockClass::Exclusive), 0);

    EXPECT_EQ(JtagEndSession(), 0);
    EXPECT_EQ(driver.disconnects, 1);
}

TEST_F(RunWait, HostShutdownEndsTheWaitAndLeavesTheTargetRunningToBeResumedLater)
{
    // The shutdown is announced once per load of the library.
    ZEL_IN_OWN_PROCESS();
    driver.stopHalts = true;
    FakeTime::alsoYield = true;
    // std::launch::async puts the wait on its own thread. The main thread can then call the
    // shutdown entry while the wait is still polling a core that never halts on its own.
    std::future<int> waited = std::async(std::launch::async, [] { return JtagWaitForStop(nullptr, true); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the wait goes on while the core runs";
    // The abort ends the wait with 2, a value distinct from the 0 and 1 seen in the other cases,
    // and no stop is sent. This return is what arms the halt-and-resume pair checked below.
    EXPECT_EQ(JtagAbortWaitForShutdown(), 0);
    // The 60-second limit only bounds a hang. A correct wait ends shortly after the abort.
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(waited.get(), 2);
    EXPECT_EQ(driver.stops, 0) << "the target is left running";

    // The session end halts it for its own work and resumes it afterwards.
    EXPECT_TRUE(JtagHaltIfLeftRunning());
    EXPECT_EQ(driver.stops, 1);
    EXPECT_TRUE(JtagResumeIfLeftRunning()) << "resumed: the target runs again";
    EXPECT_EQ(driver.goes.size(), 1u);
    EXPECT_FALSE(JtagResumeIfLeftRunning()) << "only once";
}

// A shutdown announced before the wait starts also makes the wait return 2 straight away, which
// arms the halt. The hook then reports the core as halted on every poll, so the resume cannot see
// it running and answers false.
TEST_F(RunWait, ResumeReportsATargetThatDidNotRunAgain)
{
    ZEL_IN_OWN_PROCESS();
    JtagAbortWaitForShutdown();
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 2);
    driver.stopHalts = true;
    EXPECT_TRUE(JtagHaltIfLeftRunning());
    driver.onIsHalted = [this] { driver.halted = true; }; // the core does not start
    EXPECT_FALSE(JtagResumeIfLeftRunning());
}

// No wait has ended through a shutdown here, so the halt entry sends no stop even though a stop
// would take effect. The resume entry answers false as well.
TEST_F(RunWait, HaltIfLeftRunningDoesNothingWithoutAShutdownWait)
{
    driver.stopHalts = true;
    EXPECT_FALSE(JtagHaltIfLeftRunning());
    EXPECT_EQ(driver.stops, 0);
    EXPECT_FALSE(JtagResumeIfLeftRunning());
}

// The run lock takes the run conflicts plus the Run and Started classes, as a go entry would. A
// second thread then plays other entries. The wait returns 1 only after that thread sets the stop
// request, so every check in the thread runs while the wait is still under way. Afterwards the run
// lock again owns the session and holds Exclusive.
TEST_F(RunWait, LockIsGivenBackBetweenPollsSoThatRunEntriesGetThrough)
{
    FakeTime::alsoYield = true;
    driver.stopHalts = true;
    TdAccessLock runLock;
    ASSERT_EQ(runLock.Acquire(TdLockClass::RunConflicts, TdLockClass::StdClaims), 0);
    ASSERT_EQ(runLock.Acquire(0, TdLockClass::Run), 0);
    ASSERT_EQ(runLock.Acquire(0, TdLockClass::Started), 0);

    std::promise<void> checked;
    std::thread other(
        [&]
        {
            // A breakpoint entry: the session mutex only. It gets it once the wait gives it
            // back, which the wait does at every poll.
            int16_t session = 10;
            // Each attempt uses a fresh lock object, so a refused attempt leaves nothing held. The
            // starting value 10 is non-zero only so that the loop runs at least once. The limit of
            // 200 keeps a wait that never gives the lock back from hanging the thread.
            for (int attempt = 0; attempt < 200 && session != 0; ++attempt)
            {
                TdAccessLock breakEntry;
                session = breakEntry.Acquire(1, 1);
            }
            EXPECT_EQ(session, 0);
            {
                // An exclusive entry (reset, options) is refused while the run holds class 4.
                TdAccessLock resetEntry;
                int16_t standard = 10;
                for (int attempt = 0; attempt < 200 && standard != 0; ++attempt)
                    standard = resetEntry.Acquire(TdLockClass::StdConflicts, TdLockClass::StdClaims);
                EXPECT_EQ(standard, 0);
                // While the run's claim is held, an exclusive acquire is refused with 10 rather
                // than blocking.
                EXPECT_EQ(resetEntry.Acquire(TdLockClass::Exclusive, 0), 10);
            }
            EXPECT_TRUE(JtagIsTargetRunning()) << "a run wait is under way";
            SetStopRequest();
            checked.set_value();
        });
    EXPECT_EQ(JtagWaitForStop(&runLock, true), 1);
    other.join();
    EXPECT_TRUE(runLock.OwnsSession());
    EXPECT_TRUE(runLock.Holds(TdLockClass::Exclusive));
}

// The case starts the fake clock 16 ms before the wrap. The step wait must still count its ten
// seconds across the wrap, neither stopping at once nor waiting for ever. The expected window is
// the same as in the unwrapped step case.
TEST_F(RunWait, WaitDoesNotHangWhenTheTickCountWraps)
{
    FakeTime::now = 0x7FFFFFF0; // 31-bit tick counts wrap 16 ms into the wait
    driver.stopHalts = true;
    SetStopRequest();
    RecordStopTimes();
    EXPECT_EQ(JtagWaitForStop(nullptr, false), 1);
    ASSERT_EQ(StopTimes().size(), 1u);
    EXPECT_GE(StopTimes()[0], 10000u) << "the ten seconds are counted across the wrap";
    EXPECT_LT(StopTimes()[0], 10400u);
}

} // namespace

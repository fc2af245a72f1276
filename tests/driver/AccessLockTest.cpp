// The access lock and the entry guard under real threads.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"
#include "RecordingProbeDriver.h"

#include "driver/TdAccessLock.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdJTagDriver.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxGenerateMiniDumpReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace
{

int32_t Count(uint32_t classBit)
{
    return TdAccessLock::ClaimCount(classBit);
}

void ExpectNothingHeld()
{
    for (uint32_t classBit : {0x4u, 0x8u, 0x10u, 0x100u, 0x200u})
        EXPECT_EQ(Count(classBit), 0) << "class 0x" << std::hex << classBit;
}

TEST(AccessLock, StandardAcquireTwiceOnOneRecordCountsOnce)
{
    TdAccessLock lock;
    EXPECT_EQ(lock.Acquire(0x19, 0x1d), 0);
    EXPECT_EQ(lock.Acquire(0x19, 0x1d), 0);
    EXPECT_TRUE(lock.OwnsSession());
    EXPECT_EQ(Count(0x4), 1);
    EXPECT_EQ(Count(0x8), 1);
    EXPECT_EQ(Count(0x10), 1);
    lock.ReleaseAll();
    EXPECT_FALSE(lock.OwnsSession());
    ExpectNothingHeld();
}

TEST(AccessLock, ClassConflictsBetweenRecords)
{
    struct Case
    {
        const char* what;
        uint32_t otherClaims;
        uint32_t conflicts;
        uint32_t claims;
        int16_t expected;
    };
    const Case cases[] = {
        {"standard entry against a running go (4, 0x100)", 0x104, 0x19, 0x1d, 0},
        {"exclusive test against a running go", 0x104, 0x4, 0, 10},
        {"halted test against a running go", 0x104, 0x100, 0, 10},
        {"run entry against a running go", 0x104, 0x5, 0x1d, 10},
        {"standard entry against an entry holding 8 and 0x10", 0x18, 0x19, 0x1d, 10},
        {"session only ignores classes", 0x1c, 0x1, 0x1, 0},
        {"run wait query against a started core", 0x200, 0x200, 0, 10},
        {"halted test with nothing running", 0x0, 0x100, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TdAccessLock other;
        ASSERT_EQ(other.Acquire(0, c.otherClaims), 0);
        {
            TdAccessLock mine;
            EXPECT_EQ(mine.Acquire(c.conflicts, c.claims), c.expected);
            if (c.expected != 0)
            {
                EXPECT_FALSE(mine.OwnsSession()) << "a refused record keeps nothing";
            }
        }
        other.ReleaseAll();
        ExpectNothingHeld();
    }
}

TEST(AccessLock, OwnClassCountsAsConflictOnlyWhenAnotherRecordAlsoHoldsIt)
{
    TdAccessLock run;
    ASSERT_EQ(run.Acquire(0x5, 0x1d), 0);
    EXPECT_EQ(run.Acquire(0x4, 0), 0) << "its own class 4 is no conflict";
    TdAccessLock other;
    ASSERT_EQ(other.Acquire(0, 0x4), 0);
    EXPECT_EQ(run.Acquire(0x4, 0), 10) << "now a second record holds class 4";
    EXPECT_TRUE(run.OwnsSession()) << "a kept session mutex stays kept after a conflict";
}

TEST(AccessLock, SessionHeldByAnotherThreadPastTheWaitGivesBusyAndNothingHeld)
{
    std::latch held(1);
    std::promise<void> done;
    std::thread holder(
        [&]
        {
            TdAccessLock lock;
            ASSERT_EQ(lock.Acquire(0x1, 0x1), 0);
            held.count_down();
            done.get_future().wait();
        });
    held.wait();
    TdAccessLock lock;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.Acquire(0x19, 0x1d), 10);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(TdAccessLock::kSessionWaitMs - 20));
    EXPECT_FALSE(lock.OwnsSession());
    ExpectNothingHeld();
    done.set_value();
    holder.join();
}

TEST(AccessLock, SessionGivenBackDuringTheWaitIsTakenAndGivenBackCleanly)
{
    // As an entry does while a run wait gives the session mutex back between its polls.
    std::latch held(1);
    std::thread holder(
        [&]
        {
            TdAccessLock lock;
            ASSERT_EQ(lock.Acquire(0x1, 0x1), 0);
            held.count_down();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    held.wait();
    int16_t result = 10;
    for (int attempt = 0; attempt < 50 && result != 0; ++attempt)
    {
        TdAccessLock lock;
        result = lock.Acquire(0x19, 0x1d);
        if (result == 0)
        {
            EXPECT_TRUE(lock.OwnsSession());
            EXPECT_EQ(lock.ReleaseAll(), 0);
        }
    }
    EXPECT_EQ(result, 0);
    holder.join();
    ExpectNothingHeld();
}

TEST(AccessLock, WithoutSessionBitACallerGoesOnAfterTheWait)
{
    std::latch held(1);
    std::promise<void> done;
    std::thread holder(
        [&]
        {
            TdAccessLock lock;
            ASSERT_EQ(lock.Acquire(0x1, 0x1), 0);
            held.count_down();
            done.get_future().wait();
        });
    held.wait();
    TdAccessLock lock;
    EXPECT_EQ(lock.Acquire(0x100, 0), 0);
    EXPECT_FALSE(lock.OwnsSession());
    done.set_value();
    holder.join();
}

TEST(AccessLock, SessionMutexIsReentrantForItsThread)
{
    TdAccessLock entry;
    ASSERT_EQ(entry.Acquire(0x19, 0x1d), 0);
    // A macro function called back on the same thread gets the session mutex at once; its
    // classes still decide what it may do.
    TdAccessLock macro;
    EXPECT_EQ(macro.Acquire(0x1, 0x1), 0);
    EXPECT_TRUE(macro.OwnsSession());
    TdAccessLock nested;
    EXPECT_EQ(nested.Acquire(0x19, 0x1d), 10);
    EXPECT_EQ(Count(0x8), 1);
    entry.Release(0x18);
    EXPECT_EQ(nested.Acquire(0x19, 0x1d), 0) << "after the entry gave back 8 and 0x10";
}

TEST(AccessLock, ReleaseKeepsWhatTheMaskDoesNotName)
{
    TdAccessLock lock;
    ASSERT_EQ(lock.Acquire(0x19, 0x1d), 0);
    lock.Release(0x18);
    EXPECT_TRUE(lock.OwnsSession());
    EXPECT_EQ(Count(0x4), 1);
    EXPECT_EQ(Count(0x8), 0);
    lock.Release(0x1);
    EXPECT_FALSE(lock.OwnsSession());
    EXPECT_EQ(Count(0x4), 1);
}

// ---- the guarded-entry shape ----

class EntryGuard : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(BindKernel(kernel.Table()), 0);
        ResetDriverErrorCode();
    }
    static constexpr TdEntryGuardSpec Spec(TdErrorMapping mapping)
    {
        return {"T", mapping, true, true, true, TdEntryLock::Std, TdEntryTest::None};
    }
    // Once the kernel is bound the driver's reports reach the kernel's log.
    std::string KernelLog()
    {
        std::string all;
        for (const KsLogLine& line : kernel.Model().LogLines())
            all += line.text + "\n";
        return all;
    }
    KernelSim kernel;
};

TEST_F(EntryGuard, ErrorLevelsGiveTheirResultsAndThePendingCycle)
{
    struct Case
    {
        TdErrorMapping mapping;
        int level;
        int16_t first;
        int16_t next;
    };
    const Case cases[] = {
        {TdErrorMapping::A, 0, -2, 10}, {TdErrorMapping::A, 1, -4, 10}, {TdErrorMapping::A, 2, -1, 0},
        {TdErrorMapping::A, 3, -2, 10}, {TdErrorMapping::B, 0, -2, 10}, {TdErrorMapping::B, 1, -4, 10},
        {TdErrorMapping::B, 2, -1, 0},  {TdErrorMapping::B, 3, -1, 0},  {TdErrorMapping::C, 2, -2, 10},
        {TdErrorMapping::C, 3, -2, 10}, {TdErrorMapping::C, 4, -1, 0},
    };
    const TdEntryBody ok = [](TdAccessLock&) -> int16_t { return 0; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "variant " << static_cast<int>(c.mapping) << " level " << c.level);
        ResetDriverErrorCode();
        const int level = c.level;
        EXPECT_EQ(RunGuardedEntry(Spec(c.mapping),
                                  [level](TdAccessLock&) -> int16_t { throw DbuErrorException(level); }),
                  c.first);
        EXPECT_EQ(RunGuardedEntry(Spec(TdErrorMapping::B), ok), c.next);
        ExpectNothingHeld();
    }
    ResetDriverErrorCode();
    EXPECT_EQ(RunGuardedEntry(Spec(TdErrorMapping::B), ok), 0) << "after the reset entries run again";
}

TEST_F(EntryGuard, LevelThreeOfVariantBDropsTheClassesAndNotifiesTheHost)
{
    int32_t classesAfter = -1;
    const int16_t result = RunGuardedEntry(Spec(TdErrorMapping::B),
                                           [&](TdAccessLock& lock) -> int16_t
                                           {
                                               EXPECT_TRUE(lock.Holds(0x4));
                                               throw DbuErrorException(3);
                                           });
    classesAfter = Count(0x4);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(classesAfter, 0);
    const std::vector<uint32_t> sent = kernel.Model().SentNotifications();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 16u), sent.end());
}

TEST_F(EntryGuard, ForeignExceptionIsReportedWithTheTagAndIsFatal)
{
    const TdEntryGuardSpec spec{
        "5", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
    EXPECT_EQ(RunGuardedEntry(spec, [](TdAccessLock&) -> int16_t { throw std::runtime_error("boom"); }), -4);
    EXPECT_NE(KernelLog().find("Unexpected exception in driver entry 5."), std::string::npos) << KernelLog();
    EXPECT_FALSE(UxRecordedMiniDumpReports().empty());
    int16_t pending = 0;
    EXPECT_TRUE(FetchDriverErrorCode(pending, false));
    EXPECT_EQ(pending, 10);
    ExpectNothingHeld();
}

// A run the user asks for (go, step) while other threads' short work holds the session mutex:
// the host's memory reads while it starts the run, a worker reading code. On a busy machine such
// work holds the mutex past the 500 ms other entries wait, or takes it again and again while the
// run waits; the run waits for it and runs.
class RunEntryAgainstShortWork : public EntryGuard
{
protected:
    static constexpr TdEntryGuardSpec kRun{
        "11", TdErrorMapping::B, true, false, true, TdEntryLock::Run, TdEntryTest::None};
    // The run entry's result, and whether its body ran with the session mutex and class 4.
    int16_t Run()
    {
        bool held = false;
        const int16_t result = RunGuardedEntry(kRun,
                                               [&](TdAccessLock& lock) -> int16_t
                                               {
                                                   held = lock.OwnsSession() && lock.Holds(0x4);
                                                   return 0;
                                               });
        EXPECT_TRUE(result != 0 || held) << "the run's body ran without its lock";
        return result;
    }
};

TEST_F(RunEntryAgainstShortWork, ARunWaitsPastTheEntriesWaitForWorkThatHoldsTheSession)
{
    std::latch held(1);
    std::latch asked(1);
    std::thread work(
        [&]
        {
            TdAccessLock lock;
            ASSERT_EQ(lock.Acquire(0x19, 0x1d), 0);
            held.count_down();
            asked.wait();
            // Longer than an entry waits for the session mutex.
            std::this_thread::sleep_for(std::chrono::milliseconds(TdAccessLock::kSessionWaitMs + 300));
        });
    held.wait();
    std::future<int16_t> run = std::async(std::launch::async,
                                          [&]
                                          {
                                              asked.count_down();
                                              return Run();
                                          });
    EXPECT_EQ(run.get(), 0);
    work.join();
    ExpectNothingHeld();
}

TEST_F(RunEntryAgainstShortWork, ARunGoesBeforeWorkThatAsksForTheSessionAgainWhileItWaits)
{
    std::atomic<bool> ran{false};
    std::atomic<int> pieces{0};
    std::latch held(1);
    std::thread work(
        [&]
        {
            // Short pieces of work one after the other, each asking for the session mutex as soon
            // as the last gave it back, until the run is through (or a hang would have ended it).
            for (int piece = 0; piece < 1500 && !ran.load(); ++piece)
            {
                TdAccessLock lock;
                if (lock.Acquire(0x19, 0x1d) != 0)
                    continue;
                ++pieces;
                if (piece == 0)
                    held.count_down();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    held.wait();
    const int piecesAsked = pieces.load();
    int piecesRun = -1;
    EXPECT_EQ(RunGuardedEntry(kRun,
                              [&](TdAccessLock&) -> int16_t
                              {
                                  piecesRun = pieces.load();
                                  return 0;
                              }),
              0);
    ran.store(true);
    work.join();
    // The piece in hand when the run asked, and at most one that began before the run waited.
    EXPECT_LE(piecesRun - piecesAsked, 1) << "pieces of work went before the waiting run";
    ExpectNothingHeld();
}

TEST_F(EntryGuard, StopPendingRefusesOnlyTheEntriesThatCheckIt)
{
    bool ran = false;
    const TdEntryBody body = [&](TdAccessLock&) -> int16_t
    {
        ran = true;
        return 0;
    };
    SetStopPending();
    TdEntryGuardSpec checks = Spec(TdErrorMapping::B);
    EXPECT_EQ(RunGuardedEntry(checks, body), 10);
    EXPECT_FALSE(ran);
    checks.checkStopPending = false;
    EXPECT_EQ(RunGuardedEntry(checks, body), 0);
    EXPECT_TRUE(ran);
    ClearStopPending();
}

TEST_F(EntryGuard, DetachingRefusesOnlyTheEntriesThatCheckIt)
{
    // Detaching is never taken back.
    ZEL_IN_OWN_PROCESS();
    bool ran = false;
    const TdEntryBody body = [&](TdAccessLock&) -> int16_t
    {
        ran = true;
        return 0;
    };
    TdEntryGuardSpec checks = Spec(TdErrorMapping::B);
    SetDetaching();
    checks.checkDetaching = true;
    EXPECT_EQ(RunGuardedEntry(checks, body), 10);
    EXPECT_FALSE(ran);
    checks.checkDetaching = false;
    EXPECT_EQ(RunGuardedEntry(checks, body), 0);
    EXPECT_TRUE(ran);
}

// ---- what a run lets through ----

// Holds what DbTargetGo holds between polls: classes 4 and 0x100, session mutex given back.
class RunInProgress
{
public:
    RunInProgress()
    {
        thread_ = std::thread(
            [this]
            {
                TdAccessLock lock;
                EXPECT_EQ(lock.Acquire(TdLockClass::RunConflicts, TdLockClass::StdClaims), 0);
                EXPECT_EQ(lock.Acquire(0, TdLockClass::Run), 0);
                lock.Release(0x19);
                started_.count_down();
                stop_.get_future().wait();
            });
        started_.wait();
    }
    ~RunInProgress()
    {
        stop_.set_value();
        thread_.join();
    }

private:
    std::latch started_{1};
    std::promise<void> stop_;
    std::thread thread_;
};

TEST_F(EntryGuard, DuringARunOnlyTheAllowedEntriesGetThrough)
{
    RecordingProbeDriver& driver = RecordingProbeDriver::Instance();
    int driverType = 0;
    JtagBindDriver(driverType);
    DkDriverFunctions* t = DriverApi_5();
    DkLocation zone0{};
    DkLocation zone3{};
    zone3.zone = 3;
    uint8_t byte = 0;
    uint64_t cycles = 0;
    uint32_t handle = 0;
    uint32_t hits = 0;
    DkBreakDescriptor descriptor{};
    const char* argv[] = {"--cpu", "Cortex-M4"};

    struct Case
    {
        const char* entry;
        bool liveAccess;
        std::function<int16_t()> call;
        int16_t expected; // 10: refused by the guard; -1: got through to a body not there yet
    };
    const Case cases[] = {
        {"DbPcRead", false, [&] { return t->DbPcRead(0, &zone0); }, 10},
        {"DbPcWrite", false, [&] { return t->DbPcWrite(0, &zone0); }, 10},
        {"DbCycleCounterGet", false, [&] { return t->DbCycleCounterGet(0, &cycles); }, 10},
        {"DbTargetStep", false, [&] { return t->DbTargetStep(0, &hits, nullptr); }, 10},
        {"DbTargetGo", false, [&] { return t->DbTargetGo(0, &hits, nullptr); }, 10},
        {"DbTargetReset", false, [&] { return t->DbTargetReset(); }, 10},
        {"DbOptionsParse", false, [&] { return t->DbOptionsParse(2, argv); }, 10},
        {"DbDownloadBegin", false, [&] { return t->DbDownloadBegin("/x/app.out"); }, 10},
        {"DbMemoryRead without live access", false,
         [&] { return t->DbMemoryRead(0, &zone0, 1, &byte, nullptr); }, 10},
        {"DbMemoryRead of the register zone", true,
         [&] { return t->DbMemoryRead(0, &zone3, 1, &byte, nullptr); }, 10},
        {"DbMemoryRead with live access", true, [&] { return t->DbMemoryRead(0, &zone0, 1, &byte, nullptr); },
         -1},
        {"DbMemoryWrite with live access", true,
         [&] { return t->DbMemoryWrite(0, &zone0, 1, &byte, nullptr); }, -1},
        {"DbBreakSet", false, [&] { return t->DbBreakSet(&descriptor, &handle); }, -1},
        {"DbBreakClear", false, [&] { return t->DbBreakClear(1); }, -1},
        {"DbPropertyQuery", false, [&] { return t->DbPropertyQuery("zel_x", 0, nullptr); }, -1},
        {"DbTargetStop", false, [&] { return t->DbTargetStop(); }, 0},
    };
    ClearStopRequest();
    RunInProgress run;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        driver.liveAccess = c.liveAccess;
        int16_t result = 0;
        std::thread host([&] { result = c.call(); });
        host.join();
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_TRUE(IsStopRequested());
}

} // namespace

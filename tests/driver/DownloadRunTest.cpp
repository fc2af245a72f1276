// Download with its image buffer and verification, and run control: go, step and a stop from
// another thread, with what the guard lets through while the target runs.
#include "SessionTestSupport.h"

#include "driver/TdAccessLock.h"
#include "driver/TdDownload.h"
#include "driver/TdDriverMacros.h"
#include "driver/TdPhysicalBreaks.h"
#include "driver/TdSessionState.h"

#include <atomic>
#include <thread>

namespace
{

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

TEST_F(SessionTest, ImageIsWrittenAtDownloadEndInRunsInsideOne16KBWindow)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    // Starts 0x100 below a window's end and ends inside the third window.
    const uint32_t start = 0x08003F00;
    const std::vector<uint8_t> image = Pattern(0x8300, 3);
    driver.log.clear();
    ASSERT_EQ(t->DbDownloadBegin("/x/app.out"), 0);
    for (size_t offset = 0; offset < image.size(); offset += 1000)
    {
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(1000, image.size() - offset));
        const DkLocation at{0, 0, start + offset};
        ASSERT_EQ(t->DbMemoryWrite(0, &at, count, image.data() + offset, nullptr), 0);
    }
    EXPECT_TRUE(driver.log.empty()) << "nothing reaches the target before the download ends";
    const DkLocation entry{0, 0, 0x08000101};
    ASSERT_EQ(t->DbDownloadEnd(&entry), 0) << KernelLog();

    uint64_t written = 0;
    for (const RecordingProbeDriver::Call& call : driver.log)
    {
        if (call.op[0] != 'w')
            continue;
        EXPECT_EQ(call.address / kImageWindow, (call.address + call.count - 1) / kImageWindow)
            << "a run crosses a 16 KB boundary at 0x" << std::hex << call.address;
        written += call.count;
    }
    EXPECT_EQ(written, image.size());
    for (size_t i = 0; i < image.size(); i += 997)
        ASSERT_EQ(driver.At(start + i), image[i]) << i;
    EXPECT_EQ(DownloadState().entryAddress, 0x08000100u);
    EXPECT_NE(KernelLog().find("Downloaded 33536 bytes of the application"), std::string::npos)
        << KernelLog();
}

// Each download reports its own differences; the count of reported mismatches used to last for
// the library's life, so a second download's differences went unreported.
TEST_F(SessionTest, EachDownloadReportsItsOwnMismatches)
{
    ZEL_IN_OWN_PROCESS();
    StartSession({"--cpu", "Cortex-M4", "--drv_verify_download", "all"});
    const std::vector<uint8_t> image = Pattern(300, 1);
    for (uint32_t i = 0; i < 300; ++i)
        driver.readsAs[0x08000000 + i] = static_cast<uint8_t>(image[i] ^ 0xFF);
    ASSERT_EQ(Download(0x08000000, image), 0);
    EXPECT_EQ(CountInLog("Verification error at address"), 201u);
    EXPECT_EQ(CountInLog("Verification found too many differences"), 1u);
    EXPECT_NE(KernelLog().find("Verification error at address 0x08000000: the target holds 0xFE, the "
                               "image 0x01."),
              std::string::npos);

    MarkLog();
    driver.readsAs = {{0x08000005, 0x00}};
    ASSERT_EQ(Download(0x08000000, image), 0);
    EXPECT_EQ(CountInLog("Verification error at address"), 1u) << KernelLog();
    EXPECT_NE(KernelLog().find("Verification error at address 0x08000005"), std::string::npos);
}

// A range the target does not let verification read is reported as unread; its bytes used to be
// compared all the same, from a buffer the read never filled.
TEST_F(SessionTest, VerificationOfAnUnreadableRangeReportsTheRangeAndNoMadeUpDifferences)
{
    ZEL_IN_OWN_PROCESS();
    StartSession({"--cpu", "Cortex-M4", "--drv_verify_download", "all"});
    // The whole first window fails to read back; the second reads back as written.
    const std::vector<uint8_t> image = Pattern(0x4100, 0x40);
    for (uint32_t i = 0; i < 0x4000; ++i)
        driver.readsAs[0x08000000 + i] = 0;
    ASSERT_EQ(t->DbDownloadBegin("/x/app.out"), 0);
    const DkLocation at{0, 0, 0x08000000};
    ASSERT_EQ(t->DbMemoryWrite(0, &at, static_cast<uint32_t>(image.size()), image.data(), nullptr), 0);
    driver.failing.insert(0x08000010);
    ASSERT_EQ(t->DbDownloadEnd(nullptr), -1) << "the image could not be written whole";
    EXPECT_NE(KernelLog().find("The download could not write the image at 0x08000000"), std::string::npos);

    // Verification alone: the failing byte makes the first window unreadable.
    MarkLog();
    driver.Clear();
    driver.failing.insert(0x08000010);
    EXPECT_EQ(VerifyImageRange(0x4000, 0x08000000, image.data()), 0);
    EXPECT_NE(KernelLog().find("Verification could not read target memory from 0x08000000 to 0x08003FFF"),
              std::string::npos)
        << KernelLog();
    EXPECT_EQ(CountInLog("Verification error"), 0u) << "unread bytes are not differences";
}

// A download end that the guard refuses must not end the first application download: the entry
// address of the end that runs is the program's start.
TEST_F(SessionTest, RefusedDownloadEndLeavesTheFirstApplicationDownloadPending)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    ASSERT_EQ(t->DbDownloadBegin("/x/app.out"), 0);
    const std::vector<uint8_t> code = Pattern(64, 9);
    const DkLocation at{0, 0, 0x08000000};
    ASSERT_EQ(t->DbMemoryWrite(0, &at, 64, code.data(), nullptr), 0);
    const DkLocation entry{0, 0, 0x08000041};
    {
        // Another caller holds the exclusive class, as a run does.
        TdAccessLock other;
        std::thread holder([&other] { other.Acquire(0, TdLockClass::Exclusive); });
        holder.join();
        EXPECT_EQ(t->DbDownloadEnd(&entry), 10);
        other.ReleaseAll();
    }
    EXPECT_TRUE(DownloadState().firstApplicationDownloadPending);
    ASSERT_EQ(t->DbDownloadEnd(&entry), 0);
    EXPECT_EQ(DownloadState().entryAddress, 0x08000040u);
    EXPECT_FALSE(DownloadState().firstApplicationDownloadPending);
}

// The entry the reset starts the program at is the application download's: an extra image
// downloaded after it leaves it alone, and a new announcement makes the next download a new
// application (a rebuilt program) whose entry counts.
TEST_F(SessionTest, EachAnnouncedApplicationDownloadRecordsItsEntryAndExtraImagesDoNot)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    const std::vector<uint8_t> code = Pattern(64, 4);
    ASSERT_EQ(Download(0x08000000, code, 4096, 0x08000045), 0);
    EXPECT_EQ(DownloadState().entryAddress, 0x08000044u);
    ASSERT_EQ(Download(0x20001000, code, 4096, 0x20001001), 0) << "an extra image";
    EXPECT_EQ(DownloadState().entryAddress, 0x08000044u);

    uint8_t value[32] = {};
    ASSERT_EQ(t->DbPropertyQuery("zel_application_download", 0, value), 0);
    ASSERT_EQ(Download(0x08000000, code, 4096, 0x080000C1), 0);
    EXPECT_EQ(DownloadState().entryAddress, 0x080000C0u);
    ASSERT_EQ(Download(0x20001000, code, 4096, 0x20001001), 0);
    EXPECT_EQ(DownloadState().entryAddress, 0x080000C0u);
}

TEST_F(SessionTest, DownloadWithVerifyOnlyBuffersAndComparesWithoutWriting)
{
    ZEL_IN_OWN_PROCESS();
    StartSession({"--cpu", "Cortex-M4", "--drv_suppress_download", "--drv_verify_download", "all"});
    const std::vector<uint8_t> image = Pattern(32, 5);
    driver.Fill(0x08000000, image);
    driver.memory[0x08000007] ^= 0x10;
    ASSERT_EQ(Download(0x08000000, image), 0);
    for (const RecordingProbeDriver::Call& call : driver.log)
        EXPECT_NE(call.op[0], 'w') << "nothing is written";
    EXPECT_EQ(CountInLog("Verification error at address 0x08000007"), 1u) << KernelLog();
    EXPECT_NE(KernelLog().find("Verified 32 bytes of the application without downloading it"),
              std::string::npos);
}

// Go waits for the core; a stop from another thread ends the wait. While it waits, entries that
// need a halted target are refused and the property entry gets through.
TEST_F(SessionTest, StopFromAnotherThreadEndsAFreeRunAndTheGuardRefusesWhatNeedsAHaltedTarget)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    driver.stopHalts = true;
    std::atomic<bool> running{false};
    driver.onIsHalted = [&running] { running.store(true); };
    std::atomic<int16_t> goResult{-100};
    uint32_t hits = 99;
    std::thread execution([&] { goResult = t->DbTargetGo(0, &hits, nullptr); });
    for (int i = 0; i < 200000 && !running.load(); ++i)
        std::this_thread::yield();
    ASSERT_TRUE(running.load());

    DkLocation pc{};
    EXPECT_EQ(t->DbPcRead(0, &pc), 10);
    uint32_t stepHits = 0;
    EXPECT_EQ(t->DbTargetStep(0, &stepHits, nullptr), 10);
    EXPECT_EQ(t->DbDownloadBegin("/x/app.out"), 10);
    EXPECT_EQ(t->DbTargetReset(), 10);
    uint8_t byte = 0;
    const DkLocation ram{0, 0, 0x20000000};
    EXPECT_EQ(t->DbMemoryRead(0, &ram, 1, &byte, nullptr), 10) << "the probe allows no live access";
    uint8_t value[32] = {};
    EXPECT_EQ(t->DbPropertyQuery("ShowCC", 0, value), 0);
    DkMacroValue none;
    EXPECT_EQ(CallMacroGuarded([](uint32_t, DkMacroValue*, DkMacroValue&) -> int16_t { return 0; }, 0,
                               nullptr, none, "DM00"),
              10);

    EXPECT_EQ(t->DbTargetStop(), 0);
    execution.join();
    EXPECT_EQ(goResult.load(), 0) << "stopped on request";
    EXPECT_EQ(hits, 0u);
    driver.onIsHalted = nullptr;
    EXPECT_EQ(t->DbPcRead(0, &pc), 0) << "halted again";
}

TEST_F(SessionTest, HaltWithoutBreakpointStopsForTheUserAndAStopRequestedBeforeGoRunsNothing)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    driver.haltAfterPolls = 3;
    uint32_t hits = 99;
    EXPECT_EQ(t->DbTargetGo(0, &hits, nullptr), 2);
    EXPECT_EQ(driver.goes.size(), 1u);

    EXPECT_EQ(t->DbTargetStop(), 0);
    EXPECT_EQ(t->DbTargetGo(0, &hits, nullptr), 0);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(driver.goes.size(), 1u) << "the core was not started";
}

// The core stopped on a code breakpoint that the host cleared before the run's wait saw the
// stop (a log breakpoint's core stands on it most of the time): nothing is left to stop for,
// so the go runs the core on until the user stops it.
TEST_F(SessionTest, AStopOnABreakpointClearedDuringTheRunRunsTheCoreOn)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    // The PC is 0 on this probe: the breakpoint is where the core stops.
    TdBreakRecord record;
    record.location = DkLocation{0, 0, 0};
    ASSERT_EQ(DbtSetPhysicalBreak(record, 1), 0);

    driver.stopHalts = true;
    std::atomic<bool> running{false};
    std::atomic<bool> cleared{false};
    std::atomic<bool> resumed{false};
    // On the go's thread: the core halts at the first poll after the clear, and never again
    // once it was started a second time.
    driver.onIsHalted = [&]
    {
        running.store(true);
        if (driver.goes.size() >= 2)
        {
            driver.haltAfterPolls = -1;
            resumed.store(true);
        }
        else if (cleared.load() && driver.haltAfterPolls < 0)
            driver.haltAfterPolls = driver.isHaltedCalls;
    };
    std::atomic<int16_t> goResult{-100};
    std::thread execution(
        [&]
        {
            uint32_t hits = 99;
            goResult = t->DbTargetGo(0, &hits, nullptr);
        });
    for (int i = 0; i < 200000 && !running.load(); ++i)
        std::this_thread::yield();
    EXPECT_EQ(DbtClearPhysicalBreak(record, 1), 0);
    cleared.store(true);
    for (int i = 0; i < 200000 && !resumed.load() && goResult.load() == -100; ++i)
        std::this_thread::yield();
    EXPECT_TRUE(resumed.load()) << "the go answered " << goResult.load();
    EXPECT_EQ(t->DbTargetStop(), 0);
    execution.join();
    EXPECT_EQ(goResult.load(), 0) << "stopped on request, not for the user";
    driver.onIsHalted = nullptr;
}

TEST_F(SessionTest, GoAndStepStepPastABreakpointInstructionAtThePc)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    // The PC is 0 on this probe; a BKPT there is stepped over without stepping.
    driver.Fill(0, {0x42, 0xBE});
    uint32_t hits = 0;
    EXPECT_EQ(t->DbTargetStep(0, &hits, nullptr), 0);
    EXPECT_EQ(driver.steps, 0);
    driver.Fill(0, {0x00, 0xBF});
    EXPECT_EQ(t->DbTargetStep(0, &hits, nullptr), 0);
    EXPECT_EQ(driver.steps, 1);
}

} // namespace

// The J-Link driver bound as the current probe driver and reached the way the driver core
// reaches it, through the facade: connect with the core check, a breakpoint at main, a run that
// the facade waits for, registers and memory in the target's byte order, a step, the end of the
// session.
#include "JLinkFixture.h"

#include "FakeTraceEngines.h"
#include "driver/TdAccessLock.h"
#include "driver/TdJtagFacade.h"
#include "trace/mtb/TdMtbTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

class JLinkThroughTheFacade : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        int type = 0;
        ASSERT_EQ(JtagBindDriver(type), 0);
        EXPECT_EQ(type, TdDriverType::JLink);
        EXPECT_EQ(CurrentDriver(), &driver);
    }
    void TearDown() override
    {
        JtagEndSession();
        JLinkTest::TearDown();
    }

    const TdProbeDriverRegistration registration{driver, TdDriverType::JLink};
};

TEST_F(JLinkThroughTheFacade, BreakAtMainStepAndEndTheSession)
{
    StartBoard();
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"});
    info->SetDriverType(TdDriverType::JLink);
    ParseDriverOptions({});
    ASSERT_EQ(JtagConnect(), 0) << ShownMessages::Instance().All();
    EXPECT_TRUE(ProbeHandlesBreakpoints());

    const uint32_t main = Symbol("main") & ~1u;
    const uint32_t handle = JtagSetCodeBreak(100, main, true);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_SetBPEx").at(0).arguments,
              (std::vector<uint64_t>{main, 0xFFFFFF02}));
    ASSERT_EQ(JtagGo(), 0);
    EXPECT_EQ(JtagWaitForStop(nullptr, false), 0);
    JtagFlushRegisters(true);
    EXPECT_EQ(JtagReadRegister(kPcAddress), main);

    const uint32_t counter = Symbol("g_counter");
    uint8_t bytes[4] = {};
    uint8_t status[4] = {};
    EXPECT_EQ(JtagReadMemory(counter, 0, 4, bytes, status), 0);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24),
              BoardRead32(counter));

    EXPECT_EQ(JtagClearCodeBreak(100, main, handle), 0);
    EXPECT_EQ(JtagStep(), 0);
    JtagFlushRegisters(true);
    EXPECT_NE(JtagReadRegister(kPcAddress), main);

    EXPECT_EQ(JtagEndSession(), 0);
    EXPECT_FALSE(JLinkSim_Status().open);
    EXPECT_FALSE(driver.IsConnected());
}

// The firmware's ITM text reaches the facade's SWO engine byte for byte through the J-Link
// driver's SWO reads while the core runs.
TEST_F(JLinkThroughTheFacade, SwoOfTheBoardReachesTheSwoEngine)
{
    FakeTraceEngineProvider provider;
    SetTraceEngineProvider(&provider);
    StartBoard();
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"});
    info->SetDriverType(TdDriverType::JLink);
    ParseDriverOptions({});
    ASSERT_EQ(JtagConnect(), 0) << ShownMessages::Instance().All();
    ASSERT_TRUE(JtagSwoEngineChosen());
    ASSERT_EQ(JtagSwoStart(2000000), 0);
    // ITM on, stimulus port 0 enabled; the firmware prints its greeting once it runs.
    EXPECT_EQ(JtagWriteWord(0xE000EDFC, 1u << 24), 0);
    EXPECT_EQ(JtagWriteWord(0xE0000FB0, 0xC5ACCE55), 0);
    EXPECT_EQ(JtagWriteWord(0xE0000E80, 0x00010001), 0);
    EXPECT_EQ(JtagWriteWord(0xE0000E00, 1), 0);
    ASSERT_EQ(driver.Go(false), 0);

    std::vector<uint8_t> expected;
    for (char c : std::string("Hello, SWO!\n"))
        expected.insert(expected.end(), {0x01, static_cast<uint8_t>(c)});
    for (int attempt = 0; attempt < 2000 && provider.swo.fed.size() < expected.size(); ++attempt)
        if (!JtagPollSwo(false))
            ASSERT_TRUE(board->WaitForInstructions(20000));
    EXPECT_EQ(provider.swo.fed, expected);

    EXPECT_EQ(JtagSwoStop(), 0);
    ASSERT_EQ(driver.Stop(), 0);
    EXPECT_EQ(JtagEndSession(), 0);
    SetTraceEngineProvider(nullptr);
}

// A trace decoder reads code through the facade on its provider's worker thread, outside every
// entry, while the host's go and step entries drive the core on another thread: each read and
// each run meet in the probe driver one at a time, and every read that is answered is right.
TEST_F(JLinkThroughTheFacade, ATraceWorkersCodeReadsAndTheHostsRunsTakeTurnsInTheDriver)
{
    StartBoard();
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"});
    info->SetDriverType(TdDriverType::JLink);
    ParseDriverOptions({});
    ASSERT_EQ(JtagConnect(), 0) << ShownMessages::Instance().All();

    TdMtbFacadeTarget code;
    const uint32_t loopBody = Symbol("LoopBody") & ~1u;
    std::vector<uint8_t> expected(256);
    ASSERT_TRUE(code.ReadMemory(loopBody, 256, expected.data()));

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::thread worker(
        [&]
        {
            std::vector<uint8_t> bytes(256);
            while (!done.load())
            {
                if (code.ReadMemory(loopBody, 256, bytes.data()))
                {
                    wrong += bytes != expected;
                    ++answered;
                }
                std::this_thread::yield();
            }
        });
    while (answered.load() == 0)
        std::this_thread::yield();

    // Each run as its entry makes it: under the access lock of a run (which a busy answer only
    // delays, as the host asks again).
    auto asAnEntry = [](auto&& run)
    {
        TdAccessLock lock;
        while (lock.Acquire(TdLockClass::RunConflicts, TdLockClass::StdClaims) != 0)
            std::this_thread::yield();
        run();
    };
    constexpr int kSteps = 20;
    for (int step = 0; step < kSteps; ++step)
        asAnEntry(
            []
            {
                ASSERT_EQ(JtagStep(), 0);
                EXPECT_EQ(JtagWaitForStop(nullptr, false), 0);
            });
    const uint32_t accumulate = Symbol("Accumulate") & ~1u;
    const uint32_t handle = JtagSetCodeBreak(100, accumulate, true);
    ASSERT_NE(handle, 0u);
    asAnEntry(
        []
        {
            ASSERT_EQ(JtagGo(), 0);
            EXPECT_EQ(JtagWaitForStop(nullptr, false), 0);
        });
    done = true;
    worker.join();
    JtagFlushRegisters(true);
    EXPECT_EQ(JtagReadRegister(kPcAddress), accumulate);
    EXPECT_EQ(JtagClearCodeBreak(100, accumulate, handle), 0);
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

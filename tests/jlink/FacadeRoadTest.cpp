// The J-Link driver bound as the current probe driver and reached the way the driver core
// reaches it, through the facade: connect with the core check, a breakpoint at main, a run that
// the facade waits for, registers and memory in the target's byte order, a step, the end of the
// session.
#include "JLinkFixture.h"

#include "FakeTraceEngines.h"
#include "driver/TdJtagFacade.h"

#include <gtest/gtest.h>

namespace
{

constexpr uint32_t kPcAddress = 492; // the register zone's PC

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

} // namespace

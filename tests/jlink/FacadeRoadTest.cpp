// The J-Link driver bound as the current probe driver and reached the way the driver core
// reaches it, through the facade: connect with the core check, a breakpoint at main, a run that
// the facade waits for, registers and memory in the target's byte order, a step, the end of the
// session.
#include "JLinkFixture.h"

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

} // namespace

// The search for a clock divider at which the probe reads what the target's TPIU sends.
#include "trace/swo/SwoClockDivider.h"

#include <gtest/gtest.h>

namespace
{

TEST(SwoClockDivider, AnExactDividerGivesPrescalerAndSpeed)
{
    uint32_t prescaler = 0;
    uint32_t speed = 0;
    ASSERT_EQ(SwoFindClockDivider(prescaler, speed, 2000000, 72000000, 2000000, 100, 1), 0);
    EXPECT_EQ(prescaler, 36u);
    EXPECT_EQ(speed, 2000000u);
    uint32_t clock = 0;
    ASSERT_EQ(SwoComputeClock(clock, 2000000, 72000000, 2000000, 100, 1), 0);
    EXPECT_EQ(clock, 2000000u);
}

TEST(SwoClockDivider, SearchWalksOutwardsAndPrefersTheLowerDivider)
{
    // Base 6 MHz, wanted 2 MHz: ideal divider 3 is below the probe's smallest (12), so the
    // search starts there: 500 kHz, prescaler 144 at 72 MHz.
    uint32_t prescaler = 0;
    uint32_t speed = 0;
    ASSERT_EQ(SwoFindClockDivider(prescaler, speed, 2000000, 72000000, 6000000, 20000, 12), 0);
    EXPECT_EQ(prescaler, 144u);
    EXPECT_EQ(speed, 500000u);
}

TEST(SwoClockDivider, ATargetSlowerThanTheProbeGetsPrescalerOneNeverZero)
{
    double error = 0;
    EXPECT_EQ(SwoPrescalerError(error, 1, 1000000, 2000000), 1u);
    EXPECT_DOUBLE_EQ(error, 0.5);
}

TEST(SwoClockDivider, NoDividerWithinThreePercentFailsAndLeavesTheSpeed)
{
    uint32_t prescaler = 0;
    uint32_t speed = 777;
    EXPECT_EQ(SwoFindClockDivider(prescaler, speed, 2900000, 1000000, 2900000, 1, 1), -1);
    EXPECT_EQ(prescaler, 1u);
    EXPECT_EQ(speed, 777u);
    uint32_t clock = 555;
    EXPECT_EQ(SwoComputeClock(clock, 2900000, 1000000, 2900000, 1, 1), -1);
    EXPECT_EQ(clock, 555u);
}

// No wanted speed and a smallest divider of 0 once divided by zero.
TEST(SwoClockDivider, ZeroSpeedOrZeroDividersAreRefusedOrBoundedWithoutDividingByZero)
{
    uint32_t prescaler = 9;
    uint32_t speed = 9;
    EXPECT_EQ(SwoFindClockDivider(prescaler, speed, 0, 72000000, 2000000, 100, 1), -1);
    EXPECT_EQ(SwoFindClockDivider(prescaler, speed, 2000000, 72000000, 2000000, 0, 0), -1);
    EXPECT_EQ(prescaler, 9u);
    EXPECT_EQ(speed, 9u);
    // A smallest divider of 0 counts as 1: the walk down stops there.
    ASSERT_EQ(SwoFindClockDivider(prescaler, speed, 4000000, 72000000, 2000000, 100, 0), 0);
    EXPECT_EQ(prescaler, 36u);
    EXPECT_EQ(speed, 2000000u);
    ASSERT_EQ(SwoFindClockDivider(prescaler, speed, 1000, 1000000, 2900000, 5, 0), -1);
}

} // namespace

// A probe driver's registration nests: another may replace it for a while, and when that one goes
// the first is in force again.
#include "RecordingProbeDriver.h"

#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"

#include <gtest/gtest.h>

namespace
{

TdEmulDriver* BindRegistered(int& type)
{
    JtagBindDriver(type);
    return CurrentDriver();
}

} // namespace

TEST(ProbeDriverRegistration, TheRegistrationThatGoesPutsBackTheOneItReplaced)
{
    int type = 0;
    ASSERT_EQ(BindRegistered(type), &RecordingProbeDriver::Instance());
    ASSERT_EQ(type, TdDriverType::StLink);
    {
        RecordingProbeDriver other;
        const TdProbeDriverRegistration replacing(other, TdDriverType::JLink);
        EXPECT_EQ(BindRegistered(type), &other);
        EXPECT_EQ(type, TdDriverType::JLink);
    }
    EXPECT_EQ(BindRegistered(type), &RecordingProbeDriver::Instance());
    EXPECT_EQ(type, TdDriverType::StLink);
}

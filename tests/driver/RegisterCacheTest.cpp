// The register cache: groups fetched on demand, host writes kept dirty, invalidation.
#include "DriverTestSupport.h"
#include "RecordingProbeDriver.h"

#include "kernelapi/DkNotifications.h"

#include <gtest/gtest.h>

namespace
{

// Uses the registered singleton. SetUp rebuilds the layout, invalidates, and clears fetchedGroups
// so each test counts only its own fetches.
class RegisterCache : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        driver.BuildRegisterLayout();
        driver.Invalidate();
        driver.fetchedGroups.clear();
    }
    RecordingProbeDriver& driver = RecordingProbeDriver::Instance();
};

// Addresses 0x1 and 0x6 are offsets 1 and 6, both in group 0, so one fetch serves both. 0xA1 and
// 0xA6 are FetchGroup's 0xA0 + offset defaults, and PC at 0x3C is offset 8, giving 0xA8.
TEST_F(RegisterCache, GroupIsFetchedOnceUntilInvalidated)
{
    uint8_t value = 0;
    EXPECT_TRUE(driver.ReadByte(0x1, value));
    EXPECT_EQ(value, 0xA1);
    EXPECT_TRUE(driver.ReadByte(0x6, value));
    EXPECT_EQ(value, 0xA6);
    EXPECT_EQ(driver.fetchedGroups, std::vector<uint32_t>{0});
    EXPECT_EQ(driver.GetByte(0x3C), 0xA8);
    EXPECT_EQ(driver.fetchedGroups, (std::vector<uint32_t>{0, 1}));
    driver.Invalidate();
    driver.GetByte(0x0);
    EXPECT_EQ(driver.fetchedGroups, (std::vector<uint32_t>{0, 1, 0}));
}

// 0x20 lies in no register, so the read fails with value zeroed, and the write triggers no fetch.
TEST_F(RegisterCache, UncoveredAddressesReadZeroAndDropWrites)
{
    uint8_t value = 0x77;
    EXPECT_FALSE(driver.ReadByte(0x20, value));
    EXPECT_EQ(value, 0);
    driver.WriteByte(0x20, 0x55);
    EXPECT_TRUE(driver.fetchedGroups.empty());
}

// Writing offset 5 first fetches group 0, leaving neighbour offset 4 Valid. The explicit refetch
// must not overwrite dirty byte 5.
TEST_F(RegisterCache, WrittenByteStaysDirtyAcrossALaterFetch)
{
    driver.WriteByte(0x5, 0x42);
    EXPECT_EQ(driver.fetchedGroups, std::vector<uint32_t>{0})
        << "a never-fetched byte fetches its group first";
    EXPECT_EQ(driver.StateAt(5), TdHwTargetRegisterCache::Dirty);
    EXPECT_EQ(driver.StateAt(4), TdHwTargetRegisterCache::Valid);
    driver.FetchGroup(0);
    EXPECT_EQ(driver.GetByte(0x5), 0x42);
    uint8_t bytes[4] = {};
    EXPECT_TRUE(driver.LoadForWrite(4, bytes, 4));
    EXPECT_EQ(bytes[1], 0x42);
    EXPECT_FALSE(driver.LoadForWrite(0, bytes, 4));
}

TEST_F(RegisterCache, MemoryChangedNotificationInvalidatesTheCache)
{
    driver.GetByte(0x0);
    // Kernel code 17 reaches subscribers as code 15.
    DispatchKernelNotification(17);
    // Refetches because the notification invalidated the cache.
    driver.GetByte(0x0);
    EXPECT_EQ(driver.fetchedGroups, (std::vector<uint32_t>{0, 0}));
}

// An 8-byte register starting 4 bytes before the cache's end would overrun it, so it is rejected
// and its address reads as uncovered.
TEST_F(RegisterCache, RegisterOutsideTheCacheArrayIsRefused)
{
    EXPECT_FALSE(driver.AddRegister(0x100, 8, TdEmulDriver::kRegisterCacheBytes - 4, 3));
    uint8_t value = 0;
    EXPECT_FALSE(driver.ReadByte(0x100, value));
}

} // namespace

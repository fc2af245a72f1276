// The memory filter keeps protected bytes out of every access.
#include "DriverTestSupport.h"
#include "RecordingProbeDriver.h"

#include "devicedesc/DbuDdf.h"
#include "driver/DbuMemoryFilter.h"
#include "driver/TdEmulDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

using Call = RecordingProbeDriver::Call;

// The location is zero-initialised first, so only zone and address carry values.
DkLocation Loc(uint32_t zone, uint64_t address)
{
    DkLocation location{};
    location.zone = zone;
    location.address = address;
    return location;
}

// The raw probe path, so that the log shows exactly the accesses the filter let through.
class MemoryFilter : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        int type = 0;
        JtagBindDriver(type);
        driver.Clear();
        // Each byte from 0x100 to 0x13F holds the low byte of its own address, e.g. 0x105 holds
        // 0x05, so a read shows where each byte came from.
        for (uint64_t a = 0x100; a < 0x140; ++a)
            driver.memory[a] = static_cast<uint8_t>(a);
    }
    RecordingProbeDriver& driver = RecordingProbeDriver::Instance();
    EmuDrvRealTargetMemory raw;
    // raw is declared before filter, so it exists when the filter is built on it, and every access
    // the filter lets through reaches driver.log.
    DbuMemoryFilter filter{raw};
};

TEST_F(MemoryFilter, RangeWithoutFilteredBytesIsOneAccess)
{
    // The protected 0x130..0x133 lies outside the 8 bytes read from 0x100, so the read is a single
    // access.
    filter.AddRange(0, 0x130, 4);
    const DkLocation at = Loc(0, 0x100);
    uint8_t buffer[8] = {};
    uint8_t status[8] = {};
    EXPECT_EQ(filter.Read(&at, 8, buffer, status), 0);
    EXPECT_EQ(driver.log, (std::vector<Call>{{"bytes", 0, 0x100, 8}}));
    EXPECT_EQ(filter.Read(&at, 8, buffer, nullptr), 0)
        << "no status buffer is needed when nothing is filtered";
}

TEST_F(MemoryFilter, FilteredBytesAreSkippedAndMarked)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint64_t, uint64_t>> protectedRanges;
        uint64_t address;
        uint32_t count;
        std::vector<Call> accesses;
        std::vector<uint8_t> status;
    };
    // Status 4 marks a filtered byte and 0 one that was read; e.g. with 0x101 protected, reading 4
    // bytes from 0x100 becomes 1 byte at 0x100 and 2 from 0x102, while a range from 0x0FF of 8
    // covers all 4 bytes and leaves no access at all.
    const Case cases[] = {
        {"second byte of four",
         {{0x101, 1}},
         0x100,
         4,
         {{"bytes", 0, 0x100, 1}, {"bytes", 0, 0x102, 2}},
         {0, 4, 0, 0}},
        {"every byte", {{0x0FF, 8}}, 0x100, 4, {}, {4, 4, 4, 4}},
        {"first and last", {{0x100, 1}, {0x105, 1}}, 0x100, 6, {{"bytes", 0, 0x101, 4}}, {4, 0, 0, 0, 0, 4}},
        {"two neighbours",
         {{0x102, 2}},
         0x100,
         6,
         {{"bytes", 0, 0x100, 2}, {"bytes", 0, 0x104, 2}},
         {0, 0, 4, 4, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DbuMemoryFilter fresh(raw);
        for (const auto& [first, count] : c.protectedRanges)
            fresh.AddRange(0, first, count);
        driver.log.clear();
        const DkLocation at = Loc(0, c.address);
        // Buffer bytes start at 0xEE and status bytes at 0x55, so a filtered byte left untouched
        // and any status the filter fails to set both show.
        std::vector<uint8_t> buffer(c.count, 0xEE);
        std::vector<uint8_t> status(c.count, 0x55);
        EXPECT_EQ(fresh.Read(&at, c.count, buffer.data(), status.data()), 0);
        EXPECT_EQ(driver.log, c.accesses);
        EXPECT_EQ(status, c.status);
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(buffer[i], c.status[i] == 4 ? 0xEE : static_cast<uint8_t>(c.address + i)) << i;

        driver.log.clear();
        std::vector<uint8_t> data(c.count, 0x77);
        std::vector<uint8_t> writeStatus(c.count, 0);
        EXPECT_EQ(fresh.Write(&at, c.count, data.data(), writeStatus.data()), 0);
        // A write must leave filtered bytes at their old value and put 0x77 everywhere else.
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(driver.At(c.address + i), c.status[i] == 4 ? static_cast<uint8_t>(c.address + i) : 0x77)
                << "write byte " << i;
        // Memory is restored so the next case starts from the same contents.
        for (uint32_t i = 0; i < c.count; ++i)
            driver.memory[c.address + i] = static_cast<uint8_t>(c.address + i);
    }
}

// With a filtered byte in range there is nowhere to mark it without a status buffer, so both
// directions return -1 before any target access.
TEST_F(MemoryFilter, FilteredRangeWithoutStatusBufferFailsBeforeAnyAccess)
{
    filter.AddRange(0, 0x102, 1);
    const DkLocation at = Loc(0, 0x100);
    uint8_t buffer[4] = {};
    EXPECT_EQ(filter.Read(&at, 4, buffer, nullptr), -1);
    EXPECT_EQ(filter.Write(&at, 4, buffer, nullptr), -1);
    EXPECT_TRUE(driver.log.empty());
}

// The first part, 0x100..0x101, fails, so the read returns -1 without trying the part after 0x102,
// and the log holds one access.
TEST_F(MemoryFilter, FailureOfAPartStopsTheWalk)
{
    filter.AddRange(0, 0x102, 1);
    driver.failing = {0x100};
    const DkLocation at = Loc(0, 0x100);
    uint8_t buffer[6] = {};
    uint8_t status[6] = {};
    EXPECT_EQ(filter.Read(&at, 6, buffer, status), -1);
    EXPECT_EQ(driver.log.size(), 1u);
}

// Ranges in zone 7 do not show in zone 0; a zone id as large as 4000000000 is accepted, and zone
// 60, which has no ranges, marks nothing and returns 0.
TEST_F(MemoryFilter, ZonesAreKeptApartAndAnyZoneIdIsSafe)
{
    filter.AddRange(7, 0x100, 4);
    filter.AddRange(4000000000u, 0x100, 4);
    EXPECT_TRUE(filter.IsFiltered(7, 0x103));
    EXPECT_FALSE(filter.IsFiltered(0, 0x103));
    EXPECT_TRUE(filter.IsFiltered(4000000000u, 0x100));
    uint8_t status[4] = {};
    const DkLocation far = Loc(60, 0x100);
    EXPECT_EQ(filter.MarkFiltered(&far, 4, status), 0u);
}

// Four bytes from 0xFFFFFFFFFFFFFFFE would wrap round to 0 and 1; the range stops at the top of
// the address space instead.
TEST_F(MemoryFilter, RangesAtTheTopOfTheAddressSpaceDoNotWrap)
{
    filter.AddRange(0, 0xFFFFFFFFFFFFFFFEull, 4);
    EXPECT_TRUE(filter.IsFiltered(0, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_FALSE(filter.IsFiltered(0, 0x0));
    EXPECT_FALSE(filter.IsFiltered(0, 0x1));
}

TEST_F(MemoryFilter, DeviceDescriptionRangesFillTheSetsAndUnknownZonesWarn)
{
    // The process id keeps test runs that happen at the same time from sharing the directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zel_filter_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "dev.ddf";
    // Zone Memory gets 4 protected bytes at 0x100 and zone Flash 2 bytes at 0x8000; the resolver
    // below knows only Memory, so the Flash range is dropped with a warning naming the zone and
    // the file.
    std::ofstream(file) << "[Memory]\n"
                           "Protect = Memory 0x100 4\n"
                           "Protect1 = Flash 0x8000 2\n";
    ASSERT_EQ(DbuDdfLoad(file.string(), true), 0);
    // Cleared after the load, so only the filter's own warnings are checked.
    ShownMessages::Instance().Clear();
    filter.BuildFromDeviceDescription(
        [](const std::string& name, DkZoneId& zone)
        {
            if (name != "Memory")
                return false;
            zone = 0;
            return true;
        });
    EXPECT_TRUE(filter.IsFiltered(0, 0x100));
    EXPECT_TRUE(filter.IsFiltered(0, 0x103));
    EXPECT_FALSE(filter.IsFiltered(0, 0x104));
    EXPECT_FALSE(filter.IsFiltered(0, 0x8000));
    const std::string shown = ShownMessages::Instance().All();
    EXPECT_NE(shown.find("zone Flash"), std::string::npos) << shown;
    EXPECT_NE(shown.find("dev.ddf"), std::string::npos) << shown;
    std::filesystem::remove_all(dir);
}

} // namespace

namespace
{

TEST_F(MemoryFilter, StaleFilteredMarksInTheCallersStatusDoNotHideBytes)
{
    // Status bytes of 4 left from an earlier call must not count as filtered: every status is
    // rewritten, so only 0x103 ends marked and the read takes 0x100..0x102 in one access.
    filter.AddRange(0, 0x103, 1);
    const DkLocation at = Loc(0, 0x100);
    uint8_t buffer[4] = {};
    uint8_t status[4] = {4, 4, 4, 4};
    EXPECT_EQ(filter.Read(&at, 4, buffer, status), 0);
    EXPECT_EQ(driver.log, (std::vector<Call>{{"bytes", 0, 0x100, 3}}));
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 0, 0, 4}));
}

} // namespace

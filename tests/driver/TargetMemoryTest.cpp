// Memory by width: how a request reaches the probe's width operations, checked on the
// recording probe driver's log.
#include "DriverTestSupport.h"
#include "RecordingProbeDriver.h"

#include "driver/TdAccessLock.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdSplitByUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <thread>

// How a part reads in a failure message.
void PrintTo(const TdUnitPart& part, std::ostream* out)
{
    *out << "{0x" << std::hex << part.address << std::dec << ", offset " << part.offset << ", " << part.length
         << (part.whole ? " whole" : " partial") << "}";
}

namespace
{

using Call = RecordingProbeDriver::Call;

// Builds a zeroed location with only zone and address set; by the cases below, zones 5, 6, 7 and 8
// use 8-, 16-, 32- and 64-bit units and zone 0 picks widths by alignment.
DkLocation ZoneLocation(uint32_t zone, uint64_t address)
{
    DkLocation location{};
    location.zone = zone;
    location.address = address;
    return location;
}

class TargetMemory : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        driver.Clear();
        // Each byte from 0x0FF0 to 0x101F holds the low byte of its address, so a byte read from
        // address a must equal a's low byte, which is what the read checks compare against.
        for (uint64_t a = 0x0FF0; a < 0x1020; ++a)
            driver.memory[a] = static_cast<uint8_t>(a);
    }
    // One shared recording driver serves every case, so SetUp clears it before each.
    RecordingProbeDriver& driver = RecordingProbeDriver::Instance();
};

TEST_F(TargetMemory, ReadsSplitByZoneWidthAndAlignment)
{
    struct Case
    {
        const char* what;
        uint32_t zone;
        uint64_t address;
        uint32_t count;
        std::vector<Call> calls;
    };
    // Traced: 6 bytes at 0x1001 in the 32-bit zone span 0x1001 to 0x1006, touching the units at
    // 0x1000 and 0x1004, each read whole; 7 bytes at 0x1002 by alignment take a 16-bit access to
    // reach 0x1004, one 32-bit word, then one byte at 0x1008.
    const Case cases[] = {
        {"odd 6 bytes in the 32-bit zone read whole words",
         7,
         0x1001,
         6,
         {{"r32", 7, 0x1000, 4}, {"r32", 7, 0x1004, 4}}},
        {"4 bytes at 0x1001 in the 32-bit zone: head unit and tail unit",
         7,
         0x1001,
         4,
         {{"r32", 7, 0x1000, 4}, {"r32", 7, 0x1004, 4}}},
        {"aligned body in one call", 7, 0x1000, 16, {{"r32", 7, 0x1000, 16}}},
        {"head, body and tail in the 16-bit zone",
         6,
         0x1001,
         6,
         {{"r16", 6, 0x1000, 2}, {"r16", 6, 0x1002, 4}, {"r16", 6, 0x1006, 2}}},
        {"64-bit zone reads whole double words",
         8,
         0x1004,
         8,
         {{"r64", 8, 0x1000, 8}, {"r64", 8, 0x1008, 8}}},
        {"8-bit zone in one call", 5, 0x1003, 5, {{"r8", 5, 0x1003, 5}}},
        {"7 bytes at 2 by alignment: 16, 32, 8",
         0,
         0x1002,
         7,
         {{"r16", 0, 0x1002, 2}, {"r32", 0, 0x1004, 4}, {"r8", 0, 0x1008, 1}}},
        {"by alignment, odd start and odd end",
         0,
         0x1001,
         10,
         {{"r8", 0, 0x1001, 1},
          {"r16", 0, 0x1002, 2},
          {"r32", 0, 0x1004, 4},
          {"r16", 0, 0x1008, 2},
          {"r8", 0, 0x100A, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        driver.log.clear();
        const DkLocation at = ZoneLocation(c.zone, c.address);
        // Filled with 0xEE so a byte no read delivered fails the byte check below.
        std::vector<uint8_t> buffer(c.count, 0xEE);
        EXPECT_EQ(driver.ReadMemory(&at, c.count, buffer.data(), nullptr), 0);
        // Each call compares as operation, zone, address and byte count.
        EXPECT_EQ(driver.log, c.calls);
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(buffer[i], static_cast<uint8_t>(c.address + i)) << "byte " << i;
    }
}

TEST_F(TargetMemory, WritesReadModifyWritePartialUnits)
{
    const DkLocation at = ZoneLocation(6, 0x1001);
    const uint8_t data[2] = {0x11, 0x22};
    EXPECT_EQ(driver.WriteMemory(&at, 2, data, nullptr), 0);
    // Two bytes at 0x1001 in the 16-bit zone cover half of each of two units; each unit is read,
    // merged and written back, so 0x1000 keeps 0x00 and 0x1003 keeps 0x03.
    const std::vector<Call> expected = {
        {"r16", 6, 0x1000, 2}, {"w16", 6, 0x1000, 2}, {"r16", 6, 0x1002, 2}, {"w16", 6, 0x1002, 2}};
    EXPECT_EQ(driver.log, expected);
    EXPECT_EQ(driver.At(0x1000), 0x00);
    EXPECT_EQ(driver.At(0x1001), 0x11);
    EXPECT_EQ(driver.At(0x1002), 0x22);
    EXPECT_EQ(driver.At(0x1003), 0x03);
}

TEST_F(TargetMemory, UnreadableHeadUnitIsNotWrittenButTheTailStillIs)
{
    // 0x1000 is made unreadable, so the head unit's read fails and it is not written; the tail
    // unit is still read and written, and the whole write answers -1.
    driver.failing = {0x1000};
    const DkLocation at = ZoneLocation(6, 0x1001);
    const uint8_t data[2] = {0x11, 0x22};
    EXPECT_EQ(driver.WriteMemory(&at, 2, data, nullptr), -1);
    const std::vector<Call> expected = {{"r16", 6, 0x1000, 2}, {"r16", 6, 0x1002, 2}, {"w16", 6, 0x1002, 2}};
    EXPECT_EQ(driver.log, expected);
    EXPECT_EQ(driver.At(0x1001), 0x01);
    EXPECT_EQ(driver.At(0x1002), 0x22);
}

TEST_F(TargetMemory, FailedWholeReadWithStatusRetriesUnitByUnit)
{
    // With 0x1005 failing, the single 12-byte read fails, and since a status buffer is given the
    // read is retried one 32-bit unit at a time.
    driver.failing = {0x1005};
    const DkLocation at = ZoneLocation(7, 0x1000);
    uint8_t buffer[12] = {};
    uint8_t status[12];
    std::memset(status, 0x55, sizeof status);
    EXPECT_EQ(driver.ReadMemory(&at, 12, buffer, status), 0);
    const std::vector<Call> expected = {
        {"r32", 7, 0x1000, 12}, {"r32", 7, 0x1000, 4}, {"r32", 7, 0x1004, 4}, {"r32", 7, 0x1008, 4}};
    EXPECT_EQ(driver.log, expected);
    // Status bytes are 1 for the four bytes of the failed unit and 0 for the rest; the read still
    // answers 0, and the unit after the failed one is filled, as buffer[8] shows.
    const uint8_t wanted[12] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(status, status + 12), std::vector<uint8_t>(wanted, wanted + 12));
    EXPECT_EQ(buffer[8], 0x08);
}

TEST_F(TargetMemory, ReadWithNoReadableUnitFails)
{
    const DkLocation at = ZoneLocation(7, 0x1000);
    uint8_t buffer[8];
    uint8_t status[8];
    // Both units fail, so no byte can be read: -1 with a status buffer and without one.
    driver.failing = {0x1000, 0x1004};
    EXPECT_EQ(driver.ReadMemory(&at, 8, buffer, status), -1);
    EXPECT_EQ(driver.ReadMemory(&at, 8, buffer, nullptr), -1);
}

TEST_F(TargetMemory, ZeroLengthRequests)
{
    const DkLocation at = ZoneLocation(7, 0x1000);
    uint8_t buffer[1];
    uint8_t status[1];
    // A zero-length read answers -1 with a status buffer and 0 without; a zero-length write
    // answers 0; none of them reaches the probe.
    EXPECT_EQ(driver.ReadMemory(&at, 0, buffer, status), -1);
    EXPECT_EQ(driver.ReadMemory(&at, 0, buffer, nullptr), 0);
    EXPECT_EQ(driver.WriteMemory(&at, 0, buffer, nullptr), 0);
    EXPECT_TRUE(driver.log.empty());
}

TEST_F(TargetMemory, BusyFromAnyPartStopsAtOnce)
{
    struct Case
    {
        const char* what;
        bool write;
    };
    for (const Case& c : {Case{"read", false}, Case{"write", true}})
    {
        SCOPED_TRACE(c.what);
        driver.log.clear();
        // Every probe call answers 10, and the first part's 10 is returned at once without running
        // the later parts.
        driver.forcedResult = 10;
        const DkLocation at = ZoneLocation(7, 0x1001);
        uint8_t buffer[10] = {};
        const int16_t result = c.write ? driver.WriteMemory(&at, 10, buffer, nullptr)
                                       : driver.ReadMemory(&at, 10, buffer, nullptr);
        EXPECT_EQ(result, 10);
        EXPECT_EQ(driver.log.size(), 1u) << "no later part runs";
    }
}

TEST_F(TargetMemory, AddressArithmeticCarriesIntoTheHighWord)
{
    // Memory on both sides of 0xFFFFFFFF so a read crossing it finds data.
    for (uint64_t a = 0xFFFFFFFEull; a < 0x100000004ull; ++a)
        driver.memory[a] = 0x40;
    const DkLocation at = ZoneLocation(0, 0xFFFFFFFFull);
    uint8_t buffer[3] = {};
    EXPECT_EQ(driver.ReadMemory(&at, 3, buffer, nullptr), 0);
    // One byte at 0xFFFFFFFF, then a 16-bit access at 0x100000000: the next address carries into
    // the upper 32 bits instead of wrapping to 0.
    const std::vector<Call> expected = {{"r8", 0, 0xFFFFFFFFull, 1}, {"r16", 0, 0x100000000ull, 2}};
    EXPECT_EQ(driver.log, expected);
    EXPECT_EQ(at.address, 0xFFFFFFFFull) << "the caller's location is never changed";
}

TEST_F(TargetMemory, FixedWidthAccessOverTheTopOfTheAddressSpaceReachesEveryByte)
{
    // The last 32-bit unit of the 64-bit address space; from top + 2, four bytes take two from it
    // and two from the unit at 0.
    const uint64_t top = 0xFFFFFFFFFFFFFFFCull;
    for (uint64_t a = 0; a < 4; ++a)
    {
        driver.memory[top + a] = static_cast<uint8_t>(0xC0 + a);
        driver.memory[a] = static_cast<uint8_t>(0xD0 + a);
    }
    const DkLocation at = ZoneLocation(7, top + 2);
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t status[4] = {1, 1, 1, 1};
    EXPECT_EQ(driver.ReadMemory(&at, 4, buffer, status), 0);
    const std::vector<Call> reads = {{"r32", 7, top, 4}, {"r32", 7, 0, 4}};
    EXPECT_EQ(driver.log, reads);
    // The read returns 0xC2 and 0xC3 from the top unit and 0xD0 and 0xD1 from address 0, and
    // resets to 0 every status byte set to 1 beforehand.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0xC2, 0xC3, 0xD0, 0xD1}));
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), std::vector<uint8_t>(4, 0));

    driver.log.clear();
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(driver.WriteMemory(&at, 4, data, nullptr), 0);
    const std::vector<Call> writes = {
        {"r32", 7, top, 4}, {"w32", 7, top, 4}, {"r32", 7, 0, 4}, {"w32", 7, 0, 4}};
    EXPECT_EQ(driver.log, writes);
    EXPECT_EQ(driver.At(top + 1), 0xC1);
    EXPECT_EQ(driver.At(top + 2), 0x11);
    EXPECT_EQ(driver.At(top + 3), 0x22);
    EXPECT_EQ(driver.At(0), 0x33);
    EXPECT_EQ(driver.At(1), 0x44);
    EXPECT_EQ(driver.At(2), 0xD2);
}

// ---- the splitter under all of it ----

TEST(SplitByUnit, CutsAtUnitMultiplesAndHandsOutThePartsInAddressOrder)
{
    // Fields: start address, byte count, unit width, piece size and the expected parts, each given
    // as address, offset into the caller's buffer, length and whether it is whole units.
    struct Case
    {
        const char* what;
        uint64_t address;
        uint32_t count;
        uint32_t width;
        uint32_t piece;
        std::vector<TdUnitPart> parts;
    };
    // Traced: 10 bytes at 0x1001 with 4-byte units give a 3-byte head up to 0x1004, one whole unit
    // at offset 3 and a 3-byte tail from 0x1008. A piece of 6 rounds down to 4, so whole units
    // come one at a time; with unit 1, pieces of 8 step from the start address and the last is 4
    // bytes long.
    const Case cases[] = {
        {"whole units in one piece", 0x1000, 16, 4, kTdWholeBody, {{0x1000, 0, 16, true}}},
        {"head, whole units, tail",
         0x1001,
         10,
         4,
         kTdWholeBody,
         {{0x1001, 0, 3, false}, {0x1004, 3, 4, true}, {0x1008, 7, 3, false}}},
        {"inside one unit", 0x1001, 2, 4, kTdWholeBody, {{0x1001, 0, 2, false}}},
        {"nothing to cut", 0x1001, 0, 4, kTdWholeBody, {}},
        {"whole units in pieces",
         0x1000,
         12,
         4,
         4,
         {{0x1000, 0, 4, true}, {0x1004, 4, 4, true}, {0x1008, 8, 4, true}}},
        {"a piece size rounded down to whole units",
         0x1000,
         12,
         4,
         6,
         {{0x1000, 0, 4, true}, {0x1004, 4, 4, true}, {0x1008, 8, 4, true}}},
        {"steps of a size from the start: unit 1",
         0x1003,
         20,
         1,
         8,
         {{0x1003, 0, 8, true}, {0x100B, 8, 8, true}, {0x1013, 16, 4, true}}},
        {"double words", 0x1004, 8, 8, kTdWholeBody, {{0x1004, 0, 4, false}, {0x1008, 4, 4, false}}},
        {"over the top of the address space",
         0xFFFFFFFFFFFFFFFEull,
         4,
         4,
         kTdWholeBody,
         {{0xFFFFFFFFFFFFFFFEull, 0, 2, false}, {0x0, 2, 2, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<TdUnitPart> parts;
        EXPECT_EQ(TdSplitByUnit(c.address, c.count, c.width, c.piece,
                                [&](const TdUnitPart& part) -> int16_t
                                {
                                    parts.push_back(part);
                                    return 0;
                                }),
                  0);
        // Each part reaches the callback once, in address order, and the walk answers 0 when every
        // callback did.
        EXPECT_EQ(parts, c.parts);
    }
}

TEST(SplitByUnit, ANonZeroAnswerEndsTheWalk)
{
    std::vector<uint64_t> visited;
    const int16_t result = TdSplitByUnit(0x1001, 10, 4, kTdWholeBody,
                                         [&](const TdUnitPart& part) -> int16_t
                                         {
                                             visited.push_back(part.address);
                                             // The head answers 0 and the walk goes on; the whole
                                             // body answers 10, which ends the walk and becomes
                                             // its result, so the tail at 0x1008 is never handed
                                             // out.
                                             return part.whole ? 10 : 0;
                                         });
    EXPECT_EQ(result, 10);
    EXPECT_EQ(visited, (std::vector<uint64_t>{0x1001, 0x1004}));
}

// The write hook refuses to change memory under a planted software breakpoint while a run
// holds the run class.
class PlantedAt : public TdPlantedBreakpoints
{
public:
    // Only 0x1002 counts as planted.
    bool IsPlanted(uint64_t address) override { return address == 0x1002; }
    // Records each address the write hook asks to force.
    void ForceTemporary(uint64_t address) override { forced.push_back(address); }
    std::vector<uint64_t> forced;
};

TEST_F(TargetMemory, WriteUnderPlantedBreakpointDuringRunIsBusyAndWritesNothing)
{
    PlantedAt planted;
    // Installed for this case only and removed at its end.
    SetPlantedBreakpoints(&planted);
    TdAccessLock run;
    // The run class is held on this thread while the write comes from another one, which answers
    // 10, logs no probe call and leaves 0x1002 unchanged.
    ASSERT_EQ(run.Acquire(0, TdLockClass::Run), 0);
    const DkLocation at = ZoneLocation(0, 0x1002);
    const uint8_t data[1] = {0x99};
    int16_t result = 0;
    std::thread other([&] { result = driver.WriteMemory(&at, 1, data, nullptr); });
    other.join();
    EXPECT_EQ(result, 10);
    EXPECT_TRUE(driver.log.empty());
    EXPECT_EQ(driver.At(0x1002), 0x02);

    run.ReleaseAll();
    // With the run class released the write goes through, and the planted address is passed to
    // ForceTemporary.
    EXPECT_EQ(driver.WriteMemory(&at, 1, data, nullptr), 0);
    EXPECT_EQ(planted.forced, std::vector<uint64_t>{0x1002});
    EXPECT_EQ(driver.At(0x1002), 0x99);

    driver.halted = false;
    // With the core marked running the write answers 10 again, though the run class is no longer
    // held.
    EXPECT_EQ(driver.WriteMemory(&at, 1, data, nullptr), 10) << "a running core is not written";
    // Uninstalled so the local PlantedAt is not left installed once it is destroyed.
    SetPlantedBreakpoints(nullptr);
}

} // namespace

/*
 * Tests the driver's zone table, which copies the kernel's zone list, keeps the first zone as the
 * default and answers lookups by exact name or id. Some tests replace the kernel's count and info
 * entries to see how the table copies names and treats duplicates. One test checks how unit widths
 * in bits round to byte sizes.
 */
#include "TargetFixture.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkZone.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST_F(TargetKernel, ZoneTableHoldsTheKernelsZonesInItsOrderWithTheFirstAsDefault)
{
    // The vector is appended to, not replaced, so the seeded zone 77 stays first.
    std::vector<DkZone> zones{DkZone(77)};
    GetAllZones(zones);
    const std::vector<ImZone>& reported = ImZoneTable::All();
    ASSERT_EQ(zones.size(), reported.size() + 1);
    EXPECT_EQ(zones[0].GetId(), 77u);
    for (size_t index = 0; index < reported.size(); ++index)
    {
        const DkZone& zone = zones[index + 1];
        EXPECT_EQ(zone.GetId(), reported[index].id);
        EXPECT_EQ(zone.GetName(), reported[index].name);
        EXPECT_EQ(zone.GetStart(), reported[index].start);
        EXPECT_EQ(zone.GetEnd(), reported[index].end);
        EXPECT_EQ(zone.GetFlag2(), reported[index].pickable);
        EXPECT_EQ(zone.GetUnitBits(), reported[index].unitBits);
    }
    // A default-constructed zone and a location made from a bare address both take the first
    // reported zone.
    EXPECT_EQ(DkZone().GetId(), reported.front().id);
    EXPECT_EQ(MakeLocation(0x20).zone, reported.front().id);
}

TEST_F(TargetKernel, ReloadingTheZoneTableListsEveryZoneOnce)
{
    LoadZoneTable();
    // Loading twice must not duplicate entries.
    LoadZoneTable();
    std::vector<DkZone> zones;
    GetAllZones(zones);
    EXPECT_EQ(zones.size(), ImZoneTable::All().size());
}

TEST_F(TargetKernel, ZonesAreFoundByExactNameAndIdOnly)
{
    const ImZone& registers = *ImZoneTable::Find(ImZoneRegisters);
    DkZone found(99);
    EXPECT_TRUE(FindZoneByName(registers.name, found));
    EXPECT_EQ(found.GetId(), registers.id);

    std::string otherCase = registers.name;
    // Flips the case of the first letter only, so a case-insensitive match would be caught.
    otherCase[0] = static_cast<char>(std::islower(otherCase[0]) ? std::toupper(otherCase[0])
                                                                : std::tolower(otherCase[0]));
    DkZone untouched(99);
    EXPECT_FALSE(FindZoneByName(otherCase, untouched));
    EXPECT_FALSE(FindZoneById(12345, untouched));
    // Failed lookups leave the zone as it was given.
    EXPECT_EQ(untouched.GetId(), 99u);

    const DkZone unknown(12345);
    // An id outside the table answers an empty name, zero widths and false.
    EXPECT_EQ(unknown.GetName(), "");
    EXPECT_EQ(unknown.GetUnitBits(), 0);
    EXPECT_EQ(unknown.GetUnitSize(), 0);
    EXPECT_FALSE(unknown.GetFlag1());
}

TEST(UnitSize, WidthsRoundUpToAPowerOfTwoAndWidthsOutsideTheTableHaveNone)
{
    // Widths round up to 1, 2, 4 or 8 bytes, so 9 bits give 2 and 17 give 4; 0 and anything above
    // 64 give 0.
    const std::pair<uint16_t, uint16_t> cases[] = {{1, 1},  {8, 1},  {9, 2}, {16, 2}, {17, 4},    {32, 4},
                                                   {33, 8}, {64, 8}, {0, 0}, {65, 0}, {0xFFFF, 0}};
    for (const auto& [bits, bytes] : cases)
        EXPECT_EQ(UnitSizeForBits(bits), bytes) << bits;
}

// A kernel whose zone list names zones from a buffer it reuses: the table must keep copies.
char zoneNames[3][16];

int32_t ThreeZones()
{
    return 3;
}

int32_t ZoneFromReusedBuffer(uint32_t index, DkZoneInfo* info)
{
    static const char* const names[] = {"Data", "Regs", "Data"};
    // Each call overwrites a row of a shared buffer that the test later fills with 'x', so names
    // kept only by pointer would read back as x's.
    std::strcpy(zoneNames[index], names[index]);
    *info = DkZoneInfo{};
    // The ids are 40, 41 and 42, with unit widths of 8, 16 and 24 bits.
    info->zone = 40 + index;
    info->name = zoneNames[index];
    info->unitBits = static_cast<uint16_t>(8 * (index + 1));
    return 0;
}

TEST_F(TargetKernel, ZoneNamesOutliveTheKernelsTextsAndLaterDuplicatesWin)
{
    ClearZoneTable();
    Override(DkKop_Zone_GetCount, &ThreeZones);
    Override(DkKop_Zone_GetInfo, &ZoneFromReusedBuffer);
    LoadZoneTable();
    std::memset(zoneNames, 'x', sizeof zoneNames);

    // The first zone, 40, becomes the default.
    EXPECT_EQ(DkZone().GetId(), 40u);
    EXPECT_EQ(DkZone(41).GetName(), "Regs");
    DkZone byName;
    ASSERT_TRUE(FindZoneByName("Data", byName));
    // Two zones are named Data. The later one, 42, has 24-bit units, which round to a 4-byte unit
    // size, and it is the one the name lookup finds.
    EXPECT_EQ(byName.GetId(), 42u);
    EXPECT_EQ(byName.GetUnitSize(), 4);
    std::vector<DkZone> zones;
    GetAllZones(zones);
    // Duplicate names are all still listed.
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[2].GetName(), "Data");
}

TEST_F(TargetKernel, ClearingTheTableKeepsTheDefaultZone)
{
    const uint32_t before = DkZone().GetId();
    ClearZoneTable();
    // Clearing empties the list, but the default id stays as it was.
    EXPECT_EQ(DkZone().GetId(), before);
    std::vector<DkZone> zones;
    GetAllZones(zones);
    EXPECT_TRUE(zones.empty());
}

TEST_F(TargetKernel, ZoneForAddressAsksTheKernelWithTheFlagAsOneByte)
{
    const DkZone zone = ZoneForAddress(true, 0x20000000);
    EXPECT_EQ(zone.GetId(), ImZoneTable::ForAddress(0x20000000));
    const KsCall call = sim.Recorder().CallsTo(DkKop_Zone_ForAddress).back();
    // The address arrives as zone:address text and the true flag as integer 1.
    EXPECT_EQ(call.args[0].text, "0:0x20000000");
    EXPECT_EQ(call.args[1].integer, 1);
}

} // namespace

/*
 * Checks the fixed tables the image model shares with the driver: each zone's id, name, unit size
 * and flags; how locations compare, validate, convert to another zone and print; and where every
 * Cortex-M and classic ARM register and status field lies in the register zone. The expected
 * offsets are the layout of the driver's register cache, so a moved entry in ImRegisterSet's
 * tables shows up here as a changed address. A final case pulls field values out of a register's
 * raw bytes.
 */
#include "image/ImRegisterSet.h"
#include "image/ImZoneTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(ImZoneTable, ZonesAreTheOnesTheDriverRoutesBy)
{
    // targetMemory and pickable are read from the record's flag1 and flag2.
    struct ZoneCase
    {
        DkZoneId id;
        const char* name;
        uint16_t unitBits;
        bool targetMemory;
        bool pickable;
    };
    // Ids 1, 2 and 4 are absent; Memory64 is target memory yet not pickable.
    const ZoneCase cases[] = {
        {0, "Memory", 8, true, true},        {3, "Register", 8, false, false},
        {5, "Memory8", 8, true, true},       {6, "Memory16", 16, true, true},
        {7, "Memory32", 32, true, true},     {8, "Memory64", 64, true, false},
        {9, "Semihosting", 8, false, false}, {10, "CP15", 32, false, false},
        {11, "CP14", 32, false, false},
    };
    // Equal counts mean no zone exists outside this list.
    ASSERT_EQ(ImZoneTable::All().size(), std::size(cases));
    // The first zone is the driver's default zone.
    EXPECT_EQ(ImZoneTable::All().front().id, ImZoneMemory);
    for (const ZoneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImZone* zone = ImZoneTable::Find(c.id);
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(ImZoneTable::FindByName(c.name), zone);
        DkZoneInfo record = ImZoneTable::ToRecord(*zone);
        EXPECT_EQ(record.zone, c.id);
        EXPECT_STREQ(record.name, c.name);
        EXPECT_EQ(record.unitBits, c.unitBits);
        EXPECT_EQ(record.flag1 != 0, c.targetMemory);
        EXPECT_EQ(record.flag2 != 0, c.pickable);
        EXPECT_LE(record.start, record.end);
    }
    // A missing id gives null, and name lookup is case-sensitive: "memory" does not find "Memory".
    EXPECT_EQ(ImZoneTable::Find(1), nullptr);
    EXPECT_EQ(ImZoneTable::FindByName("memory"), nullptr);
    EXPECT_EQ(ImZoneTable::ForAddress(0x20000000), ImZoneMemory);
}

TEST(ImZoneTable, LocationsCompareConvertAndPrint)
{
    // A location is zone, reserved word, address; low and high differ in the reserved word too,
    // which Less and Equal ignore.
    DkLocation low{ImZoneMemory, 0, 0x100};
    DkLocation high{ImZoneMemory, 7, 0x200};
    DkLocation reg{ImZoneRegisters, 0, 0x10};
    DkLocation unknown{77, 0, 0};
    // Zone orders before address, so Memory 0x200 comes before Register 0x10, and the unknown zone
    // 77 sorts after Register.
    EXPECT_TRUE(ImZoneTable::Less(low, high));
    EXPECT_FALSE(ImZoneTable::Less(high, low));
    EXPECT_FALSE(ImZoneTable::Less(low, low));
    EXPECT_TRUE(ImZoneTable::Less(high, reg)); // zone order first
    EXPECT_TRUE(ImZoneTable::Less(reg, unknown));
    EXPECT_TRUE(
        ImZoneTable::Equal(low, DkLocation{ImZoneMemory, 99, 0x100})); // the reserved word is not compared
    EXPECT_FALSE(ImZoneTable::Equal(low, DkLocation{ImZoneMemory8, 0, 0x100}));

    EXPECT_TRUE(ImZoneTable::IsValid(low));
    EXPECT_FALSE(ImZoneTable::IsValid(unknown));
    // Register offset 0x10000 and memory address 0x100000000, the first past 32 bits, are both out
    // of range.
    EXPECT_FALSE(ImZoneTable::IsValid(DkLocation{ImZoneRegisters, 0, 0x10000}));
    EXPECT_FALSE(ImZoneTable::IsValid(DkLocation{ImZoneMemory, 0, 0x100000000ull}));

    // Converting between memory zones keeps the address; converting to Register or to an unknown
    // zone yields nothing.
    auto converted = ImZoneTable::ToZone(low, ImZoneMemory32);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->zone, ImZoneMemory32);
    EXPECT_EQ(converted->address, 0x100u);
    EXPECT_FALSE(ImZoneTable::ToZone(low, ImZoneRegisters).has_value());
    EXPECT_FALSE(ImZoneTable::ToZone(low, 77).has_value());

    // Zone name, colon, then the address as eight uppercase hex digits: 492 prints as 0x000001EC.
    // An unknown zone is printed as "Zone" plus its decimal id.
    EXPECT_EQ(ImZoneTable::ToText(DkLocation{ImZoneMemory, 0, 0x8000}), "Memory:0x00008000");
    EXPECT_EQ(ImZoneTable::ToText(DkLocation{ImZoneRegisters, 0, 492}), "Register:0x000001EC");
    EXPECT_EQ(ImZoneTable::ToText(unknown), "Zone77:0x00000000");
}

struct RegisterCase
{
    const char* name;
    uint32_t address;
    uint16_t size;
};

TEST(ImRegisterSet, CortexMRegistersLieWhereTheDriversRegisterCacheHasThem)
{
    ImRegisterSet set(ImCoreProfile::CortexM, true);
    // R0 to R12 and LR sit at four times their number (LR at 14 × 4 = 56), but PC is at 492. SP,
    // r13, R15 and pc are aliases that resolve to the MSP and PC entries. S registers run from 512
    // in steps of 4, so S31 is at 636, and D1 follows at 648 with 8 bytes.
    const RegisterCase cases[] = {
        {"R0", 0, 4},    {"R4", 16, 4},    {"R12", 48, 4},     {"LR", 56, 4},  {"MSP", 72, 4},
        {"PSP", 76, 4},  {"xPSR", 108, 4}, {"CFBP", 116, 4},   {"PC", 492, 4}, {"S0", 512, 4},
        {"S31", 636, 4}, {"D1", 648, 8},   {"FPSCR", 1156, 4}, {"SP", 72, 4},  {"r13", 72, 4},
        {"R15", 492, 4}, {"pc", 492, 4},
    };
    for (const RegisterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImRegister* reg = set.Find(c.name);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->address, c.address);
        EXPECT_EQ(reg->sizeBytes, c.size);
    }
    EXPECT_EQ(set.Find("CPSR"), nullptr);
    EXPECT_EQ(set.Find("FPSID"), nullptr);
    // Built with false, the set has no floating-point registers.
    EXPECT_EQ(ImRegisterSet(ImCoreProfile::CortexM, false).Find("S0"), nullptr);
}

TEST(ImRegisterSet, ClassicRegistersIncludeEveryModesBank)
{
    ImRegisterSet set(ImCoreProfile::ClassicArm, true);
    // R0 to R7 sit at four times their number, while the user bank's R8 to R12, SP and LR run from
    // 120 to 144. The banked copies lie lower: the FIQ bank fills 92 to 116. The SPSRs follow CPSR
    // at 164 in steps of 4, and S2 is at 512 + 2 × 4.
    const RegisterCase cases[] = {
        {"R7", 28, 4},      {"R8", 120, 4},       {"R12", 136, 4},      {"SP", 140, 4},
        {"LR", 144, 4},     {"PC", 492, 4},       {"SP_svc", 60, 4},    {"LR_irq", 88, 4},
        {"R8_fiq", 92, 4},  {"R12_fiq", 108, 4},  {"SP_fiq", 112, 4},   {"LR_fiq", 116, 4},
        {"CPSR", 164, 4},   {"SPSR_fiq", 168, 4}, {"SPSR_und", 184, 4}, {"FPSID", 1152, 4},
        {"FPSCR", 1156, 4}, {"FPEXC", 1160, 4},   {"S2", 520, 4},
    };
    for (const RegisterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImRegister* reg = set.Find(c.name);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->address, c.address);
        EXPECT_EQ(reg->sizeBytes, c.size);
    }
    // Cortex-M names are not found in the classic profile, nor the classic ones in Cortex-M.
    EXPECT_EQ(set.Find("xPSR"), nullptr);
    EXPECT_EQ(set.Find("EPSR.T"), nullptr);
}

TEST(ImRegisterSet, ThumbStateBitIsFoundByNameInTheRegisterZone)
{
    struct FieldCase
    {
        ImCoreProfile profile;
        const char* name;
        uint32_t address;
        uint16_t firstBit;
        uint16_t bitCount;
    };
    // A field's mask is its bit count of ones shifted to its first bit: IPSR (9 bits at 0) gives
    // 0x1FF and CONTROL (8 bits at 24) gives 0xFF000000. CONTROL and PRIMASK share offset 116 with
    // CFBP.
    const FieldCase cases[] = {
        {ImCoreProfile::CortexM, "EPSR.T", 108, 24, 1},   {ImCoreProfile::CortexM, "IPSR", 108, 0, 9},
        {ImCoreProfile::CortexM, "CONTROL", 116, 24, 8},  {ImCoreProfile::CortexM, "PRIMASK", 116, 0, 8},
        {ImCoreProfile::ClassicArm, "CPSR.T", 164, 5, 1}, {ImCoreProfile::ClassicArm, "CPSR.M", 164, 0, 5},
    };
    for (const FieldCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImRegisterSet set(c.profile, false);
        const ImRegister* field = set.Find(c.name);
        ASSERT_NE(field, nullptr);
        DkRegisterInfoRecord record = set.ToRecord(*field);
        EXPECT_STREQ(record.name, c.name);
        EXPECT_EQ(record.firstLocation.zone, ImZoneRegisters);
        EXPECT_EQ(record.firstLocation.address, c.address);
        EXPECT_EQ(record.number0, c.bitCount);
        EXPECT_EQ(record.number1, c.firstBit);
        EXPECT_EQ(record.flag0, 1);
        // Field records have flag0 1, number0 the bit count, number1 the first bit, and the whole
        // register's name in thirdText.
        EXPECT_EQ(record.entries[0].value64, ((uint64_t{1} << c.bitCount) - 1) << c.firstBit);
        ASSERT_NE(record.thirdText, nullptr);
        // The register the field lives in is whole at the same place.
        const ImRegister* owner = set.FindAt(c.address);
        ASSERT_NE(owner, nullptr);
        EXPECT_STREQ(record.thirdText, owner->name.c_str());
    }
}

TEST(ImRegisterSet, RecordsOfWholeRegistersAndTheirLookupByLocation)
{
    ImRegisterSet set(ImCoreProfile::CortexM, true);
    const ImRegister* pc = set.Find("PC");
    ASSERT_NE(pc, nullptr);
    // A whole register's record spans its bytes, 492 to 495 for PC. It has number0 32 bits, flag0
    // 0, no owner name, and number2 its index.
    DkRegisterInfoRecord record = set.ToRecord(*pc);
    EXPECT_STREQ(record.name, "PC");
    EXPECT_STREQ(record.secondText, "CPU");
    EXPECT_EQ(record.firstLocation.address, 492u);
    EXPECT_EQ(record.secondLocation.address, 495u);
    EXPECT_EQ(record.number0, 32);
    EXPECT_EQ(record.flag0, 0);
    EXPECT_EQ(record.thirdText, nullptr);
    EXPECT_EQ(record.number2, pc->index);
    EXPECT_EQ(&set.At(pc->index), pc);

    EXPECT_EQ(set.FindAt(494), pc);           // any byte of the register
    EXPECT_EQ(set.FindAt(111)->name, "xPSR"); // never a field
    // 52 falls after R12 (48 to 51) and before LR at 56, since SP is kept at 72 instead.
    EXPECT_EQ(set.FindAt(52), nullptr);       // a hole in the layout
    EXPECT_EQ(set.ToRecord(*set.Find("S3")).flag1, 1);

    // Every name is unique and every index its own position.
    for (size_t i = 0; i < set.Count(); ++i)
    {
        EXPECT_EQ(set.At(i).index, i);
        EXPECT_EQ(set.Find(set.At(i).name), &set.At(i)) << set.At(i).name;
    }
}

TEST(ImRegisterSet, FieldsAreExtractedFromTheRegistersBytes)
{
    ImRegisterSet set(ImCoreProfile::CortexM, false);
    // Little-endian bytes make 0x61000123: bits 30, 29 and 24 set (Z, C, T), N clear, and the low
    // nine bits 0x123 for IPSR.
    const uint8_t xpsr[4] = {0x23, 0x01, 0x00, 0x61}; // Z, C, T set; exception 0x123
    EXPECT_EQ(ImRegisterSet::Extract(*set.Find("xPSR"), xpsr), 0x61000123u);
    EXPECT_EQ(ImRegisterSet::Extract(*set.Find("EPSR.T"), xpsr), 1u);
    EXPECT_EQ(ImRegisterSet::Extract(*set.Find("APSR.N"), xpsr), 0u);
    EXPECT_EQ(ImRegisterSet::Extract(*set.Find("APSR.Z"), xpsr), 1u);
    EXPECT_EQ(ImRegisterSet::Extract(*set.Find("IPSR"), xpsr), 0x123u);
}

} // namespace

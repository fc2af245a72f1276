/*
 * SimIdentityTest checks the identification registers a debugger reads to recognise the board:
 * CPUID, the SCS peripheral ID and the DBGMCU IDCODE for each core type, and a ROM table whose
 * entries lead to debug components with the expected component IDs.
 */
#include "BoardFixture.h"

using namespace debugreg;

namespace
{
class SimIdentityTest : public BoardFixture
{
protected:
    // Each CIDR register at 0xFF0 to 0xFFC contributes only its low byte, placed in ascending byte
    // order.
    uint32_t ComponentId(uint32_t base)
    {
        uint32_t cid = 0;
        for (unsigned i = 0; i < 4; ++i)
            cid |= (Read32(base + 0xFF0 + 4 * i) & 0xFF) << (8 * i);
        return cid;
    }
};

TEST_F(SimIdentityTest, EachCoreTypeShowsItsOwnIdentity)
{
    struct Case
    {
        SimCoreType core;
        uint32_t cpuId;
        uint32_t scsPid0;
    };
    const Case cases[] = {{SimCoreType::CortexM3, 0x412FC231, 0x00},
                          {SimCoreType::CortexM4, 0x410FC241, 0x0C},
                          {SimCoreType::CortexM0Plus, 0x410CC601, 0x08}};
    for (const auto& c : cases)
    {
        SimBoardConfig config;
        config.core = c.core;
        config.dbgmcuIdcode = 0x20036410;
        // The M0+ core runs its own firmware build.
        Start(config, c.core == SimCoreType::CortexM0Plus ? ZEL_FIRMWARE_M0PLUS_ELF : ZEL_FIRMWARE_ELF);
        EXPECT_EQ(Read32(kCpuid), c.cpuId);
        // 0xE000EFE0 is the SCS PIDR0, whose value differs by core type.
        EXPECT_EQ(Read32(0xE000EFE0), c.scsPid0);
        EXPECT_EQ(Read32(0xE0042000), 0x20036410u);
    }
}

TEST_F(SimIdentityTest, RomTableLeadsToTheDebugComponents)
{
    Start();
    constexpr uint32_t kRom = 0xE00FF000;
    EXPECT_EQ(ComponentId(kRom), 0xB105100Du) << "a ROM table";
    struct Entry
    {
        unsigned index;
        uint32_t component;
    };
    const Entry entries[] = {
        {0, 0xE000E000}, {1, 0xE0001000}, {2, 0xE0002000}, {3, 0xE0001000 - 0x1000}, {4, 0xE0040000}};
    for (const auto& entry : entries)
    {
        uint32_t value = Read32(kRom + 4 * entry.index);
        ASSERT_EQ(value & 1u, 1u) << "entry " << entry.index << " present";
        // Entry offsets are added modulo 2^32. For example, 0xE000E000 comes from 0xE00FF000 plus
        // 0xFFF0F000.
        uint32_t address = kRom + (value & ~0xFFFu);
        EXPECT_EQ(address, entry.component);
        EXPECT_EQ(ComponentId(address), 0xB105E00Du) << std::hex << address;
    }
    EXPECT_EQ(Read32(kRom + 20) & 1u, 0u) << "no ETM";
    EXPECT_EQ(Read32(kRom + 24), 0u) << "end of table";
}
} // namespace

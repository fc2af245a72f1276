/*
 * Checks the simulated board's memory through the debug port and the board itself: reading
 * initialised firmware data at byte, halfword and word widths, faults on unaligned or unmapped
 * accesses, block transfers at any alignment or at one fixed width, and loading flash from ELF and
 * raw binary images. Each test starts its own board through the fixture, mostly halted at reset.
 */
#include "BoardFixture.h"

#include <fstream>

using namespace debugreg;

namespace
{
class SimMemoryTest : public BoardFixture
{
};

TEST_F(SimMemoryTest, InitialisedDataReadsBackAtEveryWidth)
{
    StartHaltedAtReset();
    // The firmware runs past its startup first, so its initialised globals hold their values when
    // they are read.
    RunFor(5000);
    uint8_t byteValue = 0;
    uint16_t halfValue = 0;
    uint32_t wordValue = 0;
    EXPECT_EQ(m_port->Read8(Sym("g_byteValue"), byteValue), SimAccessResult::Ok);
    EXPECT_EQ(byteValue, 0x5A);
    EXPECT_EQ(m_port->Read16(Sym("g_halfValue"), halfValue), SimAccessResult::Ok);
    EXPECT_EQ(halfValue, 0x1234);
    EXPECT_EQ(m_port->Read32(Sym("g_wideValue") + 4, wordValue), SimAccessResult::Ok);
    EXPECT_EQ(wordValue, 0x11223344u);
    char name[9] = {};
    // The structure's name starts at an odd offset: the block read is byte-exact.
    EXPECT_EQ(m_port->ReadBlock(Sym("g_sample") + 7, reinterpret_cast<uint8_t*>(name), 8),
              SimAccessResult::Ok);
    EXPECT_STREQ(name, "sampler");
}

TEST_F(SimMemoryTest, UnalignedAndUnmappedAccessesFault)
{
    Start();
    struct Case
    {
        uint32_t address;
        unsigned width;
    };
    // Three misaligned accesses, one address where nothing is mapped, a word at 0x2000FFFE that is
    // misaligned and would run past 0x20010000, and a single byte at 0x20010000; each must fail
    // for reads and writes alike.
    const Case cases[] = {{0x20000001, 4}, {0x20000002, 4}, {0x20000001, 2},
                          {0x70000000, 4}, {0x2000FFFE, 4}, {0x20010000, 1}};
    for (const auto& c : cases)
    {
        uint32_t value = 0;
        EXPECT_FALSE(m_board->ReadMemory(c.address, c.width, value)) << std::hex << c.address;
        EXPECT_FALSE(m_board->WriteMemory(c.address, c.width, value)) << std::hex << c.address;
    }
}

TEST_F(SimMemoryTest, BlockWriteAtAnyAlignmentRoundTrips)
{
    StartHaltedAtReset();
    for (uint32_t offset = 0; offset < 4; ++offset)
    {
        // Thirteen bytes, an odd length, so at every offset the block starts and ends partway
        // through a word; the pattern differs per offset, so bytes left from an earlier pass
        // cannot pass for this one.
        std::vector<uint8_t> pattern(13);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<uint8_t>(offset * 16 + i);
        uint32_t at = 0x20008000 + offset;
        ASSERT_EQ(m_port->WriteBlock(at, pattern.data(), pattern.size()), SimAccessResult::Ok);
        std::vector<uint8_t> back(pattern.size());
        ASSERT_EQ(m_port->ReadBlock(at, back.data(), back.size()), SimAccessResult::Ok);
        EXPECT_EQ(back, pattern);
    }
}

TEST_F(SimMemoryTest, BlockOfOneWidthMakesEveryAccessThatWide)
{
    // Stimulus port 0 turns each write into a packet of the write's size.
    StartHaltedAtReset();
    Write32(kItmTcr, 1);
    Write32(kItmTer, 1);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    struct Case
    {
        unsigned width;
        std::vector<uint8_t> packets;
    };
    // Width 0 moves the four bytes as one word (header 0x03), width 2 as two halfword packets
    // (0x02), and width 1 as four byte packets (0x01).
    const Case cases[] = {
        {0, {0x03, 0x11, 0x22, 0x33, 0x44}},
        {2, {0x02, 0x11, 0x22, 0x02, 0x33, 0x44}},
        {1, {0x01, 0x11, 0x01, 0x22, 0x01, 0x33, 0x01, 0x44}},
    };
    for (const auto& c : cases)
    {
        size_t moved = 0;
        ASSERT_EQ(m_port->WriteBlock(kItmPort0, bytes, sizeof bytes, c.width, moved), SimAccessResult::Ok);
        EXPECT_EQ(moved, sizeof bytes);
        EXPECT_EQ(DrainSwo(), c.packets) << "width " << c.width;
    }
    // A block of one width ends where an access of that width no longer fits.
    std::vector<uint8_t> back(6);
    size_t moved = 0;
    // Six bytes at width 4: the first word moves, the two left over cannot fill a word, so the
    // read faults with 4 bytes moved.
    EXPECT_EQ(m_port->ReadBlock(0x20008000, back.data(), back.size(), 4, moved), SimAccessResult::Fault);
    EXPECT_EQ(moved, 4u);
    // At 0x20008002 not even the first word is aligned, so nothing moves.
    EXPECT_EQ(m_port->ReadBlock(0x20008002, back.data(), 4, 4, moved), SimAccessResult::Fault);
    EXPECT_EQ(moved, 0u);
}

TEST_F(SimMemoryTest, ElfAndBinaryImagesFillFlashAlike)
{
    SimBoard fromBinary;
    // A second board is filled from the raw binary at flash's start, and its first 0x200 bytes are
    // compared word by word with the ELF-loaded board's.
    fromBinary.Load(SimImage::FromBinary(ZEL_FIRMWARE_BIN, 0x08000000));
    Start();
    for (uint32_t address = 0x08000000; address < 0x08000200; address += 4)
    {
        uint32_t expected = 0;
        uint32_t actual = 0;
        ASSERT_TRUE(fromBinary.ReadMemory(address, 4, expected));
        ASSERT_TRUE(m_board->ReadMemory(address, 4, actual));
        ASSERT_EQ(actual, expected) << std::hex << address;
    }
    uint32_t aliased = 0;
    ASSERT_TRUE(m_board->ReadMemory(4, 4, aliased));
    EXPECT_EQ(aliased, Sym("ResetHandler") | 1u) << "flash answers at address 0";
}

TEST_F(SimMemoryTest, BadImagesAreRejected)
{
    EXPECT_THROW(SimImage::FromElf("/nonexistent/firmware.elf"), SimImageError);
    // A file that is not ELF is rejected like a missing one.
    EXPECT_THROW(SimImage::FromElf(ZEL_FIRMWARE_BIN), SimImageError);
    EXPECT_THROW(SimImage::FromBinary("/nonexistent/firmware.bin", 0), SimImageError);
    SimBoardConfig tiny;
    tiny.flashSize = 4096;
    SimBoard board(tiny);
    // An image placed near the end of a 4 KiB flash does not fit, and one at 0x60000000 lies
    // outside flash altogether.
    EXPECT_THROW(board.Load(SimImage::FromBinary(ZEL_FIRMWARE_BIN, 0x08000F00)), SimImageError);
    EXPECT_THROW(board.Load(SimImage::FromBinary(ZEL_FIRMWARE_BIN, 0x60000000)), SimImageError);
}
} // namespace

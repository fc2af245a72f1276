// The blocks one address comparator can watch.
#include "breakpoints/DbpBlockRange.h"

#include <gtest/gtest.h>

namespace
{

// Each case asks for the bits ignored by one aligned block of 2^bits bytes. With cover set, the
// block must hold the whole range: 0x1003 size 2 spans 0x1003..0x1004, which no 4-byte block
// holds, but 0x1000..0x1007 does, so the answer is 3. Without cover, the block must lie inside the
// range: for 0x1001 size 2 only single bytes do, so the answer is 0.
TEST(BlockRange, CoveringAndInsideBlocks)
{
    struct Case
    {
        uint32_t address;
        uint32_t size;
        bool cover;
        // The expected count of ignored low address bits.
        uint32_t bits;
    };
    const Case cases[] = {
        {0x1000, 4, true, 2},  {0x1000, 4, false, 2},    {0x1000, 8, false, 3},
        {0x1001, 2, false, 0}, {0x1003, 2, true, 3},     {0x1002, 2, true, 2},
        {0x1000, 6, false, 2}, {0x1000, 6, true, 3},     {0x10, 0xFFFFFFF0, true, 32},
        {0x0, 1, true, 0},     {0xFFFFFFFC, 4, true, 2}, {0x0, 0x10000, false, 16},
    };
    for (const Case& c : cases)
    {
        // Prints the address in hex so a failing case can be told from its neighbours.
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.address << " size " << c.size << " cover " << c.cover);
        EXPECT_EQ(CoveringBlockBits(c.address, c.size, c.cover), c.bits);
    }
}

TEST(BlockRange, TheMaskOfTheWholeAddressSpaceIsZero)
{
    // Fault mended: 32 ignored bits used to shift a 32-bit mask by 32.
    EXPECT_EQ(CoveringBlockMask(CoveringBlockBits(0x10, 0xFFFFFFF0, true)), 0u);
    // The mask keeps the address bits above the ignored ones: 0 ignored bits keep all 32, 4 clear
    // the low nibble, and 31 leave only the top bit.
    EXPECT_EQ(CoveringBlockMask(0), 0xFFFFFFFFu);
    EXPECT_EQ(CoveringBlockMask(4), 0xFFFFFFF0u);
    EXPECT_EQ(CoveringBlockMask(31), 0x80000000u);
}

} // namespace

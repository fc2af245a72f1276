// The context's memory cache and typed reads.
#include "FakeDisasmServices.h"

#include "disasm/TdARMDisassemblerUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class MemoryCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fills 16 KiB with a pattern that Expected recomputes, so any byte read can be checked
        // without a table; for example 0x17E gives 0x17E*7+1 = 0xA73, kept as 0x73 by the cast.
        for (uint32_t address = 0; address < 0x4000; ++address)
            services.Poke(address, {static_cast<uint8_t>(address * 7 + 1)});
    }
    // Must match the pattern written in SetUp; the cast keeps only the low 8 bits, so the pattern
    // repeats.
    static uint8_t Expected(uint32_t address) { return static_cast<uint8_t>(address * 7 + 1); }

    // blockReads records one entry per kernel block read, holding the zone in first and the
    // block's start address in second.
    FakeDisasmServices services;
    std::unique_ptr<TdARMDisassemblerUtil> context = std::make_unique<TdARMDisassemblerUtil>();
};

} // namespace

// Reading 4 bytes at 0x17E covers 0x17E..0x181, which falls in the 128-byte lines starting at
// 0x100 and 0x180, so the kernel must be asked for exactly those two blocks, in address order.
TEST_F(MemoryCacheTest, ReadCrossingALineBoundaryFillsBothLinesOnceAndAnswersFromThemLater)
{
    uint8_t bytes[4] = {};
    ASSERT_EQ(context->ReadCached(0x17E, bytes, 4), 0);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[i], Expected(0x17E + i));
    ASSERT_EQ(services.blockReads.size(), 2u);
    EXPECT_EQ(services.blockReads[0].second, 0x100u);
    EXPECT_EQ(services.blockReads[1].second, 0x180u);

    // The second line has the lower index after a refill of line 0: the two passes finish the
    // request without a new read.
    context->InvalidateMemoryCache();
    services.blockReads.clear();
    ASSERT_EQ(context->ReadCached(0x180, bytes, 2), 0); // line 0 holds 0x180
    ASSERT_EQ(context->ReadCached(0x100, bytes, 2), 0); // line 1 holds 0x100
    ASSERT_EQ(context->ReadCached(0x17E, bytes, 4), 0);
    // Only the two refills reach the kernel; the crossing read is answered entirely from the two
    // cached lines.
    EXPECT_EQ(services.blockReads.size(), 2u);
    // bytes[3] comes from the line at 0x180, which shows the second pass copied from the other
    // line.
    EXPECT_EQ(bytes[3], Expected(0x181));
}

// These expectations hold only if the cache has exactly 100 lines: 100 distinct blocks fill it
// without a repeat read, and the 101st block evicts the line used longest ago.
TEST_F(MemoryCacheTest, LeastRecentlyUsedLineIsReplacedAndAReadRenewsALine)
{
    uint8_t byte = 0;
    for (uint32_t block = 0; block < 100; ++block)
        ASSERT_EQ(context->ReadCached(block * 128, &byte, 1), 0);
    ASSERT_EQ(services.blockReads.size(), 100u);
    ASSERT_EQ(context->ReadCached(0, &byte, 1), 0); // renews block 0
    ASSERT_EQ(services.blockReads.size(), 100u);

    ASSERT_EQ(context->ReadCached(100 * 128, &byte, 1), 0); // replaces block 1, the oldest use
    ASSERT_EQ(services.blockReads.size(), 101u);
    // Block 0 survived because the earlier repeat read made it newer than block 1.
    ASSERT_EQ(context->ReadCached(0, &byte, 1), 0);
    EXPECT_EQ(services.blockReads.size(), 101u);
    // Block 1 was evicted, so reading it again costs one more kernel read, and the byte must still
    // match the pattern.
    ASSERT_EQ(context->ReadCached(128, &byte, 1), 0);
    EXPECT_EQ(services.blockReads.size(), 102u);
    EXPECT_EQ(byte, Expected(128));
}

// A cached line keeps the bytes it was filled with even after target memory changes; only
// InvalidateMemoryCache drops it, and it returns 0 here.
TEST_F(MemoryCacheTest, InvalidateMakesTheNextReadAskTheKernelAgain)
{
    uint8_t byte = 0;
    ASSERT_EQ(context->ReadCached(0x40, &byte, 1), 0);
    services.Poke(0x40, {0x99});
    ASSERT_EQ(context->ReadCached(0x40, &byte, 1), 0);
    EXPECT_EQ(byte, Expected(0x40)); // cached
    EXPECT_EQ(context->InvalidateMemoryCache(), 0);
    ASSERT_EQ(context->ReadCached(0x40, &byte, 1), 0);
    EXPECT_EQ(byte, 0x99);
}

// One failing byte makes the whole 128-byte block read fail, so reading 0x200..0x201 reports the
// status set for 0x210 even though those two bytes are readable. Positive and negative statuses
// are both passed through unchanged.
TEST_F(MemoryCacheTest, FailedBlockReadsAreNotKeptAndTheNextReadRetries)
{
    struct Case
    {
        int16_t status;
    };
    for (const Case c : {Case{10}, Case{-1}, Case{3}})
    {
        SCOPED_TRACE(c.status);
        context->InvalidateMemoryCache();
        services.blockReads.clear();
        services.failingBytes[{0, 0x210}] = c.status;
        // Seeded with values that differ from the pattern, so a later successful read can be told
        // apart from stale contents.
        uint8_t bytes[2] = {0x11, 0x22};
        EXPECT_EQ(context->ReadCached(0x200, bytes, 2), c.status);
        EXPECT_EQ(context->ReadCached(0x200, bytes, 2), c.status);
        EXPECT_EQ(services.blockReads.size(), 2u); // asked again, nothing cached

        // Once the kernel can read the block, the bytes are the target's, not the leftovers
        // of the failed reads.
        services.failingBytes.clear();
        EXPECT_EQ(context->ReadCached(0x200, bytes, 2), 0);
        EXPECT_EQ(bytes[0], Expected(0x200));
        // 0x210 is in the same line as 0x200, so it is answered from the line just filled and the
        // count stays at three.
        EXPECT_EQ(context->ReadCached(0x210, bytes, 1), 0);
        EXPECT_EQ(bytes[0], Expected(0x210));
        EXPECT_EQ(services.blockReads.size(), 3u);
    }
}

// DkLocation's first field selects the zone; the same address in zones 0 and 1 must occupy
// separate lines, and blockReads records the zone of each kernel read.
TEST_F(MemoryCacheTest, LinesOfDifferentZonesAtTheSameAddressStaySeparate)
{
    services.Poke(0x300, {0xA1, 0xA2}, 1);
    const TdMemoryHandle memory = services.CurrentMemoryHandle();
    uint8_t bytes[2] = {};
    ASSERT_EQ(context->ReadBlockCached(memory, DkLocation{0, 0, 0x300}, 2, bytes), 0);
    EXPECT_EQ(bytes[0], Expected(0x300));
    ASSERT_EQ(context->ReadBlockCached(memory, DkLocation{1, 0, 0x300}, 2, bytes), 0);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[1], 0xA2);
    // 0x301 lies in the zone-0 line that is already filled, so no third read happens.
    ASSERT_EQ(context->ReadBlockCached(memory, DkLocation{0, 0, 0x301}, 1, bytes), 0);
    EXPECT_EQ(bytes[0], Expected(0x301));
    ASSERT_EQ(services.blockReads.size(), 2u);
    EXPECT_EQ(services.blockReads[1].first, 1u);
}

// A zero count succeeds without touching the buffer or asking the kernel for a block.
TEST_F(MemoryCacheTest, ZeroCountReadsNothing)
{
    uint8_t byte = 0x5A;
    EXPECT_EQ(context->ReadCached(0x10, &byte, 0), 0);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_TRUE(services.blockReads.empty());
}

// ReadTargetValue follows the data byte order for 2, 3 and 4 bytes, while ReadHalfword and
// ReadWord follow the instruction byte order, and the mixed case tells the two apart. With 11 22
// 33 44 at 0x1000, a 3-byte little-endian read gives 0x332211.
TEST_F(MemoryCacheTest, TypedReadsFollowTheDataAndInstructionByteOrders)
{
    services.Poke(0x1000, {0x11, 0x22, 0x33, 0x44});
    struct Case
    {
        bool dataBig;
        bool instructionBig;
        uint32_t value2, value3, value4;
        uint16_t halfword;
        uint32_t word;
    };
    const Case cases[] = {
        {false, false, 0x2211, 0x332211, 0x44332211, 0x2211, 0x44332211},
        {true, true, 0x1122, 0x112233, 0x11223344, 0x1122, 0x11223344},
        // Big-endian data with little-endian instructions: the two halfwords are swapped.
        {true, false, 0x1122, 0x112233, 0x11223344, 0x2211, 0x44332211},
    };
    for (const Case& c : cases)
    {
        services.dataBigEndian = c.dataBig;
        services.instructionBigEndian = c.instructionBig;
        // Starts nonzero so the test sees a successful read write 0 into it; a one-byte read gives
        // 0x11 in every byte order.
        int16_t status = -5;
        EXPECT_EQ(context->ReadTargetValue(0x1000, 1, &status), 0x11u);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(context->ReadTargetValue(0x1000, 2, nullptr), c.value2);
        EXPECT_EQ(context->ReadTargetValue(0x1000, 3, nullptr), c.value3);
        EXPECT_EQ(context->ReadTargetValue(0x1000, 4, nullptr), c.value4);
        EXPECT_EQ(context->ReadHalfword(0x1000, nullptr), c.halfword);
        EXPECT_EQ(context->ReadWord(0x1000, nullptr), c.word);
    }
}

// Every read that touches the failing byte at 0x2000 fails with status 4, and the typed reads then
// answer all ones.
TEST_F(MemoryCacheTest, FailedTypedReadsAnswerAllOnesOnlyWithAStatusPointer)
{
    services.failingBytes[{0, 0x2000}] = 4;
    int16_t status = 0;
    EXPECT_EQ(context->ReadTargetValue(0x2000, 4, &status), 0xFFFFFFFFu);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(context->ReadHalfword(0x2000, &status), 0xFFFF);
    EXPECT_EQ(context->ReadWord(0x2000, &status), 0xFFFFFFFFu);
    EXPECT_EQ(status, 4);
    // Without a status pointer the status is dropped; the read wrote no bytes.
    EXPECT_EQ(context->ReadWord(0x2000, nullptr), 0u);
    // More than 4 bytes do not fit the value.
    EXPECT_EQ(context->ReadTargetValue(0x1000, 5, &status), 0xFFFFFFFFu);
    // The 5-byte request fails even at the readable address 0x1000.
    EXPECT_NE(status, 0);
}

// The cases put the boundary between 0xE7FE and 0xE800: a first halfword from 0xE800 up starts a
// 32-bit instruction. Classifying sees only that halfword, so length stays 2 and word holds the
// halfword even for wide encodings.
TEST(FetchInstruction, ThumbFirstHalfwordTellsTheLength)
{
    struct Case
    {
        uint16_t halfword;
        bool wide;
    };
    const Case cases[] = {{0xF000, true},  {0xF800, true},  {0xE800, true},  {0xE7FE, false},
                          {0xE000, false}, {0xDFFF, false}, {0x4770, false}, {0xFFFF, true}};
    for (const Case& c : cases)
    {
        TdFetchedInstruction fetched;
        EXPECT_EQ(ThumbInstrClassify(fetched, c.halfword, 0x40), c.wide) << std::hex << c.halfword;
        EXPECT_EQ(fetched.encoding, c.wide ? TdEncoding::Thumb32 : TdEncoding::Thumb16);
        EXPECT_EQ(fetched.length, 2);
        EXPECT_EQ(fetched.address, 0x40u);
        EXPECT_EQ(fetched.word, c.halfword);
    }
}

TEST(FetchInstruction, FetchesArmWordsAndBothHalvesOfWideThumbInstructions)
{
    FakeDisasmServices services;
    TdARMDisassemblerUtil context;
    services.PokeHalfwords(0x100, {0xF7FF, 0xF80A, 0x4770});
    services.PokeWord(0x200, 0xE12FFF1E);
    TdFetchedInstruction fetched;
    uint8_t bytes[4] = {};

    ASSERT_EQ(context.FetchInstruction(fetched, bytes, 0x100, true), 0);
    // The first halfword fills the low 16 bits and the second fills the high 16 bits.
    EXPECT_EQ(fetched.word, 0xF80AF7FFu);
    EXPECT_EQ(fetched.length, 4);
    EXPECT_EQ(fetched.encoding, TdEncoding::Thumb32);
    // The raw bytes give each halfword high byte first, in instruction order.
    EXPECT_EQ(bytes[0], 0xF7);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xF8);
    EXPECT_EQ(bytes[3], 0x0A);

    // The wide instruction occupies 0x100..0x103, so the next instruction starts at 0x104.
    ASSERT_EQ(context.FetchInstruction(fetched, bytes, 0x104, true), 0);
    EXPECT_EQ(fetched.word, 0x4770u);
    EXPECT_EQ(fetched.length, 2);

    ASSERT_EQ(context.FetchInstruction(fetched, bytes, 0x200, false), 0);
    EXPECT_EQ(fetched.word, 0xE12FFF1Eu);
    EXPECT_EQ(fetched.encoding, TdEncoding::Arm);
    // The ARM word's bytes come out most significant byte first.
    EXPECT_EQ(bytes[0], 0xE1);
    EXPECT_EQ(bytes[3], 0x1E);
}

// A failed fetch returns the kernel's status and must leave the decoded record as the previous
// successful decode wrote it.
TEST(FetchInstruction, DecodeAtAFailedReadLeavesTheRecordAlone)
{
    FakeDisasmServices services;
    TdARMDisassemblerUtil context;
    services.PokeHalfwords(0x100, {0x4770});
    services.failingBytes[{0, 0x400}] = 2;
    TdDecodedInstruction decoded;
    uint8_t raw[4] = {};
    ASSERT_EQ(context.DecodeInstructionAt(0x100, 1, raw, decoded), 0);
    EXPECT_EQ(decoded.kind, 22); // BX
    EXPECT_EQ(decoded.rs, 14);
    EXPECT_EQ(context.DecodeInstructionAt(0x400, 1, raw, decoded), 2);
    EXPECT_EQ(decoded.kind, 22);
    EXPECT_EQ(decoded.rs, 14);
}

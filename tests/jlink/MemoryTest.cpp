// Memory through the J-Link driver on the simulated board: reads by width in chunks of at most
// 8192 bytes with a status per item, writes item by item or the rest at once, the target's byte
// order, memory behind the access port, and failures the library reports.
#include "JLinkFixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{

// This is the RAM address the chunked reads start at; FillBoard writes up to 20000 bytes from it.
constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kFreeRam = 0x20008000; // far from the firmware's data and stack

class JLinkMemory : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        ConnectBoard();
    }

    // Writes a pattern straight to the board, bypassing the driver, so reads under test are
    // checked against data the driver never wrote. Byte i is i*7+3 cut to eight bits: 0 gives 3, 1
    // gives 10, and 37 gives 262, which is 6.
    void FillBoard(uint32_t address, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t index = 0; index < size; ++index)
            bytes[index] = static_cast<uint8_t>(index * 7 + 3);
        ASSERT_EQ(board->WriteBlock(address, bytes.data(), size), size);
    }

    // Reads the board directly, so a driver write is checked by what actually landed, independent
    // of the driver's read path.
    std::vector<uint8_t> BoardBytes(uint32_t address, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(board->ReadBlock(address, bytes.data(), size), size);
        return bytes;
    }

    // Collects argument 1, the item count, of each recorded call to the function, in call order.
    static std::vector<uint64_t> ItemCounts(const char* function)
    {
        std::vector<uint64_t> counts;
        for (const JLinkSimCall& call : JLinkSim_CallsTo(function))
            counts.push_back(call.arguments.at(1));
        return counts;
    }
};

TEST_F(JLinkMemory, ReadsByWidthComeInChunksOfAtMost8192Bytes)
{
    FillBoard(kRam, 20000);
    std::vector<uint8_t> buffer(20000);
    const DkLocation location = At(5, kRam);
    EXPECT_EQ(driver.Read8(&location, 20000, buffer.data()), 0);
    // 8192 + 8192 + 3616 single bytes make the 20000 requested, so no chunk exceeds 8192 bytes.
    EXPECT_EQ(ItemCounts("JLINKARM_ReadMemU8"), (std::vector<uint64_t>{8192, 8192, 3616}));
    EXPECT_EQ(buffer, BoardBytes(kRam, 20000));

    JLinkSim_ClearCalls();
    // Read32 on the same zone-5 location uses the 32-bit library read, so the width follows the
    // method called, not the zone.
    EXPECT_EQ(driver.Read32(&location, 20000, buffer.data()), 0);
    // 2048 words are 8192 bytes, and 904 words are the 3616 bytes left.
    EXPECT_EQ(ItemCounts("JLINKARM_ReadMemU32"), (std::vector<uint64_t>{2048, 2048, 904}));
    EXPECT_EQ(buffer, BoardBytes(kRam, 20000));
}

TEST_F(JLinkMemory, AFailedItemEndsTheReadAfterItsChunk)
{
    // The faulting bytes at offsets 9000 to 9004 lie in the second chunk, which covers 8192 to
    // 16383. That chunk is still requested whole, but the failure ends the read with -1 before a
    // third chunk is asked for.
    board->Faults().SetFaultingRange(kRam + 9000, kRam + 9004);
    std::vector<uint8_t> buffer(20000);
    const DkLocation location = At(0, kRam);
    EXPECT_EQ(driver.Read8(&location, 20000, buffer.data()), -1);
    EXPECT_EQ(ItemCounts("JLINKARM_ReadMemU8"), (std::vector<uint64_t>{8192, 8192}));
}

TEST_F(JLinkMemory, EveryWidthReadsAndWritesTheBoard)
{
    // Each width has its own zone and library functions. The 32-bit write goes as a block through
    // WriteMem rather than WriteU32.
    const struct
    {
        uint32_t zone;
        uint32_t width;
        const char* read;
        const char* write;
    } cases[] = {
        {5, 1, "JLINKARM_ReadMemU8", "JLINKARM_WriteU8"},
        {6, 2, "JLINKARM_ReadMemU16", "JLINKARM_WriteU16"},
        {7, 4, "JLINKARM_ReadMemU32", "JLINKARM_WriteMem"},
        {8, 8, "JLINKARM_ReadMemU64", "JLINKARM_WriteU64"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        JLinkSim_ClearCalls();
        std::vector<uint8_t> data(16);
        // Each pass starts its bytes at 0x40 plus the width (0x41, 0x42, 0x44, 0x48), so bytes
        // left at kFreeRam by an earlier pass cannot satisfy this pass's checks.
        std::iota(data.begin(), data.end(), static_cast<uint8_t>(0x40 + c.width));
        const DkLocation location = At(c.zone, kFreeRam);
        EXPECT_EQ(driver.WriteMemory(&location, 16, data.data(), nullptr), 0);
        // The board is checked before the driver reads back, so the write is proven apart from the
        // driver's read.
        EXPECT_EQ(BoardBytes(kFreeRam, 16), data);
        std::vector<uint8_t> read(16);
        EXPECT_EQ(driver.ReadMemory(&location, 16, read.data(), nullptr), 0);
        EXPECT_EQ(read, data);
        EXPECT_FALSE(JLinkSim_CallsTo(c.read).empty());
        EXPECT_FALSE(JLinkSim_CallsTo(c.write).empty());
    }
}

TEST_F(JLinkMemory, WordsOfTheSystemSpaceAreWrittenOneByOne)
{
    // 0xE000ED08 lies in the system space, where the driver issues one WriteU32 per word instead
    // of a block write.
    const DkLocation vtor = At(7, 0xE000ED08);
    const uint8_t words[12] = {0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(driver.Write32(&vtor, 12, words), 0);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_WriteU32").size(), 3u);
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_WriteMem").empty());
    // The bytes 00 00 00 08, taken little-endian, make the word 0x08000000.
    EXPECT_EQ(BoardRead32(0xE000ED08), 0x08000000u);

    JLinkSim_ClearCalls();
    const DkLocation ram = At(7, kFreeRam);
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(driver.Write32(&ram, 12, data), 0);
    const std::vector<JLinkSimCall> calls = JLinkSim_CallsTo("JLINKARM_WriteMem");
    ASSERT_EQ(calls.size(), 1u);
    // RAM takes the same 12 bytes as one WriteMem call carrying the address and the byte count.
    EXPECT_EQ(calls[0].arguments, (std::vector<uint64_t>{kFreeRam, 12}));
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_WriteU32").empty());
    EXPECT_EQ(BoardBytes(kFreeRam, 12), std::vector<uint8_t>(std::begin(data), std::end(data)));
}

TEST_F(JLinkMemory, WritesThatTheLibraryRefusesFail)
{
    JLinkSim_SetWritesFail(true);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct
    {
        uint32_t width;
        uint32_t address;
    } cases[] = {{1, kFreeRam}, {2, kFreeRam}, {4, kFreeRam}, {4, 0xE000ED08}, {8, kFreeRam}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.address));
        const DkLocation location = At(0, c.address);
        int16_t result = 0;
        // The width picks the method; 8 falls to the default, Write64.
        switch (c.width)
        {
        case 1:
            result = driver.Write8(&location, c.width, data);
            break;
        case 2:
            result = driver.Write16(&location, c.width, data);
            break;
        case 4:
            result = driver.Write32(&location, c.width, data);
            break;
        default:
            result = driver.Write64(&location, c.width, data);
            break;
        }
        EXPECT_EQ(result, -1);
    }
}

TEST_F(JLinkMemory, ABigEndianTargetKeepsItsByteOrder)
{
    // The fixture connected little-endian, so the driver is disconnected and reconnected with
    // --endian big, which the simulator's status confirms.
    ASSERT_EQ(driver.Disconnect(), 0);
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--endian", "big"});
    Connect();
    EXPECT_TRUE(JLinkSim_Status().bigEndian);
    const uint8_t stored[2] = {0x12, 0x34};
    ASSERT_EQ(board->WriteBlock(kFreeRam, stored, 2), 2u);
    uint8_t read[2] = {};
    const DkLocation location = At(6, kFreeRam);
    // The bytes 12 34 on the board come back in the same order, so the halfword is not swapped.
    EXPECT_EQ(driver.Read16(&location, 2, read), 0);
    EXPECT_EQ(read[0], 0x12);
    EXPECT_EQ(read[1], 0x34);

    const uint8_t written[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    const DkLocation word = At(0, 0xE000ED08);
    EXPECT_EQ(driver.Write32(&word, 4, written), 0);
    const std::vector<JLinkSimCall> calls = JLinkSim_CallsTo("JLINKARM_WriteU32");
    ASSERT_EQ(calls.size(), 1u);
    // A1 B2 C3 D4 are joined as the big-endian word 0xA1B2C3D4, whereas the little-endian target
    // above turned 00 00 00 08 into 0x08000000.
    EXPECT_EQ(calls[0].arguments.at(1), 0xA1B2C3D4u);
}

TEST_F(JLinkMemory, TheAccessPortMovesWholeWords)
{
    FillBoard(kFreeRam, 8);
    uint8_t read[8] = {};
    // This reads zone 12 at the unaligned kFreeRam+1. The first four bytes returned are the whole
    // word at kFreeRam, the aligned word that holds that address.
    const DkLocation location = At(12, kFreeRam + 1);
    EXPECT_EQ(driver.Read8(&location, 5, read), 0);
    const std::vector<uint8_t> expected = BoardBytes(kFreeRam, 4);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), expected);
    // Keeps the name and the first two arguments of each CoreSight call, the register index and
    // the flag. The expected order is then compared without the values transferred.
    std::vector<std::pair<std::string, std::vector<uint64_t>>> steps;
    for (const JLinkSimCall& call : JLinkSim_Calls())
        if (call.name.find("CORESIGHT") != std::string::npos)
            steps.emplace_back(call.name,
                               std::vector<uint64_t>(call.arguments.begin(), call.arguments.begin() + 2));
    const std::vector<std::pair<std::string, std::vector<uint64_t>>> expectedSteps = {
        {"JLINKARM_CORESIGHT_ReadAPDPReg", {0, 1}},  {"JLINKARM_CORESIGHT_WriteAPDPReg", {0, 1}},
        {"JLINKARM_CORESIGHT_ReadAPDPReg", {63, 1}}, {"JLINKARM_CORESIGHT_WriteAPDPReg", {1, 1}},
        {"JLINKARM_CORESIGHT_ReadAPDPReg", {3, 1}},
    };
    // The index-63 read is the same one MacrosTest reaches through __readAPReg with offset 0xFC.
    EXPECT_EQ(steps, expectedSteps);

    const uint8_t words[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const DkLocation written = At(13, kFreeRam);
    // Two words written through zone 13 land on the board byte for byte.
    EXPECT_EQ(driver.Write32(&written, 8, words), 0);
    EXPECT_EQ(BoardBytes(kFreeRam, 8), std::vector<uint8_t>(std::begin(words), std::end(words)));
}

TEST_F(JLinkMemory, AnAccessPortThatFailsFailsTheTransfer)
{
    // Once the access port fails, both directions in zone 12 return -1.
    JLinkSim_SetAccessPortFails(true);
    uint8_t bytes[4] = {1, 2, 3, 4};
    const DkLocation location = At(12, kFreeRam);
    EXPECT_EQ(driver.Write32(&location, 4, bytes), -1);
    EXPECT_EQ(driver.Read32(&location, 4, bytes), -1);
}

TEST_F(JLinkMemory, ZonesTheDriverDoesNotServeFail)
{
    uint8_t bytes[4] = {};
    // None of these sixteen accesses reaches the library. The zones served elsewhere in this file
    // are 0, 5 to 8, 12 and 13.
    for (uint32_t zone : {1u, 2u, 3u, 4u, 9u, 10u, 11u, 14u})
    {
        const DkLocation location = At(zone, kFreeRam);
        EXPECT_EQ(driver.Read32(&location, 4, bytes), -1) << zone;
        EXPECT_EQ(driver.Write32(&location, 4, bytes), -1) << zone;
    }
    EXPECT_EQ(JLinkSim_CallCount(), 0u);
}

TEST_F(JLinkMemory, MemoryIsReadWhileTheCoreRuns)
{
    // The core is started and the test waits until it has run instructions, so the read below
    // happens while it runs.
    ASSERT_EQ(driver.Go(false), 0);
    ASSERT_TRUE(board->WaitForInstructions(1000));
    const uint32_t counter = Symbol("g_tickCount");
    uint8_t bytes[4] = {};
    const DkLocation location = At(7, counter);
    EXPECT_EQ(driver.ReadMemory(&location, 4, bytes, nullptr), 0);
    // The core is still running afterwards, so the read did not halt it.
    EXPECT_FALSE(driver.IsHalted());
    EXPECT_TRUE(driver.CanAccessMemoryWhileRunning());
}

} // namespace

// The register cache over the J-Link register map: the layout, groups fetched by the library's
// register index in the map's order, floating-point registers that cannot be read, and
// registers the probe fails to read or write.
#include "JLinkFixture.h"

#include "jlink/JLinkTexts.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

namespace
{

// Fixture helpers that read the simulator's call log and move 32-bit words through the driver's
// register cache. The log keeps every call since the last JLinkSim_ClearCalls, so tests clear it
// right before the step they check.
class JLinkRegisters : public JLinkTest
{
protected:
    // The register indexes the library was asked for, in order.
    static std::vector<uint64_t> IndexesRead()
    {
        // Argument 1 of each recorded JLINKARM_ReadRegs call is the library register index
        // collected here, in call order.
        std::vector<uint64_t> indexes;
        for (const JLinkSimCall& call : JLinkSim_CallsTo("JLINKARM_ReadRegs"))
            indexes.push_back(call.arguments.at(1));
        return indexes;
    }

    // For JLINKARM_WriteReg the register index is argument 0, not argument 1 as for reads.
    static std::vector<uint64_t> IndexesWritten()
    {
        std::vector<uint64_t> indexes;
        for (const JLinkSimCall& call : JLinkSim_CallsTo("JLINKARM_WriteReg"))
            indexes.push_back(call.arguments.at(0));
        return indexes;
    }

    // Assembles a little-endian word from four cache bytes: bytes 0x78, 0x56, 0x34, 0x12 give
    // 0x12345678. A byte read can fetch the register's whole group from the probe, as the group
    // tests show.
    uint32_t CachedWord(uint32_t address)
    {
        uint32_t value = 0;
        for (uint32_t byte = 0; byte < 4; ++byte)
        {
            uint8_t part = 0;
            // A failed read fails the test but leaves that byte 0, so the word can still be
            // compared.
            EXPECT_TRUE(driver.ReadByte(address + byte, part));
            value |= static_cast<uint32_t>(part) << (8 * byte);
        }
        return value;
    }

    // Writes the low byte first. The bytes stay in the cache until WriteBackDirty sends them to
    // the probe.
    void WriteWord(uint32_t address, uint32_t value)
    {
        for (uint32_t byte = 0; byte < 4; ++byte)
            driver.WriteByte(address + byte, static_cast<uint8_t>(value >> (8 * byte)));
    }
};

TEST_F(JLinkRegisters, TheCoreGroupIsReadInTheOrderOfTheMap)
{
    ConnectBoard();
    // The order follows the map, not the index: 17 and 18 come before 14, and 19 is never read.
    driver.FetchGroup(0);
    EXPECT_EQ(IndexesRead(),
              (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 14, 15, 16, 20}));
    // The cache holds what the core holds: PC at zone address 492, MSP at 72, xPSR at 108.
    JLinkSim_ClearCalls();
    // The call log was cleared above, so the empty log after these reads proves they came from the
    // cache.
    EXPECT_EQ(CachedWord(492), BoardRegister(15));
    EXPECT_EQ(CachedWord(72), BoardRegister(17));
    EXPECT_EQ(CachedWord(108), BoardRegister(16));
    EXPECT_TRUE(IndexesRead().empty());
}

TEST_F(JLinkRegisters, OneRegisterFetchesOnlyItsGroup)
{
    ConnectBoard();
    // Offset 56 belongs to a group holding only index 14. Offset 116 belongs to index 20, whose
    // group also holds 17 and 18.
    EXPECT_EQ(CachedWord(56), BoardRegister(14));
    EXPECT_EQ(IndexesRead(), std::vector<uint64_t>{14});
    JLinkSim_ClearCalls();
    EXPECT_EQ(CachedWord(116), BoardRegister(20));
    EXPECT_EQ(IndexesRead(), (std::vector<uint64_t>{17, 18, 20}));
}

TEST_F(JLinkRegisters, DirtyRegistersAreWrittenBackInTheOrderOfTheMap)
{
    ConnectBoard();
    // The words are written in the order R10, R0, PSP, but write-back sends them in map order 0,
    // 10, 18.
    WriteWord(40, 0x12345678); // R10
    WriteWord(0, 0xCAFEF00D);  // R0
    WriteWord(76, 0x20001000); // PSP
    JLinkSim_ClearCalls();
    driver.WriteBackDirty();
    EXPECT_EQ(IndexesWritten(), (std::vector<uint64_t>{0, 10, 18}));
    EXPECT_EQ(BoardRegister(0), 0xCAFEF00Du);
    EXPECT_EQ(BoardRegister(10), 0x12345678u);
    EXPECT_EQ(BoardRegister(18), 0x20001000u);
}

TEST_F(JLinkRegisters, FloatingPointRegistersWithTheUnit)
{
    ConnectBoard(
        {"--cpu", "Cortex-M4", "--fpu", "VFPv4_SP", "--drv_communication", "USB0", "--drv_interface", "SWD"});
    // The floating-point registers start at cache offset 512, 4 bytes each, so S3 sits at 512 + 12
    // = 524.
    WriteWord(512 + 4 * 3, 0x40490FDB); // S3
    driver.WriteBackDirty();
    // Without Invalidate, FetchGroup(7) could serve the value still cached instead of asking the
    // probe.
    driver.Invalidate();
    JLinkSim_ClearCalls();
    driver.FetchGroup(7);
    // Group 7 reads 33, then 32, then 33 through 64, so index 33 is requested twice: 34 reads in
    // all.
    std::vector<uint64_t> expected = {33, 32};
    for (uint64_t index = 33; index <= 64; ++index)
        expected.push_back(index);
    EXPECT_EQ(IndexesRead(), expected);
    EXPECT_EQ(CachedWord(512 + 4 * 3), 0x40490FDBu);
    EXPECT_EQ(BoardRegister(0x43), 0x40490FDBu);
}

TEST_F(JLinkRegisters, FloatingPointRegistersThatCannotBeReadShowAsZeros)
{
    ConnectBoard(
        {"--cpu", "Cortex-M4", "--fpu", "VFPv4_SP", "--drv_communication", "USB0", "--drv_interface", "SWD"});
    // When the group's first read fails, the fetch stops after that one request and reports no
    // error. The group's registers read as zero and are marked Valid.
    JLinkSim_SetRegisterFails(33, true);
    EXPECT_EQ(ErrorOf([&] { driver.FetchGroup(7); }), "");
    EXPECT_EQ(IndexesRead(), std::vector<uint64_t>{33});
    EXPECT_EQ(CachedWord(1156), 0u);
    EXPECT_EQ(CachedWord(512 + 4 * 31), 0u);
    EXPECT_EQ(driver.StateAt(216), TdHwTargetRegisterCache::Valid);
}

TEST_F(JLinkRegisters, ARegisterThatCannotBeReadIsReportedAndStaysUnfetched)
{
    ConnectBoard();
    // A failure on an ordinary register is reported with its library index. The fetch still stores
    // the rest of the group.
    JLinkSim_SetRegisterFails(14, true);
    EXPECT_EQ(ErrorOf([&] { driver.FetchGroup(0); }), (ResFormat(JLinkText::RegisterReadFailed) % 14).Str());
    // LR (cache offset 56) was not stored; its neighbours were.
    EXPECT_EQ(driver.StateAt(56), TdHwTargetRegisterCache::Invalid);
    EXPECT_EQ(driver.StateAt(60), TdHwTargetRegisterCache::Valid);
    EXPECT_EQ(driver.StateAt(0), TdHwTargetRegisterCache::Valid);
}

TEST_F(JLinkRegisters, RegistersOfARunningCoreCannotBeRead)
{
    ConnectBoard();
    // While the core runs, FetchGroup(5) fails on index 15 and offset 60 stays Invalid.
    ASSERT_EQ(driver.Go(false), 0);
    EXPECT_EQ(ErrorOf([&] { driver.FetchGroup(5); }), (ResFormat(JLinkText::RegisterReadFailed) % 15).Str());
    EXPECT_EQ(driver.StateAt(60), TdHwTargetRegisterCache::Invalid);
}

TEST_F(JLinkRegisters, ARegisterThatCannotBeWrittenIsReported)
{
    ConnectBoard();
    // Offsets 4 and 8 dirty R1 and R2. Index 1 then fails at write-back, but index 2 is still
    // written.
    WriteWord(4, 1);
    WriteWord(8, 2);
    JLinkSim_SetRegisterFails(1, true);
    JLinkSim_ClearCalls();
    EXPECT_EQ(ErrorOf([&] { driver.WriteBackDirty(); }),
              (ResFormat(JLinkText::RegisterWriteFailed) % 1).Str());
    // The others were still written.
    EXPECT_EQ(IndexesWritten(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(BoardRegister(2), 2u);
}

TEST_F(JLinkRegisters, TheClassicLayoutByLibraryIndex)
{
    ConnectClassic();
    // Each register holds 0x1000 plus its index, so a cached word shows which index filled it:
    // 0x1009 at 492 is index 9, 0x101A at 60 is index 26.
    for (uint32_t index = 0; index < 40; ++index)
        JLinkSim_SetClassicRegister(index, 0x1000 + index);
    // The 37 reads cover indexes 0 to 36 once each, in map order. Indexes 37 to 39 are never
    // requested.
    driver.FetchGroup(0);
    EXPECT_EQ(IndexesRead(), (std::vector<uint64_t>{0,  1,  2,  3,  4,  5,  6,  7,  10, 11, 12, 13, 14,
                                                    15, 16, 9,  26, 27, 29, 30, 35, 36, 32, 33, 18, 19,
                                                    20, 21, 22, 23, 24, 8,  17, 31, 25, 28, 34}));
    // Zone address 492 holds index 9, 164 index 8, 184 index 17.
    EXPECT_EQ(CachedWord(492), 0x1009u);
    EXPECT_EQ(CachedWord(164), 0x1008u);
    EXPECT_EQ(CachedWord(184), 0x1011u);
    EXPECT_EQ(CachedWord(60), 0x101Au);

    // Offsets 144 and 180 map to indexes 16 and 31, and write-back sends them in that order.
    WriteWord(144, 0xABCD); // index 16
    WriteWord(180, 0x1234); // index 31
    JLinkSim_ClearCalls();
    driver.WriteBackDirty();
    EXPECT_EQ(IndexesWritten(), (std::vector<uint64_t>{16, 31}));
    EXPECT_EQ(JLinkSim_ClassicRegister(16), 0xABCDu);
    EXPECT_EQ(JLinkSim_ClassicRegister(31), 0x1234u);
}

TEST_F(JLinkRegisters, ClassicFloatingPointRegistersThatCannotBeRead)
{
    JLinkSimClassicCore core;
    // With the classic core's floating-point unit unreadable, FetchGroup(18) asks only for index
    // 40 and raises no error. The cache shows zeros marked Valid.
    core.fpuReadable = false;
    ConnectClassic(core, {"--cpu", "ARM9TDMI", "--fpu", "VFPv2", "--drv_communication", "USB0"});
    EXPECT_EQ(ErrorOf([&] { driver.FetchGroup(18); }), "");
    EXPECT_EQ(IndexesRead(), std::vector<uint64_t>{40});
    EXPECT_EQ(CachedWord(1152), 0u);
    EXPECT_EQ(driver.StateAt(212), TdHwTargetRegisterCache::Valid);
}

} // namespace

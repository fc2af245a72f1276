// What the ST-LINK probe driver does to the running target on the simulated board: memory by
// access width, registers through the block reads and the register cache, run control and code
// breakpoints.
#include "BoardAddresses.h"
#include "STLinkDriverFixture.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{

// Each logged memory block becomes a Transfer: its command, its address (the word at byte offset
// 2) and its length (the halfword at offset 6). The defaulted == compares all three fields, and
// PrintTo makes gtest mismatches readable.
struct Transfer
{
    DbgCommandId id;
    uint32_t address;
    uint16_t length;
    bool operator==(const Transfer&) const = default;
    friend void PrintTo(const Transfer& t, std::ostream* out)
    {
        *out << DbgCommandOf(t.id).name << " 0x" << std::hex << t.address << std::dec << " " << t.length;
    }
};

// Only the six memory read and write commands count as transfers. Status reads and register
// commands are skipped.
bool IsTransfer(DbgCommandId id)
{
    switch (id)
    {
    case DbgCommandId::ReadMem8:
    case DbgCommandId::ReadMem16:
    case DbgCommandId::ReadMem32:
    case DbgCommandId::WriteMem8:
    case DbgCommandId::WriteMem16:
    case DbgCommandId::WriteMem32:
        return true;
    default:
        return false;
    }
}

// The memory transfers the probe received, in order; each must be followed by a read of the
// probe's last-access status.
std::vector<Transfer> Transfers()
{
    std::vector<Transfer> transfers;
    const auto blocks = StlinkSim_Blocks();
    // Every logged block is matched against every command row. The status check looks only at the
    // very next block, so any other block between a transfer and its status read fails the
    // expectation.
    for (size_t i = 0; i < blocks.size(); ++i)
        for (const DbgCommand& row : kDbgCommands)
        {
            if (!IsTransfer(row.id) || !StlinkFixture::IsOfRow(blocks[i], row.id))
                continue;
            transfers.push_back({row.id, blocks[i].Word(2), blocks[i].Half(6)});
            const bool statusFollows =
                i + 1 < blocks.size() &&
                (StlinkFixture::IsOfRow(blocks[i + 1], DbgCommandId::ReadLastAccessStatus) ||
                 StlinkFixture::IsOfRow(blocks[i + 1], DbgCommandId::ReadLastAccessStatusLong));
            EXPECT_TRUE(statusFollows) << "transfer " << i << " without its status read";
        }
    return transfers;
}

// The zone defaults to 0. The tests below treat zones 0 and 5–8 as accepted and zones 3 and 10 as
// refused.
DkLocation At(uint64_t address, uint32_t zone = 0)
{
    return DkLocation{zone, 0, address};
}

// Byte i is (i*7+3) mod 256, giving 3, 10, 17 and so on. The pattern repeats only every 256 bytes,
// so a shifted or misplaced byte shows up in a compare.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}
} // namespace

class STLinkTargetAccess : public STLinkDriverFixture
{
protected:
    // This reads the board's memory directly, bypassing the probe, and expects the whole size
    // back.
    std::vector<uint8_t> BoardBytes(uint32_t address, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(m_board->ReadBlock(address, bytes.data(), size), size);
        return bytes;
    }
};

TEST_F(STLinkTargetAccess, EachWidthMakesTransfersOfItsWidthAndSize)
{
    Attach();
    Connected();
    using Id = DbgCommandId;
    struct Case
    {
        const char* what;
        std::function<int16_t(TdSTLinkDriver&, const DkLocation*, uint32_t, uint8_t*)> access;
        uint32_t address;
        uint32_t count;
        std::vector<Transfer> expected;
    };
    auto read8 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Read8(l, c, b); };
    auto read16 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Read16(l, c, b); };
    auto read32 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Read32(l, c, b); };
    auto read64 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Read64(l, c, b); };
    auto write8 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Write8(l, c, b); };
    auto write16 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Write16(l, c, b); };
    auto write32 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Write32(l, c, b); };
    auto write64 = [](TdSTLinkDriver& d, const DkLocation* l, uint32_t c, uint8_t* b)
    { return d.Write64(l, c, b); };
    // Counts are in bytes. 8-bit pieces hold at most 64 bytes, so 130 = 64+64+2 with addresses
    // stepping by 0x40. 16- and 32-bit pieces hold at most 1024 bytes, so 2050 = 1024+1024+2.
    // 64-bit accesses go out as 32-bit transfers of the same size.
    const Case cases[] = {
        {"8-bit in 64-byte pieces",
         read8,
         kRam + 0x11,
         130,
         {{Id::ReadMem8, kRam + 0x11, 64}, {Id::ReadMem8, kRam + 0x51, 64}, {Id::ReadMem8, kRam + 0x91, 2}}},
        {"8-bit write",
         write8,
         kRam + 0x101,
         65,
         {{Id::WriteMem8, kRam + 0x101, 64}, {Id::WriteMem8, kRam + 0x141, 1}}},
        {"16-bit in 1 KB pieces",
         read16,
         kRam + 0x400,
         2050,
         {{Id::ReadMem16, kRam + 0x400, 1024},
          {Id::ReadMem16, kRam + 0x800, 1024},
          {Id::ReadMem16, kRam + 0xC00, 2}}},
        {"16-bit write", write16, kRam + 0x1000, 6, {{Id::WriteMem16, kRam + 0x1000, 6}}},
        {"32-bit in 1 KB pieces",
         read32,
         kRam,
         4096,
         {{Id::ReadMem32, kRam, 1024},
          {Id::ReadMem32, kRam + 0x400, 1024},
          {Id::ReadMem32, kRam + 0x800, 1024},
          {Id::ReadMem32, kRam + 0xC00, 1024}}},
        {"32-bit write", write32, kRam + 0x2000, 8, {{Id::WriteMem32, kRam + 0x2000, 8}}},
        {"64-bit as 32-bit", read64, kRam + 0x3000, 16, {{Id::ReadMem32, kRam + 0x3000, 16}}},
        {"64-bit write as 32-bit", write64, kRam + 0x3010, 16, {{Id::WriteMem32, kRam + 0x3010, 16}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer = Pattern(c.count);
        const DkLocation location = At(c.address);
        // The block log is cleared before each case, so Transfers sees only that case's commands.
        StlinkSim_ClearBlocks();
        EXPECT_EQ(c.access(*m_driver, &location, c.count, buffer.data()), 0);
        EXPECT_EQ(Transfers(), c.expected);
    }
}

TEST_F(STLinkTargetAccess, BytesWrittenAtOneWidthReadBackAtEvery)
{
    Attach();
    Connected();
    const std::vector<uint8_t> written = Pattern(3000);
    const DkLocation location = At(kRam + 0x1000);
    // The 3000 bytes are written once with word width and then read back at all four widths.
    ASSERT_EQ(m_driver->Write32(&location, 3000, written.data()), 0);
    EXPECT_EQ(BoardBytes(kRam + 0x1000, 3000), written);
    for (int width : {8, 16, 32, 64})
    {
        std::vector<uint8_t> read(3000);
        const int16_t result = width == 8    ? m_driver->Read8(&location, 3000, read.data())
                               : width == 16 ? m_driver->Read16(&location, 3000, read.data())
                               : width == 32 ? m_driver->Read32(&location, 3000, read.data())
                                             : m_driver->Read64(&location, 3000, read.data());
        EXPECT_EQ(result, 0) << width;
        EXPECT_EQ(read, written) << width;
    }
    // Through the zone widths of the interface: 6 bytes at an odd address in the 32-bit zone
    // are read as the two whole words around them.
    StlinkSim_ClearBlocks();
    std::vector<uint8_t> six(6);
    const DkLocation odd = At(kRam + 0x1003, 7);
    EXPECT_EQ(m_driver->ReadMemory(&odd, 6, six.data(), nullptr), 0);
    // The location sits 3 bytes past the start of the written data, so its six bytes are pattern
    // bytes 3 to 8.
    EXPECT_EQ(six, std::vector<uint8_t>(written.begin() + 3, written.begin() + 9));
    // Only the command and the word alignment are checked here, not how many transfers were made.
    for (const Transfer& transfer : Transfers())
    {
        EXPECT_EQ(transfer.id, DbgCommandId::ReadMem32);
        EXPECT_EQ(transfer.address % 4, 0u);
    }
}

TEST_F(STLinkTargetAccess, OtherZonesAndAddressesBeyondTheProbeAreRefused)
{
    Attach();
    Connected();
    uint8_t buffer[8] = {};
    // Zones 3 and 10 are refused. 0x1_0000_0000 lies beyond 32 bits. At 0xFFFFFFFC, 8 bytes would
    // end at 0x1_0000_0004, past the top of the address space.
    for (const DkLocation& location : {At(kRam, 3), At(kRam, 10), At(0x100000000ull), At(0xFFFFFFFC)})
    {
        EXPECT_EQ(m_driver->Read32(&location, 8, buffer), -1);
        EXPECT_EQ(m_driver->Write8(&location, 8, buffer), -1);
        EXPECT_EQ(m_driver->Read64(&location, 8, buffer), -1);
    }
    // Refused accesses return -1 without sending any transfer.
    EXPECT_TRUE(Transfers().empty());
    for (uint32_t zone : {0u, 5u, 6u, 7u, 8u})
    {
        const DkLocation location = At(kRam, zone);
        EXPECT_EQ(m_driver->Read8(&location, 4, buffer), 0) << zone;
    }
}

TEST_F(STLinkTargetAccess, FirmwareWithout16BitTransfersGoesByteByByte)
{
    Attach({V1Probe()});
    // With this V1 probe, 16-bit accesses fall back to 8-bit pieces: 100 bytes become 64+36, for
    // both write and read.
    Connected({"--cpu", "Cortex-M3", "--drv_interface", "swd"});
    const std::vector<uint8_t> written = Pattern(100);
    const DkLocation location = At(kRam + 0x200);
    ASSERT_EQ(m_driver->Write16(&location, 100, written.data()), 0);
    EXPECT_EQ(Transfers(), (std::vector<Transfer>{{DbgCommandId::WriteMem8, kRam + 0x200, 64},
                                                  {DbgCommandId::WriteMem8, kRam + 0x240, 36}}));
    StlinkSim_ClearBlocks();
    std::vector<uint8_t> read(100);
    ASSERT_EQ(m_driver->Read16(&location, 100, read.data()), 0);
    EXPECT_EQ(read, written);
    EXPECT_EQ(Transfers(), (std::vector<Transfer>{{DbgCommandId::ReadMem8, kRam + 0x200, 64},
                                                  {DbgCommandId::ReadMem8, kRam + 0x240, 36}}));
}

TEST_F(STLinkTargetAccess, AFaultingRangeFailsItsReadAndTheStatusNamesItsBytes)
{
    Attach();
    Connected();
    // The fault covers the 4 bytes at offsets 8–11 of the 16 bytes read below.
    m_board->Faults().SetFaultingRange(kRam + 0x108, kRam + 0x10C);
    std::vector<uint8_t> buffer(16);
    const DkLocation location = At(kRam + 0x100, 7);
    EXPECT_EQ(m_driver->Read32(&location, 16, buffer.data()), -1);
    // The status bytes are prefilled with 9, so every byte must be overwritten. The faulting ones
    // read 1 and the rest 0. With a status array the call returns 0; without one it returns -1.
    std::vector<uint8_t> status(16, 9);
    EXPECT_EQ(m_driver->ReadMemory(&location, 16, buffer.data(), status.data()), 0);
    EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
    m_board->Faults().ClearFaultingRange();
    // Once the fault is cleared, the same read succeeds, so the earlier failure does not persist.
    EXPECT_EQ(m_driver->Read32(&location, 16, buffer.data()), 0);
}

TEST_F(STLinkTargetAccess, AProbeUnpluggedMidReadIsReportedAndTheSessionStillEnds)
{
    Attach();
    Connected();
    StlinkSim_UnplugAfter(0, 3);
    std::vector<uint8_t> buffer(4096);
    const DkLocation location = At(kRam);
    const std::string error = ErrorOf([&] { m_driver->Read32(&location, 4096, buffer.data()); });
    EXPECT_NE(error.find(LoadStr(32478)), std::string::npos) << error;
    // After the unplug error, Disconnect still returns 0, closes the probe and leaves the driver
    // disconnected.
    EXPECT_EQ(m_driver->Disconnect(), 0);
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
    EXPECT_FALSE(m_driver->IsConnected());
}

// ---- registers ----

TEST_F(STLinkTargetAccess, OneBlockReadServesEveryRegisterOfAHalt)
{
    Attach();
    Connected({"--cpu", "Cortex-M4", "--fpu", "vfpv4_sp", "--drv_interface", "swd"});
    bool error = true;
    EXPECT_EQ(m_driver->ReadRegister(15, error), Sym("ResetHandler"));
    EXPECT_FALSE(error);
    uint32_t sp = 0;
    // This direct core-register read is the one extra ReadCoreRegister block counted below.
    ASSERT_EQ(m_dev->ReadCoreRegister(13, &sp, 0), 0);
    for (uint32_t index : {0u, 1u, 12u, 14u, 16u, 17u, 18u})
    {
        m_driver->ReadRegister(index, error);
        EXPECT_FALSE(error) << index;
    }
    // Index 17 reads as the stack pointer and 16 has bit 24 (0x01000000) set. All the reads above
    // come from a single ReadAllRegisters block.
    EXPECT_EQ(m_driver->ReadRegister(17, error), sp) << "MSP is the stack pointer after reset";
    EXPECT_EQ(m_driver->ReadRegister(16, error) & 0x01000000u, 0x01000000u) << "Thumb state";
    EXPECT_EQ(BlocksOf(DbgCommandId::ReadAllRegisters).size(), 1u);

    for (uint32_t index : {13u, 19u, 54u, 100u})
    {
        // Indices 13, 19, 54 and 100 read as 0 and set the error flag.
        EXPECT_EQ(m_driver->ReadRegister(index, error), 0u) << index;
        EXPECT_TRUE(error) << index;
    }
    // The special-register word is read afresh each time.
    m_driver->ReadRegister(20, error);
    m_driver->ReadRegister(20, error);
    EXPECT_FALSE(error);
    // Two reads of index 20 plus the direct read above make three ReadCoreRegister blocks.
    EXPECT_EQ(BlocksOf(DbgCommandId::ReadCoreRegister).size(), 2u + 1u);
    // The floating-point block only when one of its registers is asked for, and once.
    EXPECT_TRUE(BlocksOf(DbgCommandId::ReadFpuRegisters).empty());
    m_driver->ReadRegister(22, error);
    m_driver->ReadRegister(21, error);
    m_driver->ReadRegister(53, error);
    EXPECT_FALSE(error);
    // Indices 21, 22 and 53 are served by one floating-point block between them.
    EXPECT_EQ(BlocksOf(DbgCommandId::ReadFpuRegisters).size(), 1u);
}

TEST_F(STLinkTargetAccess, WritesReachTheCoreAndTheNextReadFetchesAgain)
{
    Attach();
    Connected({"--cpu", "Cortex-M4", "--fpu", "vfpv4_sp", "--drv_interface", "swd"});
    bool error = false;
    m_driver->ReadRegister(0, error);
    EXPECT_EQ(m_driver->WriteRegister(0, 0x12345678), 0);
    EXPECT_EQ(m_driver->ReadRegister(0, error), 0x12345678u);
    // The write drops the cache, so the next read fetches all registers again; that makes two
    // ReadAllRegisters blocks.
    EXPECT_EQ(BlocksOf(DbgCommandId::ReadAllRegisters).size(), 2u);

    StlinkSim_ClearBlocks();
    EXPECT_EQ(m_driver->WriteRegister(22 + 5, 0x40490FDB), 0);
    auto writes = BlocksOf(DbgCommandId::WriteMem32);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Word(2), DbgDev::kDcrdr);
    EXPECT_EQ(writes[1].Word(2), DbgDev::kDcrsr);
    // A floating-point register write is two word writes: the value to DCRDR, then the selector to
    // DCRSR. Little-endian 0x00010045 is 0x40+5 for register 22+5, with bit 16, the Armv7-M write
    // flag, set.
    EXPECT_EQ(writes[1].dataOut, (std::vector<uint8_t>{0x45, 0x00, 0x01, 0x00}));
    EXPECT_EQ(m_driver->ReadRegister(22 + 5, error), 0x40490FDBu);
    EXPECT_EQ(m_driver->WriteRegister(21, 0x03000000), 0);
    EXPECT_EQ(m_driver->ReadRegister(21, error), 0x03000000u);
    // Writes to indices 13 and 19 are refused.
    EXPECT_NE(m_driver->WriteRegister(13, 1), 0);
    EXPECT_NE(m_driver->WriteRegister(19, 1), 0);
}

TEST_F(STLinkTargetAccess, OldFirmwareReadsTheFloatingPointRegistersOneByOne)
{
    StlinkSimProbe probe;
    // With j at 14, no floating-point block read is used.
    probe.j = 14;
    Attach({probe});
    Connected({"--cpu", "Cortex-M4", "--fpu", "vfpv4_sp", "--drv_interface", "swd"});
    ASSERT_EQ(m_driver->WriteRegister(22 + 31, 0xCAFEF00D), 0);
    StlinkSim_ClearBlocks();
    bool error = true;
    EXPECT_EQ(m_driver->ReadRegister(22 + 31, error), 0xCAFEF00Du);
    EXPECT_FALSE(error);
    EXPECT_TRUE(BlocksOf(DbgCommandId::ReadFpuRegisters).empty());
    std::vector<uint32_t> selects;
    for (const auto& block : BlocksOf(DbgCommandId::WriteMem32))
        if (block.Word(2) == DbgDev::kDcrsr)
            selects.push_back(block.dataOut[0]);
    // Reading one register selects 33 registers through DCRSR: 0x21 first, then 0x40 to 0x5F, one
    // for each of the 32 registers 22 to 53.
    ASSERT_EQ(selects.size(), 33u);
    EXPECT_EQ(selects.front(), 0x21u);
    EXPECT_EQ(selects[1], 0x40u);
    EXPECT_EQ(selects.back(), 0x5Fu);
}

TEST_F(STLinkTargetAccess, TheRegisterCacheFetchesByGroupAndWritesBackWhatChanged)
{
    Attach();
    Connected({"--cpu", "Cortex-M4", "--fpu", "vfpv4_sp", "--drv_interface", "swd"});
    // PC lies at register-zone address 492.
    uint32_t pc = 0;
    for (uint32_t i = 0; i < 4; ++i)
        pc |= static_cast<uint32_t>(m_driver->GetByte(492 + i)) << (8 * i);
    EXPECT_EQ(pc, Sym("ResetHandler"));
    // S2 (address 520) in the floating-point group.
    ASSERT_EQ(m_driver->WriteRegister(24, 0x11223344), 0);
    m_driver->Invalidate();
    // Invalidate forces a fresh fetch, which proves the write reached the core. Register 24 sits
    // at 520–523, low byte first: 0x44 at 520, 0x11 at 523.
    EXPECT_EQ(m_driver->GetByte(520), 0x44);
    EXPECT_EQ(m_driver->GetByte(523), 0x11);

    // R0's low byte and MSP's top byte changed by the host; nothing else is written.
    StlinkSim_ClearBlocks();
    m_driver->WriteByte(0, 0x55);
    m_driver->WriteByte(75, 0x20);
    // Byte 0 is in R0 and byte 75 in the register at 72–75 (index 17). Write-back sends only those
    // two registers, by register index in cdb[2].
    m_driver->WriteBackDirty();
    m_driver->Invalidate();
    std::vector<uint32_t> written;
    for (const auto& block : BlocksOf(DbgCommandId::WriteCoreRegister))
        written.push_back(block.cdb[2]);
    EXPECT_EQ(written, (std::vector<uint32_t>{0, 17}));
    bool error = false;
    EXPECT_EQ(m_driver->ReadRegister(0, error) & 0xFF, 0x55u);
    EXPECT_EQ(m_driver->ReadRegister(17, error) >> 24, 0x20u);
}

// ---- run control and code breakpoints ----

TEST_F(STLinkTargetAccess, GoStepAndStopDriveTheCore)
{
    Attach();
    Connected();
    ASSERT_EQ(m_driver->Go(false), 0);
    EXPECT_TRUE(m_board->WaitForInstructions(5000));
    EXPECT_FALSE(m_driver->IsHalted());
    EXPECT_EQ(m_driver->Stop(), 0);
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_TRUE(m_driver->IsHalted());
    const uint64_t before = m_board->Instructions();
    EXPECT_EQ(m_driver->Step(), 0);
    // Step runs exactly one instruction and leaves the core halted.
    EXPECT_EQ(m_board->Instructions(), before + 1);
    EXPECT_TRUE(m_driver->IsHalted());
}

TEST_F(STLinkTargetAccess, CodeBreakpointsAreArmedOnlyWhileTheCoreRuns)
{
    Attach();
    Connected();
    const uint32_t target = Sym("Accumulate");
    ASSERT_EQ(m_driver->SetCodeBreak(0, target, true, nullptr), 0);
    // Halted: recorded, not armed.
    EXPECT_EQ(BoardRead32(kFpComp0), 0u);
    ASSERT_EQ(m_driver->Go(false), 0);
    ASSERT_TRUE(m_board->WaitForHalt(1000000));
    EXPECT_TRUE(m_driver->IsHalted());
    EXPECT_EQ(Pc(), target);
    EXPECT_EQ(BoardRead32(kFpComp0), 0u) << "disarmed at the halt";

    // Taken out, the firmware runs on past it.
    ASSERT_EQ(m_driver->ClearCodeBreak(0, target, 0), 0);
    ASSERT_EQ(m_driver->Go(false), 0);
    // WaitForHalt returning false means the core ran on with no breakpoint in place.
    EXPECT_FALSE(m_board->WaitForHalt(50000));
    // Set while the core runs, it is armed at once.
    ASSERT_EQ(m_driver->SetCodeBreak(0, target, true, nullptr), 0);
    ASSERT_TRUE(m_board->WaitForHalt(1000000));
    EXPECT_EQ(Pc(), target);
    // A breakpoint set while the core runs is armed at once and stays in the driver's set.
    EXPECT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{target});
}

TEST_F(STLinkTargetAccess, MemoryUnderARamBreakpointReadsAsTheProgramWhileHalted)
{
    Attach();
    Connected();
    ASSERT_TRUE(m_board->WriteMemory(kSystCsr, 4, 0));
    for (size_t i = 0; i < std::size(kRamLoop); ++i)
        ASSERT_TRUE(m_board->WriteMemory(kRamCode + 2 * static_cast<uint32_t>(i), 2, kRamLoop[i]));
    // Bit 0 set in the PC value keeps the core in Thumb state.
    ASSERT_EQ(m_driver->WriteRegister(15, kRamCode | 1), 0);
    ASSERT_EQ(m_driver->SetCodeBreak(0, kRamCode + 2, true, nullptr), 0);
    ASSERT_EQ(m_driver->Go(false), 0);
    ASSERT_TRUE(m_board->WaitForHalt(100000));
    EXPECT_TRUE(m_driver->IsHalted());
    EXPECT_EQ(Pc(), kRamCode + 2);
    uint8_t code[2] = {};
    const DkLocation location = At(kRamCode + 2);
    ASSERT_EQ(m_driver->Read8(&location, 2, code), 0);
    // Halted on the RAM breakpoint, a read of its address returns the program's halfword,
    // kRamLoop[1].
    EXPECT_EQ(code[0] | code[1] << 8, kRamLoop[1]) << "the saved halfword, not the BKPT";
}

TEST_F(STLinkTargetAccess, GoPutsTheVectorCatchIntoDemcrAndKeepsItsUpperHalf)
{
    Attach();
    Connected();
    ASSERT_TRUE(m_board->WriteMemory(DbgDev::kDemcr, 4, 0x01000000));
    m_driver->SetVectorCatch(0x7F1);
    ASSERT_EQ(m_driver->Go(false), 0);
    // The lower half of DEMCR is replaced by the catch value and the upper half is kept:
    // 0x01000000 | 0x7F1 = 0x010007F1.
    EXPECT_EQ(BoardRead32(DbgDev::kDemcr), 0x010007F1u);
    ASSERT_EQ(m_driver->Stop(), 0);
}

TEST_F(STLinkTargetAccess, ACoreThatWillNotHaltIsReportedAndTheSessionStillEnds)
{
    Attach();
    Connected();
    WinSetTickSource(&FastClock);
    ASSERT_EQ(m_driver->Go(false), 0);
    m_board->Faults().SetRefusesHalt(true);
    // Stop reports NotHalted, yet Disconnect still succeeds and closes the probe.
    EXPECT_EQ(m_driver->Stop(), DbgResult::NotHalted);
    EXPECT_FALSE(m_driver->IsHalted());
    EXPECT_EQ(m_driver->Disconnect(), 0);
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
    m_board->Faults().SetRefusesHalt(false);
}

TEST_F(STLinkTargetAccess, GoThatCannotArmUpdateOrRunFailsAndLeavesTheCoreHalted)
{
    struct Case
    {
        const char* what;
        uint32_t faultBegin;
        uint32_t faultEnd;
        bool ramBreakpoint;
    };
    // Each fault blocks one step of Go: the halfword at a RAM breakpoint, DEMCR, or DHCSR.
    const Case cases[] = {
        {"a breakpoint that cannot be planted", kRam + 0x100, kRam + 0x102, true},
        {"the vector catch that cannot be read or written", DbgDev::kDemcr, DbgDev::kDemcr + 4, false},
        {"the run request that cannot be written", DbgDev::kDhcsr, DbgDev::kDhcsr + 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Attach();
        Connected();
        if (c.ramBreakpoint)
            ASSERT_EQ(m_driver->SetCodeBreak(0, kRam + 0x100, true, nullptr), 0);
        const uint64_t before = m_board->Instructions();
        m_board->Faults().SetFaultingRange(c.faultBegin, c.faultEnd);
        EXPECT_EQ(m_driver->Go(false), -1);
        m_board->Faults().ClearFaultingRange();
        EXPECT_TRUE(m_board->IsHalted());
        // A failed Go runs no instruction at all.
        EXPECT_EQ(m_board->Instructions(), before);
    }
}

TEST_F(STLinkTargetAccess, ABreakpointThatCannotBeTakenOutIsReported)
{
    Attach();
    Connected();
    ASSERT_EQ(m_driver->SetCodeBreak(0, kRam + 0x100, true, nullptr), 0);
    ASSERT_EQ(m_driver->Go(false), 0);
    m_board->Faults().SetFaultingRange(kRam + 0x100, kRam + 0x102);
    // Clearing a RAM breakpoint whose memory faults returns -1.
    EXPECT_EQ(m_driver->ClearCodeBreak(0, kRam + 0x100, 0), -1);
    m_board->Faults().ClearFaultingRange();
    ASSERT_EQ(m_driver->Stop(), 0);
}

TEST_F(STLinkTargetAccess, AProbeUnpluggedAtGoIsReported)
{
    Attach();
    Connected();
    StlinkSim_UnplugAfter(0, 0);
    const std::string error = ErrorOf([&] { m_driver->Go(false); });
    EXPECT_NE(error.find(LoadStr(32478)), std::string::npos) << error;
    EXPECT_EQ(m_driver->Disconnect(), 0);
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
}

TEST_F(STLinkTargetAccess, ABreakpointClearedBeforeTheHaltWasSeenStaysCleared)
{
    Attach();
    Connected();
    const uint32_t target = Sym("Accumulate");
    ASSERT_EQ(m_driver->SetCodeBreak(0, target, true, nullptr), 0);
    ASSERT_EQ(m_driver->Go(false), 0);
    ASSERT_TRUE(m_board->WaitForHalt(1000000));
    // The core stopped on it, but the driver has not looked yet when the breakpoint goes.
    ASSERT_EQ(m_driver->ClearCodeBreak(0, target, 0), 0);
    // The driver's set is empty even though the core had halted on the breakpoint, and the next Go
    // runs without stopping there.
    EXPECT_TRUE(m_driver->CodeBreaks().empty());
    ASSERT_EQ(m_driver->Go(false), 0);
    EXPECT_FALSE(m_board->WaitForHalt(50000));
    ASSERT_EQ(m_driver->Stop(), 0);
}

TEST_F(STLinkTargetAccess, WordAndHalfwordPiecesStayInsideOneKilobyteWindow)
{
    Attach();
    Connected();
    using Id = DbgCommandId;
    struct Case
    {
        const char* what;
        bool write;
        bool halfwords;
        uint32_t address;
        uint32_t count;
        std::vector<Transfer> expected;
    };
    // Pieces are split at 0x400 boundaries. From 0x200 that gives 512, then 1024, then 512. From
    // 0x3F8: 8 then 8. From 0x7FE: 2 then 2. From 0x102: 0x400-0x102 = 766, then 1100-766 = 334.
    const Case cases[] = {
        {"32-bit read from mid-window",
         false,
         false,
         kRam + 0x200,
         2048,
         {{Id::ReadMem32, kRam + 0x200, 512},
          {Id::ReadMem32, kRam + 0x400, 1024},
          {Id::ReadMem32, kRam + 0x800, 512}}},
        {"32-bit write across one boundary",
         true,
         false,
         kRam + 0x3F8,
         16,
         {{Id::WriteMem32, kRam + 0x3F8, 8}, {Id::WriteMem32, kRam + 0x400, 8}}},
        {"16-bit read across one boundary",
         false,
         true,
         kRam + 0x7FE,
         4,
         {{Id::ReadMem16, kRam + 0x7FE, 2}, {Id::ReadMem16, kRam + 0x800, 2}}},
        {"16-bit write from mid-window",
         true,
         true,
         kRam + 0x102,
         1100,
         {{Id::WriteMem16, kRam + 0x102, 766}, {Id::WriteMem16, kRam + 0x400, 334}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer = Pattern(c.count);
        const DkLocation location = At(c.address);
        // The log is cleared per case so that only this access's transfers are compared.
        StlinkSim_ClearBlocks();
        int16_t result = 0;
        if (c.write)
            result = c.halfwords ? m_driver->Write16(&location, c.count, buffer.data())
                                 : m_driver->Write32(&location, c.count, buffer.data());
        else
            result = c.halfwords ? m_driver->Read16(&location, c.count, buffer.data())
                                 : m_driver->Read32(&location, c.count, buffer.data());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Transfers(), c.expected);
    }
}

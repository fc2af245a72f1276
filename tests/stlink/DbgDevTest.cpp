// The device layer's transport and commands against the library stand-in and the board.
#include "StlinkFixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using DbgDevTest = StlinkFixture;

TEST_F(DbgDevTest, EnumeratesOpensAndDecodesTheVersion)
{
    StlinkSimProbe probe;
    probe.v = 2, probe.j = 37, probe.s = 26, probe.pid = 0x374B;
    StartBoard({}, probe);
    uint32_t count = 0;
    ASSERT_EQ(m_dev->EnumerateProbes(kLibraryDir, &count), 0);
    EXPECT_EQ(count, 1u);
    // The function set is chosen when the library is enumerated, so this holds before any probe is
    // opened.
    EXPECT_TRUE(m_dev->UsesNewerSet());
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(m_dev->IsOpen());
    EXPECT_TRUE(m_dev->IsV2Family());
    EXPECT_EQ(m_dev->Version().v, 2);
    EXPECT_EQ(m_dev->Version().j, 37);
    EXPECT_EQ(m_dev->Version().s, 26);
    // The vendor id is never set on the probe here, yet it is still expected to decode as 0x0483.
    EXPECT_EQ(m_dev->Version().vid, 0x0483);
    EXPECT_EQ(m_dev->Version().pid, 0x374B);
    EXPECT_EQ(StlinkSim_OpenCount(), 1u);
    // Decoding the version takes exactly one inbound ReadVersion command that carries 6 bytes of
    // data.
    auto version = BlocksOf(DbgCommandId::ReadVersion);
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].direction, STLINK_DIR_IN);
    EXPECT_EQ(version[0].dataLength, 6u);
    m_dev->CloseProbe();
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
}

TEST_F(DbgDevTest, FirmwareCheckGradesTheVersion)
{
    struct Case
    {
        uint8_t v, j;
        uint16_t pid;
        int expected;
    };
    // The grades follow the major version, the J number and the product id. For 0x3744, J10 is too
    // old, J12 is old and J13 passes. For 0x3748, J27 is old and J28 passes. Major version 3
    // passes already at J1.
    const Case cases[] = {
        {1, 10, 0x3744, DbgResult::FirmwareTooOld},
        {1, 12, 0x3744, DbgResult::FirmwareOld},
        {1, 13, 0x3744, DbgResult::Ok},
        {2, 27, 0x3748, DbgResult::FirmwareOld},
        {2, 28, 0x3748, DbgResult::Ok},
        {3, 1, 0x374E, DbgResult::Ok},
    };
    StartBoard();
    for (const auto& c : cases)
    {
        StlinkSimProbe probe;
        probe.v = c.v, probe.j = c.j, probe.pid = c.pid;
        // Each case replaces the attached probes, so the new DbgDev sees only that case's probe.
        StlinkSim_SetProbes({probe});
        DbgDev dev;
        EXPECT_EQ(dev.OpenProbe(kLibraryDir, 0, 0), c.expected) << int(c.v) << ".J" << int(c.j);
        // In this table, every product id except 0x3744 counts as the V2 family, including 0x374E
        // at major version 3.
        EXPECT_EQ(dev.IsV2Family(), c.pid != 0x3744);
    }
}

TEST_F(DbgDevTest, OpenRefusalsAreReportedAndNothingIsSent)
{
    StartBoard();
    struct Case
    {
        const char* what;
        std::vector<StlinkSimProbe> probes;
        uint32_t reenumerate;
        uint32_t index;
        int expected;
    };
    StlinkSimProbe inUse;
    inUse.usedByAnother = true;
    // Only STLINK_ENUMERATION_FAILED maps to EnumerateInUse. Any other non-zero re-enumeration
    // result, such as 7, maps to EnumerateFailed.
    const Case cases[] = {
        {"in use by another program", {inUse}, STLINK_OK, 0, DbgResult::InUse},
        {"index beyond the probes", {StlinkSimProbe{}}, STLINK_OK, 1, DbgResult::BadIndexOrOpen},
        {"no probe attached", {}, STLINK_OK, 0, DbgResult::NoProbe},
        {"enumeration reports 4181",
         {StlinkSimProbe{}},
         STLINK_ENUMERATION_FAILED,
         0,
         DbgResult::EnumerateInUse},
        {"enumeration fails", {StlinkSimProbe{}}, 7, 0, DbgResult::EnumerateFailed},
    };
    for (const auto& c : cases)
    {
        StlinkSim_SetProbes(c.probes);
        StlinkSim_SetReenumerateResult(c.reenumerate);
        DbgDev dev;
        EXPECT_EQ(dev.OpenAndInit(kLibraryDir, c.index, true, false, false, 0, true), c.expected) << c.what;
        EXPECT_FALSE(dev.IsOpen()) << c.what;
        EXPECT_TRUE(StlinkSim_Blocks().empty()) << c.what;
    }
}

TEST_F(DbgDevTest, LibraryIsLoadedOnlyByFullPathFromItsDirectory)
{
    StartBoard();
    // The test program's own directory holds no library, and the search path (which does lead
    // to the stand-in) is never asked.
    for (const char* directory : {static_cast<const char*>(nullptr), "", "lib", "/nonexistent/dir"})
    {
        DbgDev dev;
        // The count starts at 7 so the test can see that a failed load still resets it to zero.
        uint32_t count = 7;
        EXPECT_EQ(dev.EnumerateProbes(directory, &count), DbgResult::NoLibrary)
            << (directory ? directory : "null");
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(dev.LibraryBound());
    }
    // A directory that holds the library, under another name for the same file, binds it.
    auto directory = std::filesystem::temp_directory_path() / ("stlinklib" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::create_symlink(std::string(kLibraryDir) + "/" + DbgDev::kLibraryFile,
                                    directory / DbgDev::kLibraryFile);
    {
        DbgDev dev;
        uint32_t count = 0;
        EXPECT_EQ(dev.EnumerateProbes(directory.c_str(), &count), 0);
        EXPECT_EQ(count, 1u);
        // The directory is reported as it was passed, not as the place the link points to.
        EXPECT_EQ(dev.LibraryDirectory(), directory.string());
    }
    std::filesystem::remove_all(directory);
}

TEST_F(DbgDevTest, ReplyStatusesMapToResults)
{
    Connect();
    struct Case
    {
        uint16_t status;
        int expected;
    };
    // The statuses map as follows: 0x80 gives 0; 4 gives 7; 5 and 9 give 4; 17 and 24 to 26 give
    // 32; 27 gives 30; 28 gives 31; 29 gives 20; 48 and 49 give 33. The value 13, the value 0 and
    // an unlisted 0x1234 all give 19.
    const Case cases[] = {{0x80, 0}, {4, 7},   {5, 4},   {9, 4},      {17, 32}, {24, 32},
                          {25, 32},  {26, 32}, {27, 30}, {28, 31},    {29, 20}, {48, 33},
                          {49, 33},  {13, 19}, {0, 19},  {0x1234, 19}};
    for (const auto& c : cases)
    {
        StlinkSim_ForceNextStatus(c.status);
        // A forced status that travels through a real command must give the same result as the
        // static mapping.
        EXPECT_EQ(m_dev->WriteDebug32(0x20000000, 0, 0), c.expected) << c.status;
        EXPECT_EQ(DbgDev::MapReplyStatus(c.status), c.expected) << c.status;
    }
    // A register write the probe answers with 13 was done all the same.
    StlinkSim_ForceNextStatus(13);
    EXPECT_EQ(m_dev->WriteCoreRegister(0, 5, 0), 0);
}

TEST_F(DbgDevTest, FailedTransferAndClosedProbeAreReported)
{
    Connect();
    uint32_t value = 0;
    // A send result of 0 makes the transfer itself fail, which is reported as Transport for both
    // register reads and memory reads.
    StlinkSim_SetSendResult(0);
    EXPECT_EQ(m_dev->ReadDebug32(DbgDev::kDhcsr, &value, 0), DbgResult::Transport);
    EXPECT_EQ(m_dev->ReadMem32(0x20000000, &value, 4, nullptr, 0), DbgResult::Transport);
    // The send result is restored before closing, so the later failures come only from the closed
    // probe.
    StlinkSim_SetSendResult(STLINK_OK);
    m_dev->CloseProbe();
    EXPECT_EQ(m_dev->ReadDebug32(DbgDev::kDhcsr, &value, 0), DbgResult::NoProbe);
    EXPECT_EQ(m_dev->ReadMem16(0x20000000, &value, 2, nullptr, 0), DbgResult::NoProbe);
}

TEST_F(DbgDevTest, ByteTransfersUseTheirSizeRules)
{
    Connect();
    // Halted on the reset vector, before the start-up code initialises data: values are put in
    // place from the board's side.
    const uint32_t at = 0x20000041;
    ASSERT_TRUE(m_board->WriteMemory(at, 1, 0x5A));
    uint8_t byte = 0;
    ASSERT_EQ(m_dev->ReadMem8(at, &byte, 1, nullptr, 0), 0);
    EXPECT_EQ(byte, 0x5A);
    auto reads = BlocksOf(DbgCommandId::ReadMem8);
    ASSERT_EQ(reads.size(), 1u);
    // A one-byte read asks for length 1 at half-word 6 of the command. Its data phase, however,
    // moves 2 bytes.
    EXPECT_EQ(reads[0].Half(6), 1u);
    EXPECT_EQ(reads[0].dataLength, 2u);
    // The target address sits in the command's word at offset 2.
    EXPECT_EQ(reads[0].Word(2), at);

    StlinkSim_ClearBlocks();
    // A 65-byte buffer is one byte more than a byte transfer accepts, so both the read and the
    // write are refused.
    uint8_t big[65] = {};
    EXPECT_EQ(m_dev->ReadMem8(0x20000000, big, 65, nullptr, 0), DbgResult::BadArgument);
    EXPECT_EQ(m_dev->WriteMem8(0x20000000, big, 65, nullptr, 0), DbgResult::BadArgument);
    uint32_t word = 0;
    // Each of these is refused: a word access at an address that is not word-aligned, a word
    // length that is not a multiple of 4, and a half-word access at an odd address.
    EXPECT_EQ(m_dev->ReadMem32(0x20000002, &word, 4, nullptr, 0), DbgResult::BadArgument);
    EXPECT_EQ(m_dev->ReadMem32(0x20000000, &word, 3, nullptr, 0), DbgResult::BadArgument);
    EXPECT_EQ(m_dev->ReadMem16(0x20000001, &word, 2, nullptr, 0), DbgResult::BadArgument);
    // A zero-length read succeeds without touching the probe.
    EXPECT_EQ(m_dev->ReadMem32(0x20000000, &word, 0, nullptr, 0), 0);
    // Neither the refused calls nor the empty read sent any block.
    EXPECT_TRUE(StlinkSim_Blocks().empty());
}

TEST_F(DbgDevTest, AnyLengthReadSplitsAtWordsAndKilobytes)
{
    Connect();
    std::vector<uint8_t> pattern(7);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        // The seven bytes 0x20000FFE to 0x20001004 are seeded from the board's side and straddle
        // the word boundary at 0x20001000.
        ASSERT_TRUE(m_board->WriteMemory(0x20000FFE + static_cast<uint32_t>(i), 1, pattern[i]));
    }

    std::vector<uint8_t> read(7);
    ASSERT_EQ(m_dev->ReadMemAny(0x20000FFE, read.data(), 7, nullptr, 0), 0);
    EXPECT_EQ(read, pattern);
    struct Expected
    {
        DbgCommandId transfer;
        uint32_t address;
        uint16_t length;
    };
    // The 7 bytes split into three transfers: 2 bytes read as bytes up to the aligned address
    // 0x20001000, one whole word, and then the single trailing byte at 0x20001004.
    const Expected expected[] = {{DbgCommandId::ReadMem8, 0x20000FFE, 2},
                                 {DbgCommandId::ReadMem32, 0x20001000, 4},
                                 {DbgCommandId::ReadMem8, 0x20001004, 1}};
    std::vector<StlinkSimBlock> transfers;
    // Only the data transfers are kept, which leaves out version, status and other blocks.
    for (const auto& block : StlinkSim_Blocks())
        if (IsOf(block, DbgCommandId::ReadMem8) || IsOf(block, DbgCommandId::ReadMem32))
            transfers.push_back(block);
    ASSERT_EQ(transfers.size(), std::size(expected));
    for (size_t i = 0; i < transfers.size(); ++i)
    {
        EXPECT_TRUE(IsOf(transfers[i], expected[i].transfer)) << i;
        EXPECT_EQ(transfers[i].Word(2), expected[i].address) << i;
        EXPECT_EQ(transfers[i].Half(6), expected[i].length) << i;
    }
}

TEST_F(DbgDevTest, AnyLengthWriteNeverCrossesAKilobyteAndLandsByteExact)
{
    Connect();
    // The start address is deliberately unaligned, and 3000 bytes run across several kilobyte
    // boundaries.
    const uint32_t address = 0x20000103;
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t before = 0;
    // The byte just below the start is saved, so the test can show the write does not spill
    // backwards.
    ASSERT_EQ(m_dev->ReadMem8(address - 1, &before, 1, nullptr, 0), 0);
    ASSERT_EQ(m_dev->WriteMemAny(address, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0), 0);

    for (const auto& block : BlocksOf(DbgCommandId::WriteMem32))
    {
        uint32_t start = block.Word(2), length = block.Half(6);
        EXPECT_LE(length, 1024u);
        // A block's first and last byte must lie in the same kilobyte. For example, 1024 bytes
        // from 0x20000400 end at 0x200007FF, and both give 0x80001 when divided by 1024.
        EXPECT_EQ(start / 1024, (start + length - 1) / 1024) << std::hex << start;
    }
    std::vector<uint8_t> back(data.size());
    // The read-back splits its transfers on its own, so this also checks the write's byte-exact
    // edges.
    ASSERT_EQ(m_dev->ReadMemAny(address, back.data(), static_cast<uint32_t>(back.size()), nullptr, 0), 0);
    EXPECT_EQ(back, data);
    uint8_t after = 0;
    ASSERT_EQ(m_dev->ReadMem8(address - 1, &after, 1, nullptr, 0), 0);
    EXPECT_EQ(after, before);
}

TEST_F(DbgDevTest, HalfwordTransfersNeedTheirFirmware)
{
    struct Case
    {
        uint8_t v, j;
        uint16_t pid;
        int expected;
    };
    const Case cases[] = {{1, 13, 0x3744, DbgResult::NotSupported},
                          {2, 25, 0x3748, DbgResult::NotSupported},
                          {2, 26, 0x3748, DbgResult::Ok}};
    for (const auto& c : cases)
    {
        StlinkSimProbe probe;
        probe.v = c.v, probe.j = c.j, probe.pid = c.pid;
        // The previous device is dropped before Connect opens the next case's probe.
        m_dev.reset();
        Connect({}, probe);
        ASSERT_TRUE(m_board->WriteMemory(0x20000042, 2, 0x1234));
        uint16_t half = 0;
        EXPECT_EQ(m_dev->ReadMem16(0x20000042, &half, 2, nullptr, 0), c.expected) << int(c.j);
        // An unsupported half-word read is refused before anything is sent, so no ReadMem16 block
        // appears.
        EXPECT_EQ(BlocksOf(DbgCommandId::ReadMem16).size(), c.expected == 0 ? 1u : 0u);
        if (c.expected == 0)
        {
            EXPECT_EQ(half, 0x1234);
        }
        // A hard reset is refused only for product id 0x3744, whatever the J number.
        EXPECT_EQ(m_dev->TargetHardReset(2), c.pid == 0x3744 ? DbgResult::NotSupported : DbgResult::Ok);
    }
}

TEST_F(DbgDevTest, FaultingAccessReportsStatusAndAddress)
{
    struct Case
    {
        uint8_t j;
        DbgCommandId status; // the last-access status command the firmware has
        bool reportsAddress;
    };
    // J37 firmware has the long status command, which also reports the faulting address. J14 has
    // only the short one, so the address stays 0.
    for (const Case& c : {Case{37, DbgCommandId::ReadLastAccessStatusLong, true},
                          Case{14, DbgCommandId::ReadLastAccessStatus, false}})
    {
        StlinkSimProbe probe;
        probe.j = c.j;
        m_dev.reset();
        Connect({}, probe);
        // The 16-byte read from 0x200000F8 covers up to 0x20000107, which overlaps the faulting
        // range that starts at 0x20000100.
        m_board->Faults().SetFaultingRange(0x20000100, 0x20000104);
        uint8_t buffer[16] = {};
        uint32_t fault = 0;
        EXPECT_EQ(m_dev->ReadMem32(0x200000F8, buffer, 16, &fault, 0), DbgResult::TargetFault);
        EXPECT_EQ(fault, c.reportsAddress ? 0x20000100u : 0u);
        // A fault is followed by exactly one status query of the kind the firmware supports.
        EXPECT_EQ(BlocksOf(c.status).size(), 1u);
        m_board->Faults().ClearFaultingRange();
        // Once the range is cleared, the same read succeeds, so no fault state is left behind.
        EXPECT_EQ(m_dev->ReadMem32(0x200000F8, buffer, 16, &fault, 0), 0);
    }
}

TEST_F(DbgDevTest, ClockIndexesSendTheirDividers)
{
    Connect();
    struct Case
    {
        bool swd;
        uint32_t index;
        uint16_t divider;
    };
    // Each clock index sends a fixed divider. For SWD, indexes 0, 1, 6, 10 and 11 send 0, 1, 40,
    // 798 and 1. For JTAG, indexes 0, 3, 6 and 9 send 4, 32, 256 and 32.
    const Case cases[] = {{true, 0, 0},  {true, 1, 1},   {true, 6, 40},   {true, 10, 798}, {true, 11, 1},
                          {false, 0, 4}, {false, 3, 32}, {false, 6, 256}, {false, 9, 32}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(c.swd ? m_dev->SetSwdClock(c.index) : m_dev->SetJtagClock(c.index), 0);
        EXPECT_EQ(c.swd ? StlinkSim_SwdDivider(0) : StlinkSim_JtagDivider(0), c.divider) << c.index;
    }
    // The device remembers the last index set for each interface.
    EXPECT_EQ(m_dev->SwdClockIndex(), 11u);
    EXPECT_EQ(m_dev->JtagClockIndex(), 9u);

    StlinkSimProbe old;
    // J21 firmware on 0x3748 cannot set either clock, and the refusal comes before any SetSwdClock
    // block is sent.
    old.v = 2, old.j = 21, old.pid = 0x3748;
    m_dev.reset();
    Connect({}, old);
    EXPECT_EQ(m_dev->SetSwdClock(0), DbgResult::NotSupported);
    EXPECT_EQ(m_dev->SetJtagClock(0), DbgResult::NotSupported);
    EXPECT_TRUE(BlocksOf(DbgCommandId::SetSwdClock).empty());
}

TEST_F(DbgDevTest, TargetVoltageFromTheProbesReadings)
{
    StlinkSimProbe probe;
    probe.targetVolts = 3.3;
    Connect({}, probe);
    float volts = 0;
    ASSERT_EQ(m_dev->ReadTargetVoltage(&volts), 0);
    // The voltage is computed from the probe's readings, so it is compared within 0.01 V.
    EXPECT_NEAR(volts, 3.3, 0.01);
}

TEST_F(DbgDevTest, RegistersReadAndWrittenOnTheHaltedCore)
{
    Connect();
    ASSERT_EQ(m_dev->WriteCoreRegister(0, 0x11223344, 0), 0);
    ASSERT_EQ(m_dev->WriteCoreRegister(12, 0xCAFEF00D, 0), 0);
    ASSERT_EQ(m_dev->ReadAllRegisters(0), 0);
    const auto& core = m_dev->CoreRegisters();
    EXPECT_EQ(core.r[0], 0x11223344u);
    EXPECT_EQ(core.r[12], 0xCAFEF00Du);
    // The core is halted at the reset vector. The pc is ResetHandler, and the main stack pointer
    // equals the first word of flash.
    EXPECT_EQ(core.pc, Sym("ResetHandler"));
    EXPECT_EQ(core.xpsr, 0x01000000u);
    EXPECT_EQ(core.epsr, 0x01000000u);
    EXPECT_EQ(core.msp, BoardRead32(0x08000000));
    uint32_t r12 = 0;
    // A single-register read must agree with the value written earlier.
    ASSERT_EQ(m_dev->ReadCoreRegister(12, &r12, 0), 0);
    EXPECT_EQ(r12, 0xCAFEF00Du);
    ASSERT_EQ(m_dev->ReadFpuRegisters(0), 0);

    // Reading registers of a running core fails, and leaves no stale values.
    ASSERT_EQ(m_dev->RunCore(false, 0), 0);
    EXPECT_NE(m_dev->ReadAllRegisters(0), 0);
    // After the failure, the cached register set is zeroed rather than keeping the earlier
    // 0x11223344.
    EXPECT_EQ(m_dev->CoreRegisters().r[0], 0u);
}

TEST_F(DbgDevTest, FpuBlockNeedsItsFirmware)
{
    StlinkSimProbe probe;
    probe.v = 1, probe.j = 13, probe.pid = 0x3744;
    Connect({}, probe);
    // Firmware 1.J13 on 0x3744 is refused the FPU block without any command being sent.
    EXPECT_EQ(m_dev->ReadFpuRegisters(0), DbgResult::NotSupported);
    EXPECT_TRUE(BlocksOf(DbgCommandId::ReadFpuRegisters).empty());
}

TEST_F(DbgDevTest, SwoCountIsNeverTrustedBeyondTheCallersBuffer)
{
    Connect();
    ASSERT_EQ(m_dev->StartSwoCapture(2000000, 4096), 0);
    constexpr uint32_t kCapacity = 16 * 1024;
    auto buffer = std::make_unique<uint8_t[]>(kCapacity);
    StlinkSim_ForceSwoCount(65535);
    uint32_t count = 0;
    ASSERT_EQ(m_dev->ReadSwo(buffer.get(), kCapacity, &count), 0);
    // The count is clamped to the caller's 16384-byte capacity.
    EXPECT_EQ(count, kCapacity);
    // Blocks with no command bytes are the data-only SWO reads, and none of them may ask for more
    // than the buffer holds.
    for (const auto& block : StlinkSim_Blocks())
        if (block.cdbLength == 0)
        {
            EXPECT_LE(block.dataLength, kCapacity);
        }
    uint16_t reported = 0;
    EXPECT_EQ(m_dev->GetSwoByteCount(&reported), 0);
    // The raw byte count is reported unclamped, since no buffer is involved.
    EXPECT_EQ(reported, 65535);
    // Null output pointers are refused for both queries.
    EXPECT_EQ(m_dev->GetSwoByteCount(nullptr), DbgResult::BadArgument);
    EXPECT_EQ(m_dev->ReadSwoBytes(nullptr, 4), DbgResult::BadArgument);
}

TEST_F(DbgDevTest, SwoCarriesTheFirmwaresText)
{
    Connect();
    // ITM on, stimulus port 0 enabled, then let the firmware print its greeting.
    ASSERT_EQ(m_dev->WriteDebug32(DbgDev::kDemcr, 1u << 24, 0), 0);
    ASSERT_EQ(m_dev->WriteDebug32(0xE0000FB0, 0xC5ACCE55, 0), 0);
    ASSERT_EQ(m_dev->WriteDebug32(0xE0000E80, 0x00010001, 0), 0);
    ASSERT_EQ(m_dev->WriteDebug32(0xE0000E00, 1, 0), 0);
    ASSERT_EQ(m_dev->StartSwoCapture(2000000, 4096), 0);
    ASSERT_EQ(m_dev->RunCore(false, 0), 0);
    // The board runs 200000 instructions so the firmware can print.
    ASSERT_TRUE(m_board->WaitForInstructions(200000));

    std::string text;
    std::vector<uint8_t> buffer(512);
    // The test polls up to 1000 times and stops once the whole greeting has been collected.
    for (int attempt = 0; attempt < 1000 && text.find("Hello, SWO!\n") == std::string::npos; ++attempt)
    {
        uint32_t count = 0;
        ASSERT_EQ(m_dev->ReadSwo(buffer.data(), static_cast<uint32_t>(buffer.size()), &count), 0);
        // Instrumentation packets of one byte: a header 0x01 then the character.
        for (uint32_t i = 0; i + 1 < count; i += 2)
            if (buffer[i] == 0x01)
                text += static_cast<char>(buffer[i + 1]);
        // An empty read lets the board run further before the next poll.
        if (count == 0)
        {
            ASSERT_TRUE(m_board->WaitForInstructions(100000));
        }
    }
    EXPECT_NE(text.find("Hello, SWO!\n"), std::string::npos) << text;
    EXPECT_EQ(m_dev->StopSwoCapture(), 0);
}

TEST_F(DbgDevTest, OpensTheProbeWithTheRequestedSerial)
{
    StartBoard();
    StlinkSimProbe first, second;
    first.serial = "SERIAL-ONE";
    second.serial = "SERIAL-TWO";
    StlinkSim_SetProbes({first, second});
    {
        DbgDev dev;
        // Only the probe with the matching serial is opened, even though two are attached.
        EXPECT_EQ(dev.OpenStlink(kLibraryDir, "SERIAL-TWO", false), 0);
        EXPECT_EQ(StlinkSim_OpenCount(), 1u);
        STLinkDeviceInfo info{};
        // The info index counts all enumerated probes, so with two probes index 2 is out of range.
        ASSERT_EQ(dev.GetProbeInfo(1, &info, sizeof info), 0);
        EXPECT_STREQ(info.SerialNumber, "SERIAL-TWO");
        EXPECT_EQ(dev.GetProbeInfo(2, &info, sizeof info), DbgResult::BadArgument);
        STLinkDeviceInfo2 info2{};
        // The second info query also reaches probes that are not open, such as the first one here.
        ASSERT_EQ(dev.GetProbeInfo2(0, &info2, sizeof info2), 0);
        EXPECT_STREQ(info2.SerialNumber, "SERIAL-ONE");
    }
    DbgDev dev;
    // With two probes attached, an unknown serial is refused. With only one attached, the same
    // call opens it.
    EXPECT_EQ(dev.OpenStlink(kLibraryDir, "SERIAL-THREE", true), DbgResult::NoSuchSerial);
    StlinkSim_SetProbes({first});
    EXPECT_EQ(dev.OpenStlink(kLibraryDir, "SERIAL-THREE", true), 0);
}

TEST_F(DbgDevTest, OpenAndInitStopsWhereTheProbeRefusesToInitialise)
{
    StlinkSimProbe stuck;
    stuck.mode = 0, stuck.modeExtra = 2; // a mode the probe will not leave
    StartBoard({}, stuck);
    // The probe cannot be moved out of its mode, so initialisation stops before entering debug
    // mode or writing any debug register.
    EXPECT_EQ(m_dev->OpenAndInit(kLibraryDir, 0, true, false, false, 0, true), DbgResult::ExitRefused);
    EXPECT_FALSE(m_dev->InDebugMode());
    EXPECT_TRUE(BlocksOf(DbgCommandId::EnterDebugMode).empty());
    EXPECT_TRUE(BlocksOf(DbgCommandId::WriteDebug32).empty());

    // Old but usable firmware is passed on once debugging has started.
    StlinkSimProbe old;
    old.v = 2, old.j = 27, old.pid = 0x3748;
    StlinkSim_SetProbes({old});
    DbgDev dev;
    // The old-firmware grade is returned, yet the device is in debug mode and the board is halted.
    EXPECT_EQ(dev.OpenAndInit(kLibraryDir, 0, true, false, false, 0, true), DbgResult::FirmwareOld);
    EXPECT_TRUE(dev.InDebugMode());
    EXPECT_TRUE(m_board->IsHalted());
}

TEST_F(DbgDevTest, LibraryOfTheOlderKindIsDrivenThroughItsOwnSet)
{
    DbgDev dev;
    uint32_t count = 0;
    // This directory holds the library of the older kind, so the older function set is bound.
    ASSERT_EQ(dev.EnumerateProbes(ZEL_STLINK_OLDER_LIBRARY_DIR, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(dev.LibraryBound());
    EXPECT_FALSE(dev.UsesNewerSet());
    STLinkDeviceInfo info{};
    // Both probe-info queries need the newer set.
    EXPECT_EQ(dev.GetProbeInfo(0, &info, sizeof info), DbgResult::NotSupported);
    EXPECT_EQ(dev.GetProbeInfo2(0, &info, sizeof info), DbgResult::NotSupported);
    // Its default probe answers through STMass_SendCommand.
    ASSERT_EQ(dev.OpenProbe(nullptr, 0, 0), 0);
    EXPECT_EQ(dev.Version().pid, StlinkSimProbe{}.pid);
    EXPECT_EQ(dev.Version().j, StlinkSimProbe{}.j);
    // Reading the mode succeeds, and the default probe reports mode 1.
    EXPECT_EQ(dev.ReadCurrentMode(), 0);
    EXPECT_EQ(dev.CurrentMode(), 1);
    dev.CloseProbe();
    EXPECT_FALSE(dev.IsOpen());
}

// The library stand-in answers malformed blocks with the bad-parameter status and never writes
// past the caller's buffer.
#include "StlinkFixture.h"

#include <algorithm>
#include <cstring>

namespace
{
STLinkDeviceRequest Block(std::initializer_list<uint8_t> cdb, uint8_t direction, void* buffer,
                          uint32_t length)
{
    STLinkDeviceRequest request{};
    request.CDBLength = STLINK_CDB_LENGTH;
    std::copy(cdb.begin(), cdb.end(), request.CDBByte);
    request.InputRequest = direction;
    request.Buffer = buffer;
    request.BufferLength = length;
    request.SenseLength = STLINK_SENSE_LENGTH;
    return request;
}

// A block as the command's row opens it, followed by its parameters (from byte 3 on).
STLinkDeviceRequest Block(DbgCommandId id, std::initializer_list<uint8_t> parameters, void* buffer,
                          uint32_t length)
{
    const DbgCommand& row = DbgCommandOf(id);
    STLinkDeviceRequest request = Block({row.command, row.sub}, row.direction, buffer, length);
    std::copy(parameters.begin(), parameters.end(), request.CDBByte + 2);
    return request;
}

StlinkSimProbe V2ProbeSerial(const std::string& serial)
{
    StlinkSimProbe probe;
    probe.serial = serial;
    return probe;
}

uint16_t StatusOf(const uint8_t* reply)
{
    return static_cast<uint16_t>(reply[0] | reply[1] << 8);
}
} // namespace

using StlinkSimTest = StlinkFixture;

TEST_F(StlinkSimTest, MalformedBlocksGetTheBadParameterStatus)
{
    Connect();
    STLinkHandle handle = nullptr;
    // The probe is the fixture's; a second open of it is refused.
    EXPECT_EQ(STLink_OpenDevice(0, 0, 0, &handle), STLINK_DEVICE_IN_USE);
    m_dev->CloseProbe();
    ASSERT_EQ(STLink_OpenDevice(0, 0, 0, &handle), STLINK_OK);

    struct Case
    {
        const char* what;
        STLinkDeviceRequest request;
    };
    uint8_t reply[8] = {};
    auto badLength = Block(DbgCommandId::ReadDebug32, {}, reply, 8);
    badLength.CDBLength = 6;
    auto wrongDirection = Block(DbgCommandId::ReadDebug32, {0xF0, 0xED, 0x00, 0xE0}, reply, 8);
    wrongDirection.InputRequest = STLINK_DIR_OUT;
    const Case cases[] = {
        {"command block length not 10", badLength},
        {"unknown command", Block({0xE9, 0x00}, STLINK_DIR_IN, reply, 2)},
        {"unknown sub-command", Block({0xF2, 0x99}, STLINK_DIR_IN, reply, 2)},
        {"wrong direction", wrongDirection},
        {"unaligned debug access", Block(DbgCommandId::ReadDebug32, {0xF1, 0xED, 0x00, 0xE0}, reply, 8)},
        {"unknown interface", Block(DbgCommandId::EnterDebugMode, {0x55}, reply, 2)},
        {"reset pin action beyond 2", Block(DbgCommandId::TargetHardReset, {0x07}, reply, 2)},
        {"access port never opened",
         Block(DbgCommandId::ReadDebug32, {0xF0, 0xED, 0x00, 0xE0, 0x03}, reply, 8)},
    };
    for (auto c : cases)
    {
        std::memset(reply, 0xEE, sizeof reply);
        ASSERT_EQ(STLink_SendCommand(handle, &c.request, 5000), STLINK_OK) << c.what;
        EXPECT_EQ(StatusOf(reply), kStlinkSimStatusBadParam) << c.what;
    }
    EXPECT_EQ(STLink_SendCommand(handle, nullptr, 5000), 0u);
    EXPECT_EQ(STLink_SendCommand(nullptr, &badLength, 5000), 0u);
    STLink_CloseDevice(handle);
}

TEST_F(StlinkSimTest, RepliesNeverRunPastTheCallersBuffer)
{
    Connect();
    m_dev->CloseProbe();
    STLinkHandle handle = nullptr;
    ASSERT_EQ(STLink_OpenDevice(0, 0, 0, &handle), STLINK_OK);

    struct Case
    {
        const char* what;
        DbgCommandId command;
        std::initializer_list<uint8_t> parameters;
        uint32_t fullReply;
    };
    const Case cases[] = {
        {"all registers", DbgCommandId::ReadAllRegisters, {}, 88},
        {"floating-point registers", DbgCommandId::ReadFpuRegisters, {}, 136},
        {"version", DbgCommandId::ReadVersion, {}, 6},
        {"extended access status", DbgCommandId::ReadLastAccessStatusLong, {}, 12},
        {"32-bit read asking more than the buffer",
         DbgCommandId::ReadMem32,
         {0x00, 0x00, 0x00, 0x20, 0x00, 0x04},
         1024},
    };
    for (const auto& c : cases)
    {
        for (uint32_t given : {0u, 1u, 3u})
        {
            // A heap block of exactly the size given: the sanitizer reports any write beyond it.
            auto buffer = std::make_unique<uint8_t[]>(given + 1);
            auto request = Block(c.command, c.parameters, given ? buffer.get() : nullptr, given);
            buffer[given] = 0x5A;
            EXPECT_EQ(STLink_SendCommand(handle, &request, 5000), STLINK_OK) << c.what;
            EXPECT_EQ(buffer[given], 0x5A) << c.what << " with " << given << " bytes";
        }
    }
    // The SWO read copies what it holds, never more than asked.
    auto start = Block(DbgCommandId::StartSwoCapture, {0x00, 0x10, 0x80, 0x84, 0x1E, 0x00}, nullptr, 0);
    ASSERT_EQ(STLink_SendCommand(handle, &start, 5000), STLINK_OK);
    StlinkSim_ForceSwoCount(65535);
    uint8_t small[5] = {0, 0, 0, 0, 0x5A};
    STLinkDeviceRequest swo{};
    swo.InputRequest = STLINK_DIR_SWO;
    swo.Buffer = small;
    swo.BufferLength = 4;
    ASSERT_EQ(STLink_SendCommand(handle, &swo, 5000), STLINK_OK);
    EXPECT_EQ(small[4], 0x5A);
    STLink_CloseDevice(handle);
}

TEST_F(StlinkSimTest, CommandsMissingFromTheFirmwareAreRefused)
{
    StlinkSimProbe old;
    old.v = 2, old.j = 20, old.pid = 0x3748;
    StartBoard({}, old);
    STLinkHandle handle = nullptr;
    ASSERT_EQ(STLink_OpenDevice(0, 0, 0, &handle), STLINK_OK);
    uint8_t reply[2] = {};
    auto clock = Block(DbgCommandId::SetSwdClock, {0x01, 0x00}, reply, 2);
    ASSERT_EQ(STLink_SendCommand(handle, &clock, 5000), STLINK_OK);
    EXPECT_EQ(StatusOf(reply), kStlinkSimStatusBadParam);
    EXPECT_FALSE(StlinkSim_SwdDivider(0).has_value());
    // Target accesses need debug mode.
    auto read = Block(DbgCommandId::ReadDebug32, {0xF0, 0xED, 0x00, 0xE0}, reply, 2);
    ASSERT_EQ(STLink_SendCommand(handle, &read, 5000), STLINK_OK);
    EXPECT_EQ(StatusOf(reply), kStlinkSimStatusBadParam);
    STLink_CloseDevice(handle);
}

TEST_F(StlinkSimTest, UnpluggedProbeFailsTheTransfer)
{
    Connect();
    m_board->Faults().SetProbeGone(true);
    uint32_t value = 0;
    EXPECT_EQ(m_dev->ReadDebug32(DbgDev::kDhcsr, &value, 0), DbgResult::Transport);
    m_board->Faults().SetProbeGone(false);
    EXPECT_EQ(m_dev->ReadDebug32(DbgDev::kDhcsr, &value, 0), 0);
}

TEST_F(StlinkSimTest, MemoryBlockReachesARunningCoreAsOneTransaction)
{
    // A RAM loop stores its counter at both ends of a 4 KB buffer: read in one go, the two agree
    // (give or take the store between them); were the block read word by word, the core would
    // run a quantum of instructions before each word.
    constexpr uint32_t kCode = 0x20008000;
    constexpr uint32_t kBuffer = 0x20009000;
    constexpr uint32_t kLength = 4096;
    // adds r0, #1 ; str r0, [r1] ; str r0, [r2] ; b back to the adds
    const uint16_t loop[] = {0x3001, 0x6008, 0x6010, 0xE7FB};
    Connect();
    for (size_t i = 0; i < std::size(loop); ++i)
        ASSERT_TRUE(m_board->WriteMemory(kCode + 2 * static_cast<uint32_t>(i), 2, loop[i]));
    ASSERT_EQ(m_dev->WriteCoreRegister(0, 0, 0), 0);
    ASSERT_EQ(m_dev->WriteCoreRegister(1, kBuffer, 0), 0);
    ASSERT_EQ(m_dev->WriteCoreRegister(2, kBuffer + kLength - 4, 0), 0);
    ASSERT_EQ(m_dev->WriteCoreRegister(15, kCode, 0), 0);
    ASSERT_EQ(m_dev->RunCore(false, 0), 0);
    ASSERT_TRUE(m_board->WaitForInstructions(10000));
    m_dev->CloseProbe();
    STLinkHandle handle = nullptr;
    ASSERT_EQ(STLink_OpenDevice(0, 0, 0, &handle), STLINK_OK);

    std::vector<uint8_t> bytes(kLength);
    auto read = Block({0xF2, 0x07, 0x00, 0x90, 0x00, 0x20, 0x00, 0x10}, STLINK_DIR_IN, bytes.data(), kLength);
    ASSERT_EQ(STLink_SendCommand(handle, &read, 5000), STLINK_OK);
    uint32_t first = 0;
    uint32_t last = 0;
    std::memcpy(&first, bytes.data(), 4);
    std::memcpy(&last, bytes.data() + kLength - 4, 4);
    EXPECT_GT(first, 0u);
    EXPECT_LE(std::max(first, last) - std::min(first, last), 1u) << "first " << first << ", last " << last;
    STLink_CloseDevice(handle);
}

TEST_F(StlinkSimTest, LogKeepsTheMostRecentBlocksAndCountsThemAll)
{
    Connect();
    m_dev->CloseProbe();
    STLinkHandle handle = nullptr;
    ASSERT_EQ(STLink_OpenDevice(0, 0, 0, &handle), STLINK_OK);
    StlinkSim_ClearBlocks();
    constexpr uint32_t kExtra = 10;
    const uint32_t total = static_cast<uint32_t>(kStlinkSimBlocksKept) + kExtra;
    uint8_t reply[8] = {};
    for (uint32_t i = 0; i < total; ++i)
    {
        uint32_t address = 0x20000000 + 4 * i;
        auto request = Block({0xF2, 0x36, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)},
                             STLINK_DIR_IN, reply, sizeof reply);
        ASSERT_EQ(STLink_SendCommand(handle, &request, 5000), STLINK_OK);
    }
    auto kept = StlinkSim_Blocks();
    ASSERT_EQ(kept.size(), kStlinkSimBlocksKept);
    EXPECT_EQ(StlinkSim_BlockCount(), total);
    EXPECT_EQ(kept.front().Word(2), 0x20000000 + 4 * kExtra) << "the oldest ones went";
    EXPECT_EQ(kept.back().Word(2), 0x20000000 + 4 * (total - 1));
    StlinkSim_ClearBlocks();
    EXPECT_TRUE(StlinkSim_Blocks().empty());
    EXPECT_EQ(StlinkSim_BlockCount(), 0u);
    STLink_CloseDevice(handle);
}

TEST_F(StlinkSimTest, ProbeUnpluggedMidCommandAnswersNothingMoreAndLeavesTheList)
{
    Connect();
    StlinkSim_SetProbes({StlinkSimProbe{}, V2ProbeSerial("066DFF0000000000BBBBBBBB")});
    StlinkSim_AttachBoard(m_board.get());
    m_dev = std::make_unique<DbgDev>();
    ASSERT_EQ(Open(), 0);
    StlinkSim_UnplugAfter(0, 2);
    uint32_t value = 0;
    EXPECT_EQ(m_dev->ReadVersion(), 0);
    EXPECT_EQ(m_dev->ReadCurrentMode(), 0);
    EXPECT_EQ(m_dev->ReadDebug32(DbgDev::kDhcsr, &value, 0), DbgResult::Transport);
    EXPECT_EQ(m_dev->ReadCurrentMode(), DbgResult::Transport);
    EXPECT_FALSE(StlinkSim_Present(0));
    EXPECT_EQ(STLink_GetNbDevices(0), 1u);
    STLinkDeviceInfo info{};
    ASSERT_EQ(STLink_GetDeviceInfo(0, 0, &info, sizeof info), STLINK_OK);
    EXPECT_STREQ(info.SerialNumber, "066DFF0000000000BBBBBBBB") << "the probe after it moved up";
    EXPECT_NE(STLink_GetDeviceInfo(0, 1, &info, sizeof info), STLINK_OK);
    m_dev->CloseProbe();
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
    const uint64_t spent = StlinkSim_SendNanoseconds();
    EXPECT_GT(spent, 0u) << "every send is timed";
    StlinkSim_SetProbes({StlinkSimProbe{}});
    EXPECT_TRUE(StlinkSim_Present(0));
    EXPECT_EQ(StlinkSim_SendNanoseconds(), 0u);
}

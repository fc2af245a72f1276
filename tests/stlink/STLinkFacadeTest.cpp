// The ST-LINK probe driver bound as the driver core's current driver and reached the way the
// entries reach it, through the probe-driver facade: the connect with its core and device checks
// on the simulated board, memory through the memory filter, and the session's end.
#include "BoardAddresses.h"
#include "STLinkThroughFacade.h"

#include <algorithm>
#include <set>

namespace
{
constexpr uint32_t kCpuId = 0xE000ED00;
constexpr uint32_t kRomTable = 0xE00FF000;

// Every address the probe was asked to read a word from, by a debug read or a 32-bit transfer.
std::set<uint32_t> WordsRead()
{
    std::set<uint32_t> addresses;
    for (const auto& block : StlinkSim_Blocks())
        if (StlinkFixture::IsOfRow(block, DbgCommandId::ReadDebug32) ||
            StlinkFixture::IsOfRow(block, DbgCommandId::ReadMem32))
            addresses.insert(block.Word(2));
    return addresses;
}
} // namespace

TEST_F(STLinkThroughFacade, ConnectReadsTheCpuIdAndTheRomTableAndAcceptsTheDevice)
{
    Bound({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--device", "STM32F407VG"});
    StlinkSim_ClearBlocks();
    int16_t result = -1;
    ASSERT_EQ(ErrorOf([&] { result = JtagConnect(); }), "");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(m_driver->IsConnected());
    EXPECT_TRUE(HostLog::Instance().Contains("Connected to ST-Link/V2-1 [SWD mode"))
        << HostLog::Instance().All();

    const std::set<uint32_t> read = WordsRead();
    EXPECT_TRUE(read.count(kCpuId));
    EXPECT_EQ(JtagCoreRevision(), 0u) << "the Cortex-M4 board's CPUID variant";
    // The table's entries up to its end marker, the identification of the components they name
    // (the SCS among them), and the table's own peripheral ids 1 and 2.
    for (uint32_t offset = 0; offset <= 0x18; offset += 4)
        EXPECT_TRUE(read.count(kRomTable + offset)) << std::hex << offset;
    EXPECT_TRUE(read.count(0xE000EFD0));
    EXPECT_TRUE(read.count(0xE000EFFC));
    EXPECT_TRUE(read.count(kRomTable + 0xFE4));
    EXPECT_TRUE(read.count(kRomTable + 0xFE8));
}

TEST_F(STLinkThroughFacade, ConnectRefusesACoreOrDeviceOtherThanTheBoards)
{
    struct Case
    {
        const char* cpu;
        bool faultingRomTable;
        const char* error;
    } cases[] = {
        {"Cortex-M3", false, "Selected core (Cortex-M3) is not same as the target core (Cortex-M4)"},
        // A ROM table that cannot be read shows no identity an STM32 device has.
        {"Cortex-M4", true, "The selected device does not match the target device"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cpu);
        Bound({"--cpu", c.cpu, "--drv_interface", "swd", "--device", "STM32F407VG"});
        if (c.faultingRomTable)
            m_board->Faults().SetFaultingRange(kRomTable, kRomTable + 0x1000);
        EXPECT_NE(ErrorOf([] { JtagConnect(); }).find(c.error), std::string::npos)
            << HostLog::Instance().All();
        m_board->Faults().ClearAll();
        EXPECT_EQ(ErrorOf([] { JtagEndSession(); }), "");
        EXPECT_EQ(StlinkSim_OpenCount(), 0u) << "the session ended cleanly";
        m_registration.reset();
    }
}

TEST_F(STLinkThroughFacade, MemoryThroughTheFilterReachesTheBoard)
{
    Bound({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    ASSERT_EQ(ErrorOf([] { JtagConnect(); }), "");
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    std::vector<uint8_t> status(data.size(), 0xEE);
    EXPECT_EQ(JtagWriteMemory(kRam + 2, 0, static_cast<uint32_t>(data.size()), data.data(), status.data()),
              0);
    std::vector<uint8_t> board(data.size());
    ASSERT_EQ(m_board->ReadBlock(kRam + 2, board.data(), board.size()), board.size());
    EXPECT_EQ(board, data);

    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(JtagReadMemory(kRam + 2, 0, static_cast<uint32_t>(back.size()), back.data(), status.data()), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(JtagReadWord(kCpuId), 0x410FC241u);
}

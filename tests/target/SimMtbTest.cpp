// The Micro Trace Buffer of the Cortex-M0+ board: its registers as a debugger programs them,
// and the packets the core writes while it runs the firmware.
#include "BoardFixture.h"

#include <cstring>

using namespace debugreg;

namespace
{

constexpr uint32_t kMtb = 0xF0000000;
constexpr uint32_t kPosition = kMtb;
constexpr uint32_t kMaster = kMtb + 4;
constexpr uint32_t kBase = kMtb + 0xC;
constexpr uint32_t kEnable = 1u << 31;
constexpr uint32_t kWrap = 1u << 2;

class SimMtbTest : public BoardFixture
{
protected:
    void StartM0Plus() { StartHaltedAtReset(M0Plus(), ZEL_FIRMWARE_M0PLUS_ELF); }

    static SimBoardConfig M0Plus()
    {
        SimBoardConfig config;
        config.core = SimCoreType::CortexM0Plus;
        return config;
    }

    struct Packet
    {
        uint32_t source;
        uint32_t destination;
    };

    std::vector<Packet> Packets(uint32_t count)
    {
        std::vector<Packet> packets(count);
        for (uint32_t index = 0; index < count; ++index)
            packets[index] = {Read32(0x20008000 + 8 * index), Read32(0x20008000 + 8 * index + 4)};
        return packets;
    }

    // Runs until the core reaches the address (an FPB breakpoint).
    void RunTo(uint32_t address)
    {
        Write32(kFpComp0, (address & 0x1FFFFFFCu) | ((address & 2u) ? 2u << 30 : 1u << 30) | 1u);
        Write32(kFpCtrl, 3);
        RunToHalt();
        Write32(kFpCtrl, 2);
    }

    static uint32_t Next(const SimImage& image, uint32_t pc)
    {
        uint16_t halfword = 0;
        for (const auto& segment : image.Segments())
            if (pc >= segment.address && pc + 2 <= segment.address + segment.bytes.size())
                std::memcpy(&halfword, &segment.bytes[pc - segment.address], 2);
        const bool wide = (halfword & 0xE000u) == 0xE000u && (halfword & 0xF800u) != 0xE000u;
        return pc + (wide ? 4 : 2);
    }
};

TEST_F(SimMtbTest, TheRegistersShowTheTraceRamAndItsSize)
{
    StartM0Plus();
    EXPECT_EQ(Read32(kBase), 0x20008000u);
    // The pointer keeps only the bits the 8 KiB SRAM has; a debugger learns its size so.
    Write32(kPosition, 0xFFFFFFF8u);
    EXPECT_EQ(Read32(kPosition), 0x1FF8u);
    Write32(kMaster, 0xFFFFFFFFu);
    EXPECT_EQ(Read32(kMaster), 0x8000007Fu);
    // The other cores have no MTB there.
    SimBoardConfig m4;
    Start(m4);
    uint32_t value = 0;
    EXPECT_NE(m_port->Read32(kBase, value), SimAccessResult::Ok);
}

TEST_F(SimMtbTest, EveryNonSequentialStepOfARunIsOnePacket)
{
    StartM0Plus();
    Write32(kPosition, 0);
    Write32(kMaster, kEnable | 9); // the whole 8 KiB
    m_board->RecordExecutedPcs(true);
    RunTo(Sym("LoopBody")); // from the reset handler, before the first SysTick interrupt
    const std::vector<uint32_t> executed = m_board->TakeExecutedPcs();
    ASSERT_GT(executed.size(), 100u);
    Write32(kMaster, 0);
    const uint32_t position = Read32(kPosition);
    ASSERT_EQ(position & kWrap, 0u);
    const std::vector<Packet> packets = Packets(position / 8);

    std::vector<Packet> expected;
    // The run ends at the breakpoint, which was not executed.
    for (size_t index = 0; index < executed.size(); ++index)
    {
        const uint32_t next = index + 1 < executed.size() ? executed[index + 1] : (Sym("LoopBody") & ~1u);
        if (next != Next(*m_image, executed[index]))
            expected.push_back({executed[index], next});
    }
    ASSERT_EQ(packets.size(), expected.size());
    ASSERT_FALSE(packets.empty());
    for (size_t index = 0; index < packets.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(packets[index].source, expected[index].source);
        // Trace starts with the first packet: S marks its destination.
        EXPECT_EQ(packets[index].destination, expected[index].destination | (index == 0 ? 1u : 0u));
    }
}

TEST_F(SimMtbTest, ExceptionsWriteEntryAndReturnPackets)
{
    StartM0Plus();
    const uint32_t sysTick = Sym("SysTickHandler") & ~1u;
    RunTo(Sym("LoopBody"));
    Write32(kPosition, 0);
    Write32(kMaster, kEnable | 9);
    RunTo(sysTick);
    std::vector<Packet> packets = Packets(Read32(kPosition) / 8);
    ASSERT_FALSE(packets.empty());
    // The entry is written when the exception is taken, before the handler runs.
    const Packet entry = packets.back();
    EXPECT_EQ(entry.source & 1u, 1u) << "A: an exception";
    EXPECT_EQ(entry.destination, sysTick);
    const uint32_t returnAddress = entry.source & ~1u;

    const uint32_t before = Read32(kPosition) / 8;
    RunTo(returnAddress);
    packets = Packets(Read32(kPosition) / 8);
    ASSERT_EQ(packets.size(), before + 2);
    // The handler returns through EXC_RETURN to where it was taken.
    EXPECT_EQ(packets[before].destination, 0xFFFFFFF9u & ~1u);
    EXPECT_EQ(packets[before + 1].source, 0xFFFFFFF9u);
    EXPECT_EQ(packets[before + 1].destination, returnAddress);
}

TEST_F(SimMtbTest, TheCoreReturnsFromItsExceptionHandlers)
{
    StartM0Plus();
    RunToLoopBody();
    RunFor(20000); // some twenty SysTick interrupts
    EXPECT_GE(Read32(Sym("g_tickCount")), 10u);
    ExpectLoopStateConsistent();
}

TEST_F(SimMtbTest, ThePointerWrapsInsideTheMaskedWindow)
{
    StartM0Plus();
    Write32(kPosition, 0x100);
    Write32(kMaster, kEnable | 0); // a window of 16 bytes: two packets
    RunFor(200);
    Write32(kMaster, 0);
    const uint32_t position = Read32(kPosition);
    EXPECT_NE(position & kWrap, 0u);
    EXPECT_EQ(position & ~0xFu, 0x100u) << "the bits above the window stay";
}

} // namespace

// The core between the instructions of an IT block: the firmware's event writes choose their
// store in an IT block (a halfword store when the port is 2, a word store otherwise) while
// SysTick interrupts every thousand cycles and the debugger halts the core, writes memory and
// lets it go again, a thousand times (a SysTick taken inside the block used to end in HardFault
// within the first half of them). Neither an exception nor a stop may split the block:
// the handler must not run under the block's conditions, and a run resumed inside the block
// must not execute the instructions whose condition failed.
#include "BoardFixture.h"

#include "TracePackets.h"

#include <random>

using namespace debugreg;
using namespace tracepackets;

namespace
{

class SimItBlockTest : public BoardFixture
{
};

TEST_F(SimItBlockTest, HaltsWritesAndInterruptsAroundAnItBlockKeepTheFirmwareWhole)
{
    SimBoardConfig config;
    config.swoBaud = 2000000; // the ports are full most of the time: the firmware waits on them
    StartHaltedAtReset(config);
    Write32(kItmTcr, kTcrItmEna);
    Write32(kItmTer, 0x1E); // the event ports 1 to 4
    const uint32_t rounds = Sym("g_eventRounds");
    const uint32_t writes = Sym("g_eventWrites");
    const uint32_t hardFault = Sym("HardFaultHandler") & ~1u;
    std::mt19937 random(72);
    uint64_t packets = 0;
    for (int pass = 0; pass < 1000; ++pass)
    {
        m_board->HaltAfterInstructions(500 + random() % 5000);
        Run();
        ASSERT_TRUE(m_board->WaitForHalt(kBudget)) << "pass " << pass;
        const uint32_t pc = ReadReg(kRegPc);
        ASSERT_NE(ReadReg(kRegXpsr) & 0x1FF, 3u)
            << "HardFault at pass " << pass << ", PC 0x" << std::hex << pc;
        ASSERT_NE(pc, hardFault) << "pass " << pass;
        Write32(rounds, 5000);
        for (const Packet& packet : Parse(DrainSwo()))
            if (packet.header != 0x70 && (packet.header & 0x07) != 0 && (packet.header & 0x04) == 0)
                ++packets;
    }
    EXPECT_GT(packets, 1000u) << "the firmware wrote its events all along";
    EXPECT_EQ(packets, Read32(writes)) << "one packet per write: no store of a failed condition ran";
}

} // namespace

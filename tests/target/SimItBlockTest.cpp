// The core inside an IT block. The firmware's event writes choose their store in an IT block
// (`itte eq`: a halfword store when the port is 2, a word store otherwise). A breakpoint on one
// of the block's instructions halts there, before it runs, whether its condition passes or
// fails; a step goes one instruction of the block at a time; the block's state (ITSTATE, in
// xPSR) survives the halt, so the run or step that follows goes on in the block as it would
// have. Exceptions wait for the block's end: a handler never runs under the block's
// conditions. The instructions whose condition failed go through the core too: they count
// and are in the board's record. Hand-written code in RAM shows the flags an instruction leaves
// inside a block and an exception taken inside one.
#include "BoardFixture.h"

#include "TracePackets.h"
#include "target/SimItState.h"

#include <algorithm>
#include <map>
#include <random>

using namespace debugreg;
using namespace tracepackets;

namespace
{

constexpr uint32_t kVtor = 0xE000ED08;

// The firmware's IT block: the IT instruction, then each instruction of the block with its
// ITSTATE, then where the block ends.
struct ItBlock
{
    uint32_t it = 0;
    std::vector<uint32_t> addresses;
    std::vector<uint8_t> states;
    uint32_t end = 0;
};

class SimItBlockTest : public BoardFixture
{
protected:
    // The board halted at reset, the firmware's event ports enabled.
    void StartWithEvents()
    {
        SimBoardConfig config;
        config.swoBaud = 2000000;
        StartHaltedAtReset(config);
        Write32(kItmTcr, kTcrItmEna);
        Write32(kItmTer, 0x1E); // the event ports 1 to 4
    }

    ItBlock FirmwareItBlock()
    {
        ItBlock block;
        const uint32_t function = Sym("ItmWriteEvents") & ~1u;
        for (uint32_t at = function; at < function + 0x100 && block.it == 0; at += 2)
            if (SimItState::IsIt(ReadHalf(at)))
                block.it = at;
        EXPECT_NE(block.it, 0u) << "ItmWriteEvents holds an IT block";
        uint32_t at = block.it + 2;
        for (uint8_t state = static_cast<uint8_t>(ReadHalf(block.it) & 0xFF); SimItState::InBlock(state);
             state = SimItState::Advance(state))
        {
            block.addresses.push_back(at);
            block.states.push_back(state);
            at += SimItState::InstructionSize(ReadHalf(at));
        }
        block.end = at;
        return block;
    }

    // An FPB breakpoint on the halfword at the address.
    void BreakAt(uint32_t address)
    {
        const uint32_t replace = (address & 2u) != 0 ? 2u : 1u;
        Write32(kFpComp0, (address & 0x1FFFFFFCu) | (replace << 30) | 1u);
        Write32(kFpCtrl, 3);
    }

    void ClearBreakpoint() { Write32(kFpComp0, 0); }

    uint8_t ItStateNow() { return SimItState::FromXpsr(ReadReg(kRegXpsr)); }

    // Lets the firmware write its events for a while, then checks each port got the store its
    // condition chose (halfwords on port 2, words on ports 3 and 4), one per write, and none of
    // a failed condition.
    void ExpectEventsWhole()
    {
        ClearBreakpoint();
        Write32(Sym("g_eventRounds"), 200);
        RunFor(100000);
        // At the loop's top every write's store and count are done.
        RunToLoopBody();
        uint32_t packets = 0;
        for (const Packet& packet : Parse(DrainSwo()))
        {
            if (packet.header == 0x70 || (packet.header & 0x07) == 0 || (packet.header & 0x04) != 0)
                continue;
            ++packets;
            const unsigned port = packet.header >> 3;
            if (port >= 2)
                EXPECT_EQ(packet.size, port == 2 ? 2u : 4u) << "port " << port;
        }
        EXPECT_GT(packets, 50u) << "the firmware wrote its events all along";
        EXPECT_EQ(packets, Read32(Sym("g_eventWrites"))) << "one packet per write";
    }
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
    // A halt may fall between a write's store and its count; at the loop's top both are done.
    RunToLoopBody();
    for (const Packet& packet : Parse(DrainSwo()))
        if (packet.header != 0x70 && (packet.header & 0x07) != 0 && (packet.header & 0x04) == 0)
            ++packets;
    EXPECT_GT(packets, 1000u) << "the firmware wrote its events all along";
    EXPECT_EQ(packets, Read32(writes)) << "one packet per write: no store of a failed condition ran";
}

// Each instruction of the block, its condition passing (port 2 takes the halfword store) or
// failing (ports 3 and 4 skip it): the breakpoint halts at its own instruction with the block's
// state in xPSR, and the run goes on in the block from there.
TEST_F(SimItBlockTest, ABreakpointInsideABlockHaltsAtItsInstructionWhateverItsCondition)
{
    for (size_t index = 0; index < 3; ++index)
    {
        SCOPED_TRACE("instruction " + std::to_string(index) + " of the block");
        StartWithEvents();
        const ItBlock block = FirmwareItBlock();
        ASSERT_EQ(block.addresses.size(), 3u) << "itte";
        BreakAt(block.addresses[index]);
        // Port 1 takes another way; ports 2, 3 and 4 meet the block in turn.
        for (const uint32_t port : {2u, 3u, 4u, 2u, 3u})
        {
            RunToHalt();
            EXPECT_EQ(ReadReg(kRegPc), block.addresses[index]) << "port " << port;
            EXPECT_EQ(ReadReg(3), port);
            EXPECT_EQ(ItStateNow(), block.states[index]);
            EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u);
            Write32(kDfsr, 0x1F);
        }
        ExpectEventsWhole();
    }
}

// A step from the IT instruction goes to the block's first instruction, and each step on to the
// next, condition passed or failed, the block's state in xPSR at each; what a passing
// instruction does is done, what a failing one does is not.
TEST_F(SimItBlockTest, AStepGoesThroughABlockOneInstructionAtATime)
{
    StartWithEvents();
    const ItBlock block = FirmwareItBlock();
    ASSERT_EQ(block.addresses.size(), 3u);
    BreakAt(block.it);
    for (const uint32_t port : {2u, 3u})
    {
        SCOPED_TRACE("port " + std::to_string(port));
        RunToHalt();
        ASSERT_EQ(ReadReg(kRegPc), block.it);
        ASSERT_EQ(ReadReg(3), port);
        const uint32_t value = ReadReg(2);
        WriteReg(14, 0xDEADBEEF);
        for (size_t index = 0; index < block.addresses.size(); ++index)
        {
            Step();
            EXPECT_EQ(ReadReg(kRegPc), block.addresses[index]);
            EXPECT_EQ(ItStateNow(), block.states[index]);
        }
        // The first instruction (uxtheq lr, r2) ran only where its condition passed.
        EXPECT_EQ(ReadReg(14), port == 2 ? (value & 0xFFFF) : 0xDEADBEEF);
        Step();
        EXPECT_EQ(ReadReg(kRegPc), block.end);
        EXPECT_EQ(ItStateNow(), 0u);
    }
    ExpectEventsWhole();
}

// Where nothing stops the core inside a block the engine runs it whole; where something may,
// the board goes through it. Either way every instruction of the block goes through the core,
// the condition-failed ones too, and both ways take the firmware down the same path.
TEST_F(SimItBlockTest, EveryInstructionOfABlockIsInTheRecordHoweverTheBlockRuns)
{
    std::vector<std::vector<uint32_t>> records;
    ItBlock block;
    for (const bool stepped : {false, true})
    {
        SCOPED_TRACE(stepped ? "gone through by the board" : "run by the engine");
        StartWithEvents();
        block = FirmwareItBlock();
        m_board->RecordExecutedPcs(true);
        // A halt armed beyond the run's end has the board go through every block.
        if (stepped)
            m_board->HaltAfterInstructions(100000000);
        const uint64_t before = m_board->Instructions();
        RunFor(300000);
        std::vector<uint32_t> record = m_board->TakeExecutedPcs();
        EXPECT_EQ(record.size(), m_board->Instructions() - before) << "every instruction counted is recorded";
        size_t blocks = 0;
        for (size_t at = 0; at + 4 < record.size(); ++at)
        {
            if (record[at] != block.it)
                continue;
            ++blocks;
            const std::vector<uint32_t> following(record.begin() + static_cast<ptrdiff_t>(at) + 1,
                                                  record.begin() + static_cast<ptrdiff_t>(at) + 5);
            EXPECT_EQ(following, (std::vector<uint32_t>{block.addresses[0], block.addresses[1],
                                                        block.addresses[2], block.end}))
                << "block at record entry " << at;
        }
        EXPECT_GT(blocks, 30u);
        records.push_back(std::move(record));
    }
    const size_t common = std::min(records[0].size(), records[1].size());
    EXPECT_TRUE(std::equal(records[0].begin(), records[0].begin() + static_cast<ptrdiff_t>(common),
                           records[1].begin()));
}

// Code in RAM (hand-assembled) whose blocks hold instructions that set the flags only outside a
// block, and a supervisor call in the middle of a block:
//
//          movs r0..r5, #0
//    loop: cmp r0, #5 ; ite lt ; addlt r2, #1 ; addge r3, #1     (addge sees the flags of cmp)
//          cmp r0, #3 ; itt eq ; svceq #0 ; addeq r4, #1         (addeq runs after the return)
//          adds r0, #1 ; cmp r0, #10 ; bne loop ; bkpt #1
//   handler: adds r5, #1 ; bx lr
//
// Run by the engine, gone through by the board, or stepped an instruction at a time, it ends
// with the same registers.
TEST_F(SimItBlockTest, FlagsAndAnExceptionInsideABlockComeOutTheSameHoweverTheBlockRuns)
{
    constexpr uint32_t kCode = 0x20004000;
    constexpr uint32_t kTable = 0x20005000;
    constexpr uint32_t kStack = 0x20006000;
    static const uint16_t kProgram[] = {
        0x2000, 0x2200, 0x2300, 0x2400, 0x2500, // movs r0, r2, r3, r4, r5, #0
        0x2805, 0xBFB4, 0x3201, 0x3301,         // cmp r0, #5; ite lt; addlt; addge
        0x2803, 0xBF04, 0xDF00, 0x3401,         // cmp r0, #3; itt eq; svceq; addeq
        0x3001, 0x280A, 0xD1F4, 0xBE01,         // adds; cmp r0, #10; bne loop; bkpt
        0x3501, 0x4770,                         // handler: adds r5, #1; bx lr
    };
    constexpr uint32_t kHandler = kCode + 0x22;
    enum class How
    {
        Engine,
        Board,
        Steps,
    };
    for (const How how : {How::Engine, How::Board, How::Steps})
    {
        SCOPED_TRACE(how == How::Engine  ? "run by the engine"
                     : how == How::Board ? "gone through by the board"
                                         : "stepped");
        StartHaltedAtReset();
        for (size_t index = 0; index < std::size(kProgram); index += 2)
            Write32(kCode + 2 * static_cast<uint32_t>(index),
                    kProgram[index] |
                        (index + 1 < std::size(kProgram) ? uint32_t{kProgram[index + 1]} << 16 : 0));
        Write32(kTable + 4 * 11, kHandler | 1u);
        Write32(kVtor, kTable);
        WriteReg(kRegMsp, kStack);
        WriteReg(kRegPc, kCode | 1u);
        if (how == How::Board)
            m_board->HaltAfterInstructions(100000);
        if (how == How::Steps)
        {
            // Every step lands on the next instruction, inside a block too (whatever its
            // condition, and back from the call), with the block's state in xPSR.
            std::map<uint32_t, int> landings;
            for (int step = 0; step < 400 && ReadReg(kRegPc) != kCode + 0x20; ++step)
            {
                Step();
                const uint32_t pc = ReadReg(kRegPc);
                ++landings[pc];
                const std::map<uint32_t, uint8_t> states = {
                    {kCode + 0x0E, 0xB4}, {kCode + 0x10, 0xA8}, {kCode + 0x16, 0x04}, {kCode + 0x18, 0x08}};
                const auto state = states.find(pc);
                EXPECT_EQ(ItStateNow(), state == states.end() ? 0 : state->second) << std::hex << pc;
            }
            ASSERT_EQ(ReadReg(kRegPc), kCode + 0x20u) << "the stepping reached the bkpt";
            for (const uint32_t offset : {0x0E, 0x10, 0x16, 0x18})
                EXPECT_EQ(landings[kCode + offset], 10) << "steps landing at +0x" << std::hex << offset;
            EXPECT_EQ(landings[kHandler], 1) << "a step into the call halts on the handler";
        }
        else
            RunToHalt();
        EXPECT_EQ(ReadReg(kRegPc), kCode + 0x20u);
        EXPECT_EQ(ReadReg(0), 10u);
        EXPECT_EQ(ReadReg(2), 5u) << "addlt ran while r0 < 5";
        EXPECT_EQ(ReadReg(3), 5u) << "addge ran while r0 >= 5, on the flags of cmp";
        EXPECT_EQ(ReadReg(4), 1u) << "addeq ran once, after the call returned into its block";
        EXPECT_EQ(ReadReg(5), 1u) << "the handler ran once";
        EXPECT_EQ(ReadReg(kRegXpsr) & 0x1FF, 0u) << "back in thread mode";
    }
}

// The conditions and the state's progress through a block, as the architecture gives them.
TEST(SimItStateTest, ConditionsAndTheBlocksProgress)
{
    struct Case
    {
        unsigned condition;
        uint32_t nzcv;
        bool passes;
    };
    static const Case kCases[] = {
        {0x0, 0x4, true},  {0x0, 0x0, false}, {0x1, 0x0, true}, {0x2, 0x2, true},  {0x3, 0x2, false},
        {0x4, 0x8, true},  {0x5, 0x8, false}, {0x6, 0x1, true}, {0x7, 0x1, false}, {0x8, 0x2, true},
        {0x8, 0x6, false}, {0x9, 0x6, true},  {0xA, 0x9, true}, {0xA, 0x8, false}, {0xB, 0x8, true},
        {0xC, 0x0, true},  {0xC, 0x4, false}, {0xD, 0x4, true}, {0xD, 0x1, true},  {0xE, 0xF, true},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(SimItState::ConditionPassed(c.condition, c.nzcv << 28), c.passes)
            << "condition " << c.condition << " flags " << c.nzcv;

    // itte eq: eq, eq, ne, then out of the block.
    EXPECT_EQ(SimItState::Advance(0x06), 0x0C);
    EXPECT_EQ(SimItState::Advance(0x0C), 0x18);
    EXPECT_EQ(SimItState::Advance(0x18), 0x00);
    EXPECT_EQ(SimItState::Condition(0x18), 0x1u);
    EXPECT_EQ(SimItState::FromXpsr(SimItState::ToXpsr(0xB7) | 0x61000000), 0xB7);

    // adds, movs, lsls, ands set the flags only outside a block; cmp, tst and 32-bit code always
    // say for themselves.
    for (const uint16_t onlyOutside : {0x3201, 0x2001, 0x0048, 0x4008, 0x1C48, 0x4240})
        EXPECT_TRUE(SimItState::SetsFlagsOnlyOutsideBlock(onlyOutside)) << std::hex << onlyOutside;
    for (const uint16_t always : {0x2805, 0x4208, 0x4288, 0x42C8, 0xF040, 0x4770, 0x600A})
        EXPECT_FALSE(SimItState::SetsFlagsOnlyOutsideBlock(always)) << std::hex << always;
}

} // namespace

/*
 * Tests the simulated Flash Patch and Breakpoint unit, BKPT instructions and the DWT's
 * watchpoints, value match and cycle counter, all driven through the board's debug port. Each test
 * starts a board halted on its reset handler, sets up comparators with plain register writes, runs
 * until the core halts by itself, then reads PC through the core register transfer and the halt
 * reason from DFSR. Tests that loop over cases start a fresh board for each case.
 */
#include "BoardFixture.h"

using namespace debugreg;

namespace
{
class SimBreakpointTest : public BoardFixture
{
protected:
    // Hides the fixture's ReadHalf: the read is the same, but a failure message does not name the
    // address.
    uint16_t ReadHalf(uint32_t address)
    {
        uint16_t value = 0;
        EXPECT_EQ(m_port->Read16(address, value), SimAccessResult::Ok);
        return value;
    }
};

struct FpbCase
{
    unsigned revision;
    const char* symbol;
};

TEST_F(SimBreakpointTest, FpbBreakpointHaltsOnTheComparedInstructionEveryTime)
{
    // Accumulate sits in the upper halfword of its word, LoopBody in the lower one.
    const FpbCase cases[] = {{1, "LoopBody"}, {1, "Accumulate"}, {2, "LoopBody"}, {2, "Accumulate"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.symbol) + " rev " + std::to_string(c.revision));
        SimBoardConfig config;
        config.fpbRevision = c.revision;
        StartHaltedAtReset(config);
        uint32_t target = Sym(c.symbol);
        // Revision 2 takes the instruction address with bit 0 as enable; revision 1 takes its word
        // address, and bits 31:30 pick the halfword, 1 for the lower and 2 for the upper. Example:
        // 0x08000102 has bit 1 set, so it becomes 0x08000100 | 0x80000000 | 1 = 0x88000101.
        uint32_t comp = c.revision == 2 ? target | 1u
                                        : (target & 0x1FFFFFFCu) | ((target & 2u) ? 2u << 30 : 1u << 30) | 1u;
        // Comparator 1, one word after comparator 0.
        Write32(kFpComp0 + 4, comp);
        Write32(kFpCtrl, 3); // KEY and ENABLE
        RunToHalt();
        EXPECT_EQ(ReadReg(kRegPc), target);
        EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u);
        // DFSR bits clear when written with one, so writing all five leaves the next halt's reason
        // on its own.
        Write32(kDfsr, 0x1F);
        uint32_t calls = Read32(Sym("g_calls"));
        RunToHalt();
        EXPECT_EQ(ReadReg(kRegPc), target) << "resuming runs the instruction and hits it the next time";
        uint32_t callsNow = Read32(Sym("g_calls"));
        // Between two hits the loop makes exactly one pass, so Accumulate is called once more.
        EXPECT_EQ(callsNow, calls + 1);
    }
}

TEST_F(SimBreakpointTest, FpbComparatorsAreInertWhileTheUnitIsDisabled)
{
    StartHaltedAtReset();
    Write32(kFpComp0, (Sym("LoopBody") & 0x1FFFFFFCu) | (1u << 30) | 1u);
    // FP_CTRL takes a write only when bit 1 is set, so ENABLE stays clear.
    Write32(kFpCtrl, 1); // ENABLE without KEY: ignored
    EXPECT_EQ(Read32(kFpCtrl) & 1u, 0u);
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(200000));
    Halt();
}

TEST_F(SimBreakpointTest, BkptInstructionHaltsOnItAndSteppingPastItContinues)
{
    StartHaltedAtReset();
    RunFor(5000); // past the startup code that zeroes the requests
    // The firmware runs its BKPT once it sees this request.
    Write32(Sym("g_bkptRequest"), 1);
    RunToHalt();
    uint32_t bkptAt = Sym("HitBreakpointInstruction");
    EXPECT_EQ(ReadReg(kRegPc), bkptAt);
    EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u);
    // A BKPT encoding has 0xBE in its top byte and its immediate in the low byte.
    EXPECT_EQ(ReadHalf(bkptAt) & 0xFF00u, 0xBE00u);
    // The halt leaves PC on the BKPT itself; skipping its two bytes keeps Run from halting on it
    // again.
    WriteReg(kRegPc, bkptAt + 2);
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(100000)) << "the request was served once";
    Halt();
}

TEST_F(SimBreakpointTest, BreakpointPatchedIntoCodeByTheDebuggerHalts)
{
    StartHaltedAtReset();
    uint32_t loopBody = Sym("LoopBody");
    RunFor(20000); // the loop body has been translated by now
    // Because the loop body has already run, this checks that a write into code takes effect on
    // its next pass.
    EXPECT_EQ(m_port->Write16(loopBody, 0xBE00), SimAccessResult::Ok);
    RunToHalt();
    EXPECT_EQ(ReadReg(kRegPc), loopBody);
    EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u);
}

struct WatchCase
{
    const char* name;
    const char* symbol;
    uint32_t function;
    // The number of low address bits ignored: 6 matches any access within the 64-byte block that
    // holds the comparator's address.
    uint32_t mask;
    bool storeBeforeHalt;
};

TEST_F(SimBreakpointTest, DwtWatchpointHaltsRightAfterTheAccessingInstruction)
{
    const WatchCase cases[] = {
        {"write", "g_watched", 0x6, 0, true},
        {"read", "g_counter", 0x5, 0, false},
        {"read or write", "g_watched", 0x7, 0, true},
        {"write into a masked range", "g_array", 0x6, 6, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartHaltedAtReset();
        RunFor(5000);
        Write32(kDwtComp(1), Sym(c.symbol));
        Write32(kDwtMask(1), c.mask);
        Write32(kDwtFunction(1), c.function);
        RunToHalt();
        EXPECT_NE(Read32(kDfsr) & kDfsrDwtTrap, 0u);
        EXPECT_NE(Read32(kDwtFunction(1)) & (1u << 24), 0u) << "MATCHED";
        EXPECT_EQ(Read32(kDwtFunction(1)) & (1u << 24), 0u) << "MATCHED clears on read";
        // The core stops one instruction after the access: the previous one is a load or store.
        uint32_t pc = ReadReg(kRegPc);
        uint16_t previous = ReadHalf(pc - 2);
        // Only 16-bit Thumb forms are checked: 0x6000 and 0x6800 under 0xF800 are STR and LDR with
        // an immediate offset, 0x5000 and 0x5800 under 0xFE00 are STR and LDR with a register
        // offset.
        bool store = (previous & 0xF800u) == 0x6000u || (previous & 0xFE00u) == 0x5000u;
        bool load = (previous & 0xF800u) == 0x6800u || (previous & 0xFE00u) == 0x5800u;
        EXPECT_TRUE(c.storeBeforeHalt ? store : (store || load)) << std::hex << previous << " at " << pc;
    }
}

TEST_F(SimBreakpointTest, DataValueMatchHaltsOnlyWhenTheValueIsWritten)
{
    StartHaltedAtReset();
    Write32(kDwtComp(0), Sym("g_watched"));
    Write32(kDwtMask(0), 0);
    // Function 0 leaves comparator 0 matching nothing itself; it only gives the linked value match
    // its address.
    Write32(kDwtFunction(0), 0);
    // Comparator 1 holds the value 100, not an address.
    Write32(kDwtComp(1), 100);
    // DATAVMATCH, word size, linked to comparator 0's address, halt on write.
    Write32(kDwtFunction(1), (1u << 8) | (2u << 10) | (0u << 12) | 0x6);
    RunToHalt();
    EXPECT_EQ(Read32(Sym("g_watched")), 100u);
    EXPECT_NE(Read32(kDfsr) & kDfsrDwtTrap, 0u);
}

TEST_F(SimBreakpointTest, CycleCounterCountsOnlyWhileEnabled)
{
    StartHaltedAtReset();
    Write32(kDwtCycCnt, 0);
    RunFor(10000);
    // CYCCNTENA, bit 0 of DWT_CTRL, has not been set yet.
    EXPECT_EQ(Read32(kDwtCycCnt), 0u) << "CYCCNTENA clear";
    Write32(kDwtCtrl, 1);
    uint64_t cyclesBefore = m_board->Cycles();
    uint32_t countBefore = Read32(kDwtCycCnt);
    RunFor(10000);
    // Once enabled, CYCCNT grows by exactly the board's cycle count.
    EXPECT_EQ(Read32(kDwtCycCnt) - countBefore, m_board->Cycles() - cyclesBefore);
    EXPECT_EQ(Read32(kDwtCtrl) >> 28, 4u) << "NUMCOMP";
    Write32(kDemcr, 0); // without TRCENA the DWT stops
    uint32_t frozen = Read32(kDwtCycCnt);
    RunFor(10000);
    EXPECT_EQ(Read32(kDwtCycCnt), frozen);
}

TEST_F(SimBreakpointTest, CycleCountMatchHaltsAtTheComparedCount)
{
    StartHaltedAtReset();
    Write32(kDwtCycCnt, 0);
    Write32(kDwtCtrl, 1);
    Write32(kDwtComp(0), 12345);
    // Bit 7 makes comparator 0 compare against CYCCNT; function 4 halts on a match. With CYCCNT
    // zeroed, the core halts when the count reaches 12345.
    Write32(kDwtFunction(0), (1u << 7) | 0x4);
    RunToHalt();
    EXPECT_EQ(Read32(kDwtCycCnt), 12345u);
    EXPECT_NE(Read32(kDfsr) & kDfsrDwtTrap, 0u);
}
} // namespace

/*
 * SimFpbTest covers the simulated Flash Patch and Breakpoint unit and breakpoint instructions. It
 * checks comparator breakpoints under FPB revisions 1 and 2, comparators staying inert without the
 * key, a BKPT compiled into the firmware and one the debugger patches into code, and the revision
 * and comparator counts FP_CTRL reports.
 */
#include "BoardFixture.h"

using namespace debugreg;

namespace
{
class SimFpbTest : public BoardFixture
{
};

struct FpbCase
{
    unsigned revision;
    const char* symbol;
};

TEST_F(SimFpbTest, FpbBreakpointHaltsOnTheComparedInstructionEveryTime)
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
        // Revision 2 compares the halfword address with bit 0 as enable. Revision 1 keeps bits
        // 28:2 and uses REPLACE in bits 31:30 to pick the lower halfword (01) or upper halfword
        // (10) of the word.
        uint32_t comp = c.revision == 2 ? target | 1u
                                        : (target & 0x1FFFFFFCu) | ((target & 2u) ? 2u << 30 : 1u << 30) | 1u;
        // Comparator 1 is used here, not comparator 0.
        Write32(kFpComp0 + 4, comp);
        Write32(kFpCtrl, 3); // KEY and ENABLE
        RunToHalt();
        EXPECT_EQ(ReadReg(kRegPc), target);
        EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u);
        // Writing ones clears the DFSR flags, so the next check reads only the new halt's reason.
        Write32(kDfsr, 0x1F);
        uint32_t calls = Read32(Sym("g_calls"));
        RunToHalt();
        EXPECT_EQ(ReadReg(kRegPc), target) << "resuming runs the instruction and hits it the next time";
        uint32_t callsNow = Read32(Sym("g_calls"));
        // One more call means exactly one loop iteration ran between the two halts.
        EXPECT_EQ(callsNow, calls + 1);
    }
}

TEST_F(SimFpbTest, FpbComparatorsAreInertWhileTheUnitIsDisabled)
{
    StartHaltedAtReset();
    Write32(kFpComp0, (Sym("LoopBody") & 0x1FFFFFFCu) | (1u << 30) | 1u);
    Write32(kFpCtrl, 1); // ENABLE without KEY: ignored
    // Without the key, ENABLE stays clear and the comparator never matches.
    EXPECT_EQ(Read32(kFpCtrl) & 1u, 0u);
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(200000));
    Halt();
}

TEST_F(SimFpbTest, BkptInstructionHaltsOnItAndSteppingPastItContinues)
{
    StartHaltedAtReset();
    RunFor(5000); // past the startup code that zeroes the requests
    Write32(Sym("g_bkptRequest"), 1);
    RunToHalt();
    uint32_t bkptAt = Sym("HitBreakpointInstruction");
    EXPECT_EQ(ReadReg(kRegPc), bkptAt);
    EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u);
    // The high byte 0xBE is the Thumb BKPT opcode.
    EXPECT_EQ(ReadHalf(bkptAt) & 0xFF00u, 0xBE00u);
    // Moving the PC past the two-byte BKPT resumes execution after it.
    WriteReg(kRegPc, bkptAt + 2);
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(100000)) << "the request was served once";
    Halt();
}

TEST_F(SimFpbTest, BreakpointPatchedIntoCodeByTheDebuggerHalts)
{
    StartHaltedAtReset();
    uint32_t loopBody = Sym("LoopBody");
    RunFor(20000); // the loop body has been translated by now
    // The BKPT is written over code that has already run, so the halt shows the board notices code
    // changed after translation.
    EXPECT_EQ(m_port->Write16(loopBody, 0xBE00), SimAccessResult::Ok);
    RunToHalt();
    EXPECT_EQ(ReadReg(kRegPc), loopBody);
    EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u);
}

TEST_F(SimFpbTest, FpbReportsItsRevisionAndComparators)
{
    struct Case
    {
        unsigned revision;
        unsigned codeComparators;
        uint32_t expected;
    };
    // FP_CTRL holds REV in bits 31:28, the low four bits of the code comparator count in bits 7:4
    // and the high bits in 14:12. For example, 20 is 0x14, giving 0x40 plus 0x1000. The 0x200 in
    // bits 11:8 is the same in every case.
    const Case cases[] = {{1, 6, 0x00000260}, {2, 8, 0x10000280}, {2, 20, 0x10001240}};
    for (const auto& c : cases)
    {
        SimBoardConfig config;
        config.fpbRevision = c.revision;
        config.fpbCodeComparators = c.codeComparators;
        Start(config);
        EXPECT_EQ(Read32(kFpCtrl), c.expected);
        Write32(kFpCtrl, 3);
        // Only a keyed write sets ENABLE, which then reads back in bit 0.
        EXPECT_EQ(Read32(kFpCtrl), c.expected | 1u);
    }
}
} // namespace

// Exception entry and return with floating-point context: the hard-float firmware's SysTick
// handler overwrites S0-S15 and FPSCR while its main loop holds a pattern there.
#include "BoardFixture.h"

using namespace debugreg;

namespace
{
constexpr uint32_t kFpccr = 0xE000EF34;
constexpr uint32_t kRegLr = 14;
constexpr uint32_t kRegPsp = 18;
constexpr uint32_t kRegSpecial = 20;
constexpr uint32_t kRegFpscr = 33;
constexpr uint32_t kRegS0 = 64;
constexpr uint32_t kControlSpsel = 2u << 24; // in the special-register word
constexpr uint32_t kControlFpca = 4u << 24;

class SimFpContextTest : public BoardFixture
{
protected:
    // Runs until the core reaches the function's first instruction.
    void RunTo(const char* function)
    {
        uint32_t address = Sym(function);
        Write32(kFpComp0, (address & 0x1FFFFFFCu) | ((address & 2u) ? 2u << 30 : 1u << 30) | 1u);
        Write32(kFpCtrl, 3);
        RunToHalt();
        Write32(kFpCtrl, 2);
    }
};

TEST_F(SimFpContextTest, InterruptedCodeKeepsItsFloatingPointRegisters)
{
    StartHaltedAtReset({}, ZEL_FIRMWARE_FPU_ELF);
    RunFor(400000);
    EXPECT_GT(Read32(Sym("g_tickCount")), 300u);
    EXPECT_GT(Read32(Sym("g_checks")), 300u);
    EXPECT_EQ(Read32(Sym("g_corruptions")), 0u);
}

TEST_F(SimFpContextTest, FrameHoldsTheFloatingPointStateWhileItIsActive)
{
    struct Case
    {
        const char* name;
        const char* firmware;
        const char* threadFunction; // where thread code is halted to choose its stack
        bool processStack;
        uint32_t excReturn;
        bool extended;
    };
    const Case cases[] = {
        {"floating point in use, main stack", ZEL_FIRMWARE_FPU_ELF, "HoldPattern", false, 0xFFFFFFE9, true},
        {"floating point in use, process stack", ZEL_FIRMWARE_FPU_ELF, "HoldPattern", true, 0xFFFFFFED, true},
        {"no floating point in use", ZEL_FIRMWARE_ELF, "LoopBody", false, 0xFFFFFFF9, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartHaltedAtReset({}, c.firmware);
        EXPECT_EQ(Read32(kFpccr), 0xC0000000u) << "automatic and lazy preservation enabled";
        // Well into the main loop (the hard-float one has used the floating-point unit by then),
        // in thread mode.
        RunFor(5000);
        RunTo(c.threadFunction);
        if (c.processStack)
        {
            WriteReg(kRegPsp, 0x20008000);
            WriteReg(kRegSpecial, ReadReg(kRegSpecial) | kControlSpsel);
        }
        RunTo("SysTickHandler");
        EXPECT_EQ(ReadReg(kRegLr), c.excReturn);
        EXPECT_EQ(ReadReg(kRegSpecial) & kControlFpca, 0u) << "the handler starts without FP context";
        uint32_t frame = ReadReg(c.processStack ? kRegPsp : kRegMsp);
        EXPECT_EQ(frame % 8, 0u);
        // The handler has not run yet: the registers still hold what was stacked.
        std::vector<uint32_t> interrupted;
        for (uint32_t n = 0; n < 16; ++n)
            interrupted.push_back(ReadReg(kRegS0 + n));
        uint32_t fpscr = ReadReg(kRegFpscr);
        if (c.extended)
        {
            for (uint32_t n = 0; n < 16; ++n)
            {
                EXPECT_EQ(Read32(frame + 0x20 + 4 * n), interrupted[n]) << "S" << n;
            }
            EXPECT_EQ(Read32(frame + 0x60), fpscr) << "FPSCR";
        }

        // Through the handler and back.
        for (int step = 0; step < 500 && (ReadReg(kRegXpsr) & 0x1FF) != 0; ++step)
            Step(kMaskInts);
        ASSERT_EQ(ReadReg(kRegXpsr) & 0x1FF, 0u);
        EXPECT_EQ(ReadReg(c.processStack ? kRegPsp : kRegMsp),
                  frame + (c.extended ? 0x68u : 0x20u) + ((Read32(frame + 28) >> 9) & 1u) * 4);
        EXPECT_EQ((ReadReg(kRegSpecial) & kControlFpca) != 0, c.extended);
        if (!c.extended)
            continue;
        for (uint32_t n = 0; n < 16; ++n)
        {
            EXPECT_EQ(ReadReg(kRegS0 + n), interrupted[n]) << "S" << n << " after the return";
        }
        EXPECT_EQ(ReadReg(kRegFpscr), fpscr) << "FPSCR after the return";
    }
}
} // namespace

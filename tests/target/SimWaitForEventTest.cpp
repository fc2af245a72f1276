#include "BoardFixture.h"
#include "target/SimHints.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace debugreg;

namespace
{
// Hint and Thumb instructions every core runs, ARMv6-M's included.
constexpr uint16_t kSev = 0xBF40;
constexpr uint16_t kWfe = 0xBF20;
constexpr uint16_t kYield = 0xBF10;
constexpr uint16_t kWfi = 0xBF30;
constexpr uint16_t kNop = 0xBF00;
constexpr uint16_t kAddsR0One = 0x3001;
constexpr uint16_t kCpsidI = 0xB672;
constexpr uint16_t kBranchToItself = 0xE7FE;
constexpr uint16_t kStrR4AtR3 = 0x601C;
constexpr uint16_t kBxR5 = 0x4728;
// SEV then WFE: the event register ends clear, whatever it held.
constexpr uint16_t kClearEvent[] = {kSev, kWfe};

constexpr uint32_t kSystemControl = 0xE000ED10;
constexpr uint32_t kSevOnPend = 1u << 4;
constexpr uint32_t kInterruptControl = 0xE000ED04;
constexpr uint32_t kPendStSet = 1u << 26;
constexpr uint32_t kPendStClr = 1u << 25;
constexpr uint32_t kSystEnable = 1u << 0;
constexpr uint32_t kSystCountFlag = 1u << 16;
constexpr uint32_t kFaultStatus = 0xE000ED28;

// Code in RAM the firmware leaves alone, run once the firmware has set SysTick going (a tick
// every 1,000 cycles), with R0 counting the instructions that follow each WFE.
class SimWaitForEventTest : public BoardFixture
{
protected:
    static constexpr uint32_t kCode = 0x20004000;

    struct Core
    {
        const char* name;
        SimCoreType type;
        const char* firmware;
    };
    static constexpr Core kCores[] = {
        {"Cortex-M0+", SimCoreType::CortexM0Plus, ZEL_FIRMWARE_M0PLUS_ELF},
        {"Cortex-M3", SimCoreType::CortexM3, ZEL_FIRMWARE_ELF},
        {"Cortex-M4", SimCoreType::CortexM4, ZEL_FIRMWARE_ELF},
    };

    // Halted at the code's first instruction, SysTick's next wrap a whole period away (or none).
    void StartAt(const Core& core, const std::vector<uint16_t>& code, bool sysTick)
    {
        SimBoardConfig config;
        config.core = core.type;
        StartHaltedAtReset(config, core.firmware);
        // In thread mode, where SysTick's exception preempts.
        RunToLoopBody();
        Write32(kSystCvr, 0);
        if (!sysTick)
            Write32(kSystCsr, 0);
        Write32(kInterruptControl, kPendStClr);
        for (size_t index = 0; index < code.size(); ++index)
            ASSERT_EQ(m_port->Write16(kCode + 2 * static_cast<uint32_t>(index), code[index]),
                      SimAccessResult::Ok);
        WriteReg(0, 0);
        WriteReg(kRegPc, kCode | 1u);
    }

    // The address of the `index`th halfword of the code.
    static uint32_t At(size_t index) { return kCode + 2 * static_cast<uint32_t>(index); }

    void WriteCode(uint32_t address, const std::vector<uint16_t>& code)
    {
        for (size_t index = 0; index < code.size(); ++index)
            ASSERT_EQ(m_port->Write16(address + 2 * static_cast<uint32_t>(index), code[index]),
                      SimAccessResult::Ok);
    }

    // Reads `address` until `bits` show in it: false when a hang's bound passed first.
    bool WaitForBits(uint32_t address, uint32_t bits)
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((Read32(address) & bits) != bits)
        {
            if (std::chrono::steady_clock::now() > bound)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// WFE is a hint: it consumes the event register when that is set and goes on, else it waits for
// an event (SEV, an exception's entry or return, an exception becoming pending with SEVONPEND set)
// or for an exception the core takes; a masked interrupt does not wake it. It never faults.
TEST_F(SimWaitForEventTest, WfeWaitsForAnEventOrAnInterruptTheCoreTakes)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> code; // after the event register is cleared
        bool sysTick;
        uint32_t scr;
        uint32_t r0;
        bool asleep; // else at the code's last instruction, its loop
        bool ticks;  // SysTick's handler ran
    };
    const Case cases[] = {
        {"nothing wakes it", {kWfe, kAddsR0One, kBranchToItself}, false, 0, 0, true, false},
        {"SEV before it", {kSev, kWfe, kAddsR0One, kBranchToItself}, false, 0, 1, false, false},
        // The handler's return sets the event register again: the next WFE goes straight on.
        {"SysTick wakes it", {kWfe, kAddsR0One, kWfe, kAddsR0One, kBranchToItself}, true, 0, 2, false, true},
        {"SysTick masked", {kCpsidI, kWfe, kAddsR0One, kBranchToItself}, true, 0, 0, true, false},
        {"SysTick masked, pending with SEVONPEND",
         {kCpsidI, kWfe, kAddsR0One, kBranchToItself},
         true,
         kSevOnPend,
         1,
         false,
         false},
        {"YIELD goes on", {kYield, kAddsR0One, kBranchToItself}, false, 0, 1, false, false},
    };
    for (const Core& core : kCores)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(core.name) + ": " + c.name);
            std::vector<uint16_t> code(std::begin(kClearEvent), std::end(kClearEvent));
            code.insert(code.end(), c.code.begin(), c.code.end());
            StartAt(core, code, c.sysTick);
            Write32(kSystemControl, c.scr);
            const uint32_t ticks = Read32(Sym("g_tickCount"));
            Run();
            // Asleep for good, the core is stalled; else it ends in its loop.
            EXPECT_EQ(m_board->WaitForInstructions(20000), !c.asleep);
            EXPECT_EQ((Read32(kDhcsr) & kSSleep) != 0, c.asleep) << "S_SLEEP";
            // SysTick stopped, a handler it was running meanwhile returns into the loop.
            Write32(kSystCsr, 0);
            if (!c.asleep)
                EXPECT_TRUE(m_board->WaitForInstructions(5000));
            Halt();
            EXPECT_EQ(ReadReg(0), c.r0);
            if (!c.asleep)
                EXPECT_EQ(ReadReg(kRegPc), At(code.size() - 1));
            EXPECT_EQ(Read32(Sym("g_tickCount")) != ticks, c.ticks);
            EXPECT_EQ(Read32(kFaultStatus), 0u) << "no fault";
        }
}

// A halting step is a debug event, which ends a WFE's wait: a step over a WFE with nothing else
// to wake the core halts right after it, interrupts masked or not.
TEST_F(SimWaitForEventTest, AStepOverWfeWithNothingToWakeTheCoreHaltsAfterIt)
{
    for (const Core& core : kCores)
    {
        SCOPED_TRACE(core.name);
        StartAt(core, {kSev, kWfe, kWfe, kAddsR0One, kBranchToItself}, false);
        Run();
        EXPECT_FALSE(m_board->WaitForInstructions(20000)) << "asleep in the second WFE";
        Halt();
        ASSERT_EQ(ReadReg(kRegPc), At(3));
        for (const uint32_t mask : {kMaskInts, 0u})
        {
            SCOPED_TRACE(mask);
            WriteReg(kRegPc, At(2) | 1u);
            Step(mask);
            EXPECT_EQ(ReadReg(kRegPc), At(3));
            EXPECT_EQ(Read32(kDhcsr) & kSSleep, 0u);
            EXPECT_EQ(ReadReg(0), 0u);
        }
        EXPECT_EQ(Read32(kFaultStatus), 0u) << "no fault";
    }
}

// The engine runs SEV as a no-op, so the board finds it among the instructions it runs: a SEV
// counts wherever it stands and whoever wrote it there, the debugger or the core's own store (to
// flash too, which takes it as RAM does without a flash controller), run through flash's boot
// alias as well.
TEST_F(SimWaitForEventTest, ASevCountsWhereverItStandsAndWhoeverWroteIt)
{
    constexpr uint32_t kFlashCode = 0x08010000;
    constexpr uint32_t kRamCode = kCode + 0x800;
    struct Case
    {
        const char* name;
        uint32_t writeAt; // where the SEV is written
        uint32_t runAt;   // where the core runs it
        bool byTheCore;
        bool wide; // SEV.W, an ARMv7-M instruction
    };
    const Case cases[] = {
        {"RAM, by the debugger", kRamCode, kRamCode, false, false},
        {"RAM, by the core", kRamCode, kRamCode, true, false},
        {"flash, by the debugger", kFlashCode, kFlashCode, false, false},
        {"flash, by the core", kFlashCode, kFlashCode, true, false},
        {"flash's boot alias, by the core", kFlashCode, kFlashCode - 0x08000000, true, false},
        {"SEV.W in flash, by the debugger", kFlashCode, kFlashCode, false, true},
        {"SEV.W in flash, by the core", kFlashCode, kFlashCode, true, true},
    };
    for (const Core& core : kCores)
        for (const Case& c : cases)
        {
            if (c.wide && core.type == SimCoreType::CortexM0Plus)
                continue;
            SCOPED_TRACE(std::string(core.name) + ": " + c.name);
            // The SEV (a NOP after the narrow one, to fill the word), where the core's store
            // puts it over two NOPs; then a WFE that only the SEV lets through.
            const uint16_t sev[] = {c.wide ? SimHints::kWide : kSev,
                                    c.wide ? uint16_t(SimHints::kWideBase | 4u) : kNop};
            // The code in RAM clears the event register and branches to the SEV, the core's store
            // before that.
            std::vector<uint16_t> start(std::begin(kClearEvent), std::end(kClearEvent));
            if (c.byTheCore)
                start.push_back(kStrR4AtR3);
            start.push_back(kBxR5);
            StartAt(core, start, false);
            WriteCode(c.writeAt, {c.byTheCore ? kNop : sev[0], c.byTheCore ? kNop : sev[1], kWfe, kAddsR0One,
                                  kBranchToItself});
            WriteReg(3, c.writeAt);
            WriteReg(4, sev[0] | uint32_t{sev[1]} << 16);
            WriteReg(5, c.runAt | 1u);
            Run();
            EXPECT_TRUE(m_board->WaitForInstructions(20000)) << "not asleep in the WFE";
            Halt();
            EXPECT_EQ(ReadReg(0), 1u);
            EXPECT_EQ(ReadReg(kRegPc), c.runAt + 8);
            EXPECT_EQ(Read32(kFaultStatus), 0u) << "no fault";
        }
}

// A core asleep with nothing due to wake it keeps its time: SysTick counts on and, with its
// interrupt on but masked, stands pending in ICSR (which would wake a WFI, but not a WFE without
// SEVONPEND); without its interrupt it wraps and sets COUNTFLAG. CYCCNT counts the cycles slept.
// The core sleeps on.
TEST_F(SimWaitForEventTest, SysTickCountsOnWhileTheCoreSleepsWithNothingToWakeIt)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> code;
        bool interrupt;
        uint32_t address; // what shows that SysTick went on
        uint32_t bits;
    };
    const Case cases[] = {
        {"WFE, SysTick masked",
         {kCpsidI, kWfe, kAddsR0One, kBranchToItself},
         true,
         kInterruptControl,
         kPendStSet},
        {"WFI, SysTick without its interrupt",
         {kWfi, kAddsR0One, kBranchToItself},
         false,
         kSystCsr,
         kSystCountFlag},
    };
    for (const Core& core : kCores)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(core.name) + ": " + c.name);
            std::vector<uint16_t> code(std::begin(kClearEvent), std::end(kClearEvent));
            code.insert(code.end(), c.code.begin(), c.code.end());
            StartAt(core, code, true);
            Write32(kSystemControl, 0);
            if (!c.interrupt)
                Write32(kSystCsr, kSystEnable);
            Read32(kSystCsr); // COUNTFLAG clear
            const bool hasCycleCounter = core.type != SimCoreType::CortexM0Plus;
            if (hasCycleCounter)
                Write32(kDwtCtrl, Read32(kDwtCtrl) | 1u);
            const uint32_t cycles = Read32(kDwtCycCnt);
            const uint32_t ticks = Read32(Sym("g_tickCount"));
            Run();
            EXPECT_FALSE(m_board->WaitForInstructions(20000)) << "asleep";
            EXPECT_TRUE(WaitForBits(c.address, c.bits));
            EXPECT_NE(Read32(kDhcsr) & kSSleep, 0u) << "S_SLEEP";
            if (hasCycleCounter)
                EXPECT_GE(Read32(kDwtCycCnt) - cycles, 1000u) << "a SysTick period at least";
            Halt();
            EXPECT_EQ(ReadReg(0), 0u) << "the core did not wake";
            EXPECT_EQ(Read32(Sym("g_tickCount")), ticks);
            EXPECT_EQ(Read32(kFaultStatus), 0u) << "no fault";
        }
}
} // namespace

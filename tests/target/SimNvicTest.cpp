#include "BoardFixture.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>

using namespace debugreg;

namespace
{
class SimNvicTest : public BoardFixture
{
protected:
    // A board with nothing loaded, run from power-on: it fetches its start from erased flash.
    void PowerOnEmptyBoard(const SimBoardConfig& config)
    {
        m_port.reset();
        m_board = std::make_unique<SimBoard>(config);
        m_port = std::make_unique<SimDebugPort>(*m_board);
        m_board->PowerOn();
    }
};

// The bus fault status bits and the fault address register.
constexpr uint32_t kCfsr = 0xE000ED28;
constexpr uint32_t kBfar = 0xE000ED38;
constexpr uint32_t kIbusErr = 1u << 8;
constexpr uint32_t kPreciseErr = 1u << 9;
constexpr uint32_t kImpreciseErr = 1u << 10;
constexpr uint32_t kBfarValid = 1u << 15;
constexpr uint32_t kIaccViol = 1u << 0;
constexpr uint32_t kUndefInstr = 1u << 16;
constexpr uint32_t kSLockup = 1u << 19;
// Where a locked-up core's PC stands.
constexpr uint32_t kLockupAddress = 0xFFFFFFFE;

// Runs `steps` for a board of each core, each within the hang bound.
void OnEachCore(std::initializer_list<SimCoreType> cores,
                const std::function<void(const SimBoardConfig&)>& steps)
{
    for (SimCoreType core : cores)
    {
        SCOPED_TRACE(core == SimCoreType::CortexM0Plus ? "Cortex-M0+"
                     : core == SimCoreType::CortexM3   ? "Cortex-M3"
                                                       : "Cortex-M4");
        SimBoardConfig config;
        config.core = core;
        WithinHangBound([&] { steps(config); });
    }
}

// Exceptions taken into handlers of the test's own making: the vector table moves to RAM, every
// handler is a `b .` of its own, and thread code runs from RAM too. Nothing else runs (the
// firmware has not started its SysTick yet), so what is taken is what the test pends.
class SimNvicRamVectorsTest : public BoardFixture
{
protected:
    static constexpr uint32_t kTable = 0x20008000;
    static constexpr uint32_t kStubs = 0x20008200;
    static constexpr uint32_t kThreadCode = 0x20008300;
    static constexpr uint32_t kVtor = 0xE000ED08;
    static constexpr uint32_t kIcsr = 0xE000ED04;
    static constexpr uint32_t kIser = 0xE000E100;
    static constexpr uint32_t kIspr = 0xE000E200;
    static constexpr uint32_t kIpr = 0xE000E400;
    static constexpr uint32_t kShpr2 = 0xE000ED1C;
    static constexpr uint32_t kShpr3 = 0xE000ED20;
    static constexpr uint32_t kHfsr = 0xE000ED2C;
    static constexpr uint32_t kRegSpecial = 20;
    static constexpr uint16_t kBranchToSelf = 0xE7FE;

    // `threadCode`: Thumb halfwords the core runs in thread mode; a `b .` follows them.
    void StartWithRamVectors(std::vector<uint16_t> threadCode = {})
    {
        StartHaltedAtReset();
        for (unsigned number = 1; number < 48; ++number)
        {
            ASSERT_EQ(m_port->Write16(Handler(number), kBranchToSelf), SimAccessResult::Ok);
            Write32(kTable + 4 * number, Handler(number) | 1u);
        }
        Write32(kTable, 0x20010000);
        Write32(kVtor, kTable);
        threadCode.push_back(kBranchToSelf);
        for (size_t i = 0; i < threadCode.size(); ++i)
        {
            ASSERT_EQ(m_port->Write16(kThreadCode + 2 * static_cast<uint32_t>(i), threadCode[i]),
                      SimAccessResult::Ok);
        }
        WriteReg(kRegPc, kThreadCode);
    }

    static uint32_t Handler(unsigned number) { return kStubs + 2 * number; }

    // The exception the core is in (IPSR), 0 in thread mode.
    unsigned CurrentException() { return ReadReg(kRegXpsr) & 0x1FF; }

    void SetPrigroup(uint32_t prigroup) { Write32(kAircr, 0x05FA0000 | (prigroup << 8)); }

    // Priority bytes of the first four interrupts.
    void SetIrqPriorities(std::array<uint8_t, 4> priorities)
    {
        Write32(kIpr, priorities[0] | (priorities[1] << 8) | (priorities[2] << 16) |
                          (static_cast<uint32_t>(priorities[3]) << 24));
    }
};

TEST_F(SimNvicTest, PendSvSetByTheFirmwareRunsItsHandler)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(Sym("g_pendSvRequest"), 1);
    RunFor(5000);
    EXPECT_EQ(Read32(Sym("g_pendSvCount")), 1u);
}

TEST_F(SimNvicTest, BusFaultEscalatesToHardFaultAndVectorCatchHalts)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(kDemcr, kVcHardErr | kTrcEna);
    Write32(Sym("g_faultRequest"), 1);
    RunToHalt();
    EXPECT_EQ(ReadReg(kRegPc), Sym("HardFaultHandler"));
    EXPECT_EQ(ReadReg(kRegXpsr) & 0x1FF, 3u);
    EXPECT_NE(Read32(kDfsr) & kDfsrVCatch, 0u);
    EXPECT_NE(Read32(0xE000ED2C) & (1u << 30), 0u) << "HFSR.FORCED";
    // The firmware's fault is a load from where nothing answers.
    EXPECT_EQ(Read32(kCfsr), kPreciseErr | kBfarValid);
    EXPECT_EQ(Read32(kBfar), 0x70000000u);
}

TEST_F(SimNvicTest, HardFaultWithoutVectorCatchParksInTheHandler)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(Sym("g_faultRequest"), 1);
    RunFor(20000);
    EXPECT_EQ(ReadReg(kRegPc), Sym("HardFaultHandler"));
}

TEST_F(SimNvicTest, InterruptsTakenOnTheProcessStackReturnToIt)
{
    StartHaltedAtReset();
    RunToLoopBody();
    uint32_t msp = ReadReg(kRegMsp);
    WriteReg(18, 0x20008000); // PSP
    WriteReg(20, 2u << 24);   // CONTROL.SPSEL: thread mode uses the process stack
    EXPECT_EQ(ReadReg(13), 0x20008000u);
    uint32_t ticks = Read32(Sym("g_tickCount"));
    RunFor(50000);
    EXPECT_GT(Read32(Sym("g_tickCount")), ticks + 40);
    ExpectLoopStateConsistent();
    EXPECT_EQ(ReadReg(kRegMsp), msp) << "handlers left the main stack balanced";
    uint32_t psp = ReadReg(18);
    EXPECT_LE(psp, 0x20008000u);
    EXPECT_GT(psp, 0x20007F00u);
    EXPECT_EQ((ReadReg(20) >> 24) & 2u, 2u);
}

TEST_F(SimNvicTest, FaultInsideTheHardFaultHandlerLocksTheCoreUp)
{
    StartHaltedAtReset();
    RunFor(5000);
    Write32(kDemcr, kVcHardErr | kTrcEna);
    Write32(Sym("g_faultRequest"), 1);
    RunToHalt();
    ASSERT_EQ(ReadReg(kRegXpsr) & 0x1FF, 3u);
    WriteReg(kRegPc, 0x70000000); // nothing to fetch there
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(kBudget));
    EXPECT_NE(Read32(kDhcsr) & (1u << 19), 0u) << "S_LOCKUP";
    Halt();
    // A reset ends the lockup.
    Write32(kDemcr, kVcCoreReset | kTrcEna);
    ASSERT_EQ(m_port->PulseReset(), SimAccessResult::Ok);
    EXPECT_EQ(Read32(kDhcsr) & (1u << 19), 0u);
    EXPECT_EQ(ReadReg(kRegPc), Sym("ResetHandler"));
}

// An ARMv6-M core that meets an instruction it cannot execute takes HardFault; with the vector
// erased (0xFFFFFFFF) the handler's fetch fails too, which locks the core up, as on a
// Cortex-M0+ running code built for a larger core with its flash empty. The core stops making
// progress but answers its debugger: it reports the lockup and halts on request.
TEST_F(SimNvicTest, AnArmV6mFaultWithAnErasedHardFaultVectorLocksTheCoreUp)
{
    SimBoardConfig config;
    config.core = SimCoreType::CortexM0Plus;
    StartHaltedAtReset(config, ZEL_FIRMWARE_M0PLUS_ELF);
    constexpr uint32_t kTable = 0x20005000;
    constexpr uint32_t kCode = 0x20005100;
    for (uint32_t vector = 0; vector < 16; ++vector)
        Write32(kTable + 4 * vector, 0xFFFFFFFF);
    Write32(0xE000ED08, kTable);
    // mov.w r0, #1: Thumb-2, which an ARMv6-M core does not have.
    Write32(kCode, 0x0001F04F);
    WriteReg(kRegPc, kCode);
    Run();
    EXPECT_FALSE(m_board->WaitForHalt(kBudget)) << "a locked-up core does not run on";
    EXPECT_NE(Read32(kDhcsr) & (1u << 19), 0u) << "S_LOCKUP";
    Halt();
}

// A Cortex-M3 or M4 with its flash erased reads 0xFFFFFFFF as its reset vector. Its first fetch,
// from the system region where nothing executes, faults into HardFault, whose vector is erased
// too, and the handler's fetch faults at HardFault's priority: the core locks up without one
// instruction retiring. It answers its debugger all the while: it reports the lockup, halts on
// request (which ends the lockup until the core runs into it again), and a reset ends it.
TEST_F(SimNvicTest, AnArmV7mCoreWithItsFlashErasedLocksUpAndHaltsOnRequest)
{
    constexpr uint32_t kHfsr = 0xE000ED2C;
    constexpr uint32_t kLoop = 0x20000100;
    OnEachCore({SimCoreType::CortexM3, SimCoreType::CortexM4},
               [&](const SimBoardConfig& config)
               {
                   PowerOnEmptyBoard(config);
                   EXPECT_FALSE(m_board->WaitForHalt(kBudget)) << "a locked-up core does not run on";
                   EXPECT_EQ(m_board->Instructions(), 0u);
                   EXPECT_NE(Read32(kDhcsr) & kSLockup, 0u) << "S_LOCKUP";
                   Halt();
                   EXPECT_EQ(Read32(kDhcsr) & kSLockup, 0u) << "halted, the core is no longer locked up";
                   EXPECT_EQ(ReadReg(kRegPc), kLockupAddress);
                   EXPECT_EQ(ReadReg(kRegXpsr) & 0x1FF, 3u) << "in HardFault";
                   EXPECT_EQ(Read32(kCfsr), kIaccViol) << "fetches from the system region";
                   EXPECT_NE(Read32(kHfsr) & (1u << 30), 0u) << "HFSR.FORCED";
                   // Resumed at the lockup address, it locks up again at once.
                   Run();
                   EXPECT_FALSE(m_board->WaitForHalt(kBudget));
                   EXPECT_NE(Read32(kDhcsr) & kSLockup, 0u) << "S_LOCKUP";
                   EXPECT_EQ(m_board->Instructions(), 0u);
                   // A reset ends the lockup: with a vector table in flash now, the core runs.
                   ASSERT_EQ(m_port->Write16(kLoop, 0xE7FE), SimAccessResult::Ok); // b .
                   Write32(config.flashBase, 0x20001000);
                   Write32(config.flashBase + 4, kLoop | 1u);
                   ASSERT_EQ(m_port->PulseReset(), SimAccessResult::Ok);
                   EXPECT_TRUE(m_board->WaitForInstructions(1000));
                   EXPECT_EQ(Read32(kDhcsr) & kSLockup, 0u);
                   Halt();
                   EXPECT_EQ(ReadReg(kRegPc), kLoop);
               });
}

// A halting step of a core that locks up (here one halted at the lockup address, its flash
// erased, which faults again at once) is a debug event the core takes all the same, as it takes
// a halt request in lockup: the step ends halted at the lockup address, as often as it is made.
TEST_F(SimNvicTest, AStepIntoLockupHaltsAtTheLockupAddress)
{
    OnEachCore({SimCoreType::CortexM0Plus, SimCoreType::CortexM3, SimCoreType::CortexM4},
               [&](const SimBoardConfig& config)
               {
                   PowerOnEmptyBoard(config);
                   EXPECT_FALSE(m_board->WaitForHalt(kBudget)) << "a locked-up core does not run on";
                   Halt();
                   for (int step = 0; step < 3; ++step)
                   {
                       Write32(kDfsr, 0x1F);
                       Step(kMaskInts);
                       EXPECT_EQ(ReadReg(kRegPc), kLockupAddress);
                       const uint32_t dhcsr = Read32(kDhcsr);
                       EXPECT_NE(dhcsr & kSHalt, 0u) << "S_HALT";
                       EXPECT_EQ(dhcsr & kSLockup, 0u) << "halted, the core is no longer locked up";
                       EXPECT_EQ(Read32(kDfsr), kDfsrHalted);
                   }
               });
}

// Address 0 is the boot alias of flash, and code there runs as anywhere else: a firmware that
// calls a null function pointer gets there, and so does a core the debugger reset to an entry
// address of 0 (a board with no program, whose fault there then locks it up).
TEST_F(SimNvicTest, CodeAtAddressZeroRunsAsAnywhereElse)
{
    OnEachCore({SimCoreType::CortexM0Plus, SimCoreType::CortexM3, SimCoreType::CortexM4},
               [&](const SimBoardConfig& config)
               {
                   StartHaltedAtReset(config, config.core == SimCoreType::CortexM0Plus
                                                  ? ZEL_FIRMWARE_M0PLUS_ELF
                                                  : ZEL_FIRMWARE_ELF);
                   // b . at the start of flash, which the alias shows at 0.
                   ASSERT_EQ(m_port->Write16(config.flashBase, 0xE7FE), SimAccessResult::Ok);
                   WriteReg(kRegPc, 0);
                   const uint64_t before = m_board->Instructions();
                   Step(kMaskInts);
                   EXPECT_EQ(m_board->Instructions(), before + 1);
                   EXPECT_EQ(ReadReg(kRegPc), 0u);
               });
}

TEST_F(SimNvicRamVectorsTest, PreemptionComparesOnlyTheGroupPriority)
{
    // IRQ1 (priority 0x60) is active when IRQ0 (0x40) becomes pending, or thread code runs with
    // BASEPRI raised. PRIGROUP says how many low bits are subpriority, which never preempts.
    struct Case
    {
        const char* name;
        uint32_t prigroup;
        uint32_t basepri;
        bool irq1Active;
        unsigned expected;
    };
    const Case cases[] = {
        {"no subpriority: 0x40 preempts 0x60", 0, 0, true, 16},
        {"group bits 7:5: groups 0x40 and 0x60 differ", 4, 0, true, 16},
        {"group bits 7:6: one group, no preemption", 5, 0, true, 17},
        {"all bits subpriority: nothing preempts", 7, 0, true, 17},
        {"BASEPRI 0x60 masks its whole group 0x40", 5, 0x60, false, 0},
        {"BASEPRI 0x80 lets group 0x40 in", 5, 0x80, false, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartWithRamVectors();
        SetPrigroup(c.prigroup);
        SetIrqPriorities({0x40, 0x60, 0, 0});
        Write32(kIser, 3);
        if (c.irq1Active)
        {
            Write32(kIspr, 2);
            RunFor(100);
            ASSERT_EQ(CurrentException(), 17u);
        }
        WriteReg(kRegSpecial, c.basepri << 8);
        Write32(kIspr, 1);
        RunFor(100);
        EXPECT_EQ(CurrentException(), c.expected);
    }
}

TEST_F(SimNvicRamVectorsTest, BusErrorsTellTheFetchTheLoadAndTheStoreApart)
{
    // R1 points where nothing answers. A load's error is precise and names the address; a
    // store's comes back from the write buffer later, without one; a fetch's is the instruction
    // bus's. Each escalates to HardFault (BusFault is not enabled), where the vector catch halts.
    constexpr uint32_t kNowhere = 0x70000010;
    struct Case
    {
        const char* name;
        uint16_t opcode;
        uint32_t r1;
        uint32_t cfsr;
        uint32_t bfar; // what BFAR holds afterwards (the test clears it first)
    };
    const Case cases[] = {
        {"ldr r0, [r1]", 0x6808, kNowhere, kPreciseErr | kBfarValid, kNowhere},
        {"ldrb r0, [r1, #3]", 0x78C8, kNowhere, kPreciseErr | kBfarValid, kNowhere + 3},
        {"str r0, [r1]", 0x6008, kNowhere, kImpreciseErr, 0},
        {"bx r1", 0x4708, kNowhere | 1u, kIbusErr, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartWithRamVectors({c.opcode});
        Write32(kBfar, 0);
        WriteReg(1, c.r1);
        Write32(kDemcr, kVcHardErr | kTrcEna);
        RunToHalt();
        EXPECT_EQ(CurrentException(), 3u);
        EXPECT_EQ(Read32(kCfsr), c.cfsr);
        EXPECT_NE(Read32(kHfsr) & (1u << 30), 0u) << "HFSR.FORCED";
        EXPECT_EQ(Read32(kBfar), c.bfar);
        // CFSR's bits clear by writing ones; BFAR keeps the address.
        Write32(kCfsr, c.cfsr);
        EXPECT_EQ(Read32(kCfsr), 0u);
        EXPECT_EQ(Read32(kBfar), c.bfar);
    }
}

// FAULTMASK raises the core to HardFault's priority: a fault there cannot escalate and locks the
// core up, where without it the fault is taken into HardFault.
TEST_F(SimNvicRamVectorsTest, AFaultWithFaultMaskSetLocksTheCoreUp)
{
    constexpr uint16_t kUdf = 0xDE00;
    for (bool faultMask : {false, true})
    {
        SCOPED_TRACE(faultMask ? "FAULTMASK set" : "FAULTMASK clear");
        StartWithRamVectors({kUdf});
        WriteReg(kRegSpecial, faultMask ? 1u << 16 : 0u);
        Run();
        EXPECT_EQ(m_board->WaitForInstructions(100), !faultMask);
        EXPECT_EQ((Read32(kDhcsr) & kSLockup) != 0, faultMask) << "S_LOCKUP";
        Halt();
        EXPECT_EQ(CurrentException(), faultMask ? 0u : 3u);
        EXPECT_EQ(ReadReg(kRegPc), faultMask ? kLockupAddress : Handler(3));
        EXPECT_EQ(Read32(kCfsr), kUndefInstr);
    }
}

TEST_F(SimNvicRamVectorsTest, SvcThatCannotPreemptEscalatesToHardFault)
{
    constexpr uint16_t kSvc = 0xDF00;
    struct Case
    {
        const char* name;
        uint8_t svcPriority;
        uint32_t special; // PRIMASK in bit 0, BASEPRI in bits 15:8
        unsigned expected;
    };
    const Case cases[] = {
        {"above BASEPRI: the SVC handler runs", 0x40, 0x80 << 8, 11},
        {"at BASEPRI", 0x80, 0x80 << 8, 3},
        {"below BASEPRI", 0x90, 0x80 << 8, 3},
        {"PRIMASK set", 0x00, 1, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartWithRamVectors({kSvc});
        Write32(kShpr2, static_cast<uint32_t>(c.svcPriority) << 24);
        WriteReg(kRegSpecial, c.special);
        RunFor(100);
        EXPECT_EQ(CurrentException(), c.expected);
        EXPECT_EQ((Read32(kHfsr) >> 30) & 1u, c.expected == 3 ? 1u : 0u) << "HFSR.FORCED";
        // Either way the return address is the instruction after the SVC.
        uint32_t frame = ReadReg(kRegMsp);
        EXPECT_EQ(Read32(frame + 24), kThreadCode + 2);
    }
}

TEST_F(SimNvicRamVectorsTest, PendingVectorIsTheHighestPriorityPendingEnabledException)
{
    struct Case
    {
        const char* name;
        uint32_t enabled; // ISER
        uint32_t pending; // ISPR
        bool sysTick;     // SysTick pending too, at priority 0x10
        uint32_t special; // PRIMASK in bit 0, BASEPRI in bits 15:8
        unsigned expected;
    };
    // IRQ0 has priority 0x80, IRQ2 0x00, IRQ3 and IRQ5 0x20.
    const Case cases[] = {
        {"priority before number", 0x21, 0x21, false, 0, 21},
        {"a disabled interrupt does not count", 0x20, 0x24, false, 0, 21},
        {"system exceptions by priority too", 0x21, 0x21, true, 0, 15},
        {"equal priority: the lower number", 0x28, 0x28, false, 0, 19},
        {"BASEPRI hides what it masks", 0x01, 0x01, false, 0x40 << 8, 0},
        {"PRIMASK does not", 0x01, 0x01, false, 1, 16},
        {"nothing pending", 0x21, 0, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartWithRamVectors();
        Write32(kIpr, 0x20000080);
        Write32(kIpr + 4, 0x00002000);
        Write32(kShpr3, 0x10u << 24);
        WriteReg(kRegSpecial, c.special);
        Write32(kIser, c.enabled);
        Write32(kIspr, c.pending);
        if (c.sysTick)
            Write32(kIcsr, 1u << 26);
        EXPECT_EQ((Read32(kIcsr) >> 12) & 0x1FF, c.expected);
    }
}

TEST_F(SimNvicTest, BkptWithDebugDisabledIsADebugEventHardFault)
{
    constexpr uint32_t kHfsr = 0xE000ED2C;
    StartHaltedAtReset();
    RunFor(5000);
    Write32(Sym("g_bkptRequest"), 1);
    Write32(kDhcsr, kKey); // debug off: the core runs on
    ASSERT_TRUE(m_board->WaitForInstructions(20000));
    Halt();
    EXPECT_EQ(ReadReg(kRegPc), Sym("HardFaultHandler"));
    EXPECT_EQ(ReadReg(kRegXpsr) & 0x1FF, 3u);
    uint32_t hfsr = Read32(kHfsr);
    EXPECT_NE(hfsr & (1u << 31), 0u) << "HFSR.DEBUGEVT";
    EXPECT_EQ(hfsr & (1u << 30), 0u) << "not FORCED";
    EXPECT_NE(Read32(kDfsr) & kDfsrBkpt, 0u) << "DFSR records the breakpoint";
}
} // namespace

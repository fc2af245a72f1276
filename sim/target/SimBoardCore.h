#pragma once
// The engine behind SimBoard: the run thread, run control, time, and the private peripheral bus
// that leads to the debug components (each in a class of its own). Internal to the board;
// probes use SimBoard and SimDebugPort.
#include "target/SimBoard.h"
#include "target/SimBoardConfig.h"
#include "target/SimCodeMatch.h"
#include "target/SimCoreDebug.h"
#include "target/SimCoreIdentity.h"
#include "target/SimCpu.h"
#include "target/SimDwt.h"
#include "target/SimEtm3.h"
#include "target/SimFaultInjector.h"
#include "target/SimFlashController.h"
#include "target/SimFpb.h"
#include "target/SimImage.h"
#include "target/SimItm.h"
#include "target/SimMtb.h"
#include "target/SimNvic.h"
#include "target/SimPcRecord.h"
#include "target/SimRomTable.h"
#include "target/SimRunState.h"
#include "target/SimSwo.h"
#include "target/SimSysTick.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class SimBoardCore final : private SimCpuHooks
{
public:
    explicit SimBoardCore(const SimBoardConfig& config);
    ~SimBoardCore();
    SimBoardCore(const SimBoardCore&) = delete;
    SimBoardCore& operator=(const SimBoardCore&) = delete;

    const SimBoardConfig& Config() const { return m_config; }
    void Load(const SimImage& image);
    void PowerOn();
    bool ReadMemory(uint32_t address, unsigned width, uint32_t& value);
    bool WriteMemory(uint32_t address, unsigned width, uint32_t value);
    size_t ReadBlock(uint32_t address, uint8_t* dst, size_t size, unsigned width,
                     const SimAccessFilter& admits);
    size_t WriteBlock(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                      const SimAccessFilter& admits);
    void AssertReset();
    void ReleaseReset();
    void PulseReset();
    bool ResetAsserted() const;
    size_t ReadSwo(uint8_t* dst, size_t maxBytes);
    uint64_t SwoBytesLost() const;
    void SetSwoBaud(uint32_t bitsPerSecond);
    SimFaultInjector& Faults() { return m_faults; }
    bool IsHalted() const;
    uint64_t Instructions() const;
    uint64_t Cycles() const;
    bool WaitForHalt(uint64_t instructionBudget);
    bool WaitForInstructions(uint64_t count);
    bool WaitForRequestsServed(std::chrono::milliseconds limit);
    void StarveCore(bool starved);
    void HaltAfterInstructions(uint64_t count);
    void RecordExecutedPcs(bool on);
    std::vector<uint32_t> TakeExecutedPcs();
    std::vector<uint8_t> TakeTracePortBytes();
    uint64_t FlashPageErases() const;
    uint64_t FlashWordsProgrammed() const;
    void FailFlashProgramAt(uint32_t address);

private:
    // With the TPIU in trace port mode the ITM's bytes leave beside the ETM's.
    void ItmToTracePort();
    enum class Stop
    {
        None,
        Slice,
        Halt,
        Reset,
        // The core reached an IT instruction whose block it goes through one instruction at a time.
        ItBlock,
        // The instruction the engine was given to run alone is done.
        Instruction,
    };
    // An instruction the board runs alone in the engine: the engine is on its way to it, or has
    // begun it (the next instruction it reaches ends the run).
    enum class Alone
    {
        Off,
        Starting,
        Running,
    };
    class AccessGuard;

    // Engine callbacks (run on the run thread with the lock held).
    void OnCode(uint32_t pc, uint32_t size) override;
    void OnInterrupt(uint32_t number) override;
    void OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value) override;
    uint32_t OnPpbRead(uint32_t address, unsigned size) override;
    void OnPpbWrite(uint32_t address, unsigned size, uint32_t value) override;
    uint32_t OnFlashControllerRead(uint32_t offset, unsigned size) override;
    void OnFlashControllerWrite(uint32_t offset, unsigned size, uint32_t value) override;
    void OnFlashStore(uint32_t address, unsigned size) override;
    void OnFlashChanged() override;
    // Whether a debug access at the address reaches the flash controller's registers.
    bool InFlashControllerBlock(uint32_t address) const;
    // After the core's stores to flash: puts back what they changed with the controller on, and
    // tells the CPU of the change either way.
    void SettleFlashStores();

    // Debug accesses.
    bool DebugRead(uint32_t address, unsigned width, uint32_t& value);
    bool DebugWrite(uint32_t address, unsigned width, uint32_t value);

    // Run thread.
    void RunLoop();
    void PublishProgress();
    bool QuantumServed() const;
    bool CanWake() const;
    bool Stalled() const;
    // Asleep with nothing due to wake the core: time goes on all the same, at the core's clock
    // rate by the host's clock.
    bool SleepsForGood() const;
    // Brings the core's time up to the host's clock where it slept for good since the last look,
    // and marks whether it follows the host's clock from now on. Called before anything looks at
    // the board and after anything that may change whether the core sleeps for good.
    void FollowHostClock();
    void RunSlice();
    // Runs the engine from `pc` until a hook stops it, and answers what ended the run; true when
    // that reset the core.
    bool RunEngine(uint32_t pc);
    // Whether what the sleeping core waits for has come (WFI: a pending exception; WFE: an event
    // or an exception the core would take).
    bool WakeUpDue() const;
    void WakeFromSleep();
    // WFE: the event register set is consumed, else the core sleeps until an event.
    void WaitForEvent();
    // The 16-bit opcode of the hint of `size` bytes at `pc` (a wide one's as well), or 0.
    uint16_t HintAt(uint32_t pc, uint32_t size);
    // The engine stopped at the instruction at `pc` (the last one the code hook saw) as one it
    // cannot run: a hint it ends its run at (WFE, YIELD) is completed here (true).
    bool CompleteHint(uint32_t pc);
    void StopEmulation(Stop reason);
    void HandleEmulatorError(uc_err error);
    // Serves the requests at an instruction boundary; true when the core stopped there or took
    // an exception. Inside an IT block exceptions wait for the block's end.
    bool HandleAttention(uint32_t pc, bool insideItBlock);
    // Inline, as the code hook runs them for every instruction: in the shared library an
    // ordinary member would be called through its symbol table.
    inline bool HitsCodeMatch(uint32_t pc);
    // Whether the instruction of `size` bytes at `pc` is a SEV, which the engine runs as a no-op.
    inline bool IsSev(uint32_t pc, uint32_t size);
    // IsSev where the instruction lies outside the stretch of code known to hold no SEV.
    bool LookForSev(uint32_t pc, uint32_t size);
    // The core executes the instruction at `pc`: time, the trace and the record go on.
    inline void Execute(uint32_t pc, uint32_t size, bool conditionPassed);

    // IT blocks. The engine runs a block in one piece: it keeps the block's conditions in the
    // code it translated for it, never calls the code hook for an instruction whose condition
    // failed, and cannot be stopped before the block's end. Where nothing may stop the core
    // inside a block the engine runs it so, and the board takes the instructions it skipped for
    // condition-failed ones. Where something may (a breakpoint on one of its instructions, a
    // step, a halt the board's user armed, a watchpoint), and wherever the core goes on inside
    // a block (after a halt there, or returning from an exception taken there), the board goes
    // through the block itself, keeping ITSTATE in xPSR between instructions.
    //
    // The instruction at `pc` lies inside a block the engine runs, after its IT instruction:
    // the core stops and takes exceptions only after the block.
    bool InsideItBlock(uint32_t pc);
    // The IT instruction among the last ones executed whose block holds `address`.
    bool FindItBlock(uint32_t address, uint32_t& itAddress, uint16_t& itOpcode);
    // The engine skipped the instructions from m_expectedPc to `pc`: those of a block that
    // failed their condition still go through the core.
    void RetireSkipped(uint32_t pc);
    // Whether something may stop the core inside the block of the IT instruction at `pc`.
    bool MayStopInsideItBlock(uint32_t pc, uint16_t itOpcode);
    // After the instruction at `pc` counted as executed, while something may stop the core
    // inside a block: the board takes over the block of an IT instruction there.
    void TakeOverItBlockAt(uint32_t pc);
    void RecomputeStepsItBlocks();
    // Goes through an IT block from the instruction at `pc`, in state `state`, until its end or
    // a stop.
    void StepItBlock(uint32_t pc, uint8_t state);
    // The core arrives at an instruction inside a block the board goes through; false when it
    // stops there.
    bool ArriveInsideItBlock(uint32_t pc);
    // Runs the instruction at `pc` alone, whose condition passed, and moves `state` on past it;
    // false when the core was reset or locked up meanwhile.
    bool RunAlone(uint32_t pc, uint16_t firstHalfword, uint8_t& state);
    // The code hook where the core stepped a short way forward from where it would have gone
    // on, or while m_expectedPc is odd; true when the hook has done all it does.
    bool OnFlowChange(uint32_t pc);
    inline bool ReadHalfword(uint32_t address, uint16_t& value);
    void RecomputeAttention();
    void RecomputeTraceEachInstruction();

    // Time: one instruction is one cycle.
    void ScheduleEvents();
    void ProcessTimers(uint32_t pc);
    void AdvanceIdle(uint64_t cycles);

    // Halting, reset, faults.
    void EnterHalt(uint32_t dfsrBits);
    void Resume();
    void CoreReset();
    void DebugReset();
    void RaiseHardFault(uint32_t hfsrBits, uint32_t returnAddress);
    void EnterLockup();
    void RebuildCodeMatches();

    // The private peripheral bus.
    uint32_t PpbRead32(uint32_t address, bool debugger, bool sideEffects);
    void PpbWrite32(uint32_t address, uint32_t value, bool debugger);
    uint32_t ScsRead(uint32_t offset, bool sideEffects);
    void ScsWrite(uint32_t offset, uint32_t value, bool debugger);

    SimBoardConfig m_config;
    const SimCoreIdentity& m_identity;
    SimFaultInjector m_faults;
    SimSwo m_swo;
    SimRunState m_run;
    SimCpu m_cpu;
    SimCoreDebug m_debug;
    SimItm m_itm;
    SimDwt m_dwt;
    SimFpb m_fpb;
    SimNvic m_nvic;
    SimSysTick m_sysTick;
    SimRomTable m_romTable;
    SimMtb m_mtb;
    bool m_hasMtb;
    SimEtm3 m_etm;
    bool m_hasEtm;
    // Whether the MTB or the ETM wants to see every instruction: false only while neither could
    // do anything with it.
    bool m_traceEachInstruction = false;
    bool m_recordPcs = false;
    SimPcRecord m_executedPcs;
    std::vector<SimCodeMatch> m_codeMatches;
    SimFlashController m_flashController;
    // The bytes the core's stores to flash overwrote, each with its address: put back with the
    // controller on.
    std::vector<std::pair<uint32_t, uint8_t>> m_flashStores;

    mutable std::mutex m_mutex;
    std::condition_variable m_runCv;
    std::atomic<int> m_accessPending{0};
    std::condition_variable m_accessCv;
    // Where the access credit stands: the core has earned one access for every quantum it ran
    // past this count of instructions. The next access waits until m_quantumEnd.
    uint64_t m_accessCreditBase = 0;
    uint64_t m_quantumEnd = 0;
    // What waiters watch without taking the board's lock (the run thread would starve them).
    std::mutex m_progressMutex;
    std::condition_variable m_progressCv;
    std::atomic<uint64_t> m_publishedInstructions{0};
    std::atomic<uint64_t> m_publishedCycles{0};
    std::atomic<bool> m_publishedHalted{false};
    std::atomic<bool> m_publishedStalled{false};
    // A step the debugger set the core going on and the core has not carried out yet.
    std::atomic<bool> m_publishedStepPending{false};
    std::thread m_thread;
    bool m_quit = false;
    // Whether the core has slept for good since m_hostClockMark, the host time its time has
    // followed up to; the run thread looks at the host's clock at least this often meanwhile.
    bool m_followsHostClock = false;
    std::chrono::steady_clock::time_point m_hostClockMark;
    static constexpr std::chrono::milliseconds kSleepLook{10};
    // The host gives the core's thread no time (a test's doing).
    bool m_starved = false;

    Stop m_stop = Stop::None;
    uint64_t m_sliceEnd = 0;
    uint64_t m_nextEvent = 0;
    // The last instructions executed, by instruction count: an IT instruction that governs the
    // next one is among them (a block holds at most four).
    static constexpr uint64_t kRecentPcs = 4;
    uint32_t m_recentPcs[kRecentPcs] = {};
    // Where the core goes on without a branch: after the last instruction executed. Odd (no
    // instruction's address) while the code hook has something to do at every instruction: an
    // instruction runs alone, or the core returns into an IT block.
    uint32_t m_expectedPc = 0;
    // The memory the last instruction looked at for a SEV came from, and how far from its base
    // the core runs without a look: all of it where it holds no SEV, else nowhere.
    SimCpu::Window m_codeWindow;
    uint32_t m_sevFreeSpan = 0;
    // Whether something may stop the core inside an IT block (see MayStopInsideItBlock).
    bool m_stepsItBlocks = false;
    Alone m_alone = Alone::Off;
    // The ITSTATE of the instruction running alone.
    uint8_t m_aloneItState = 0;
    // The ITSTATE an exception return went back into, until the core arrives there: the engine,
    // which cannot stop inside a block it runs, reaches the instruction outside one.
    uint8_t m_resumeItState = 0;
};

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
    };
    class AccessGuard;

    // Engine callbacks (run on the run thread with the lock held).
    void OnCode(uint32_t pc) override;
    void OnInterrupt(uint32_t number) override;
    void OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value) override;
    uint32_t OnPpbRead(uint32_t address, unsigned size) override;
    void OnPpbWrite(uint32_t address, unsigned size, uint32_t value) override;
    uint32_t OnFlashControllerRead(uint32_t offset, unsigned size) override;
    void OnFlashControllerWrite(uint32_t offset, unsigned size, uint32_t value) override;
    void OnFlashStore(uint32_t address, unsigned size) override;
    // Whether a debug access at the address reaches the flash controller's registers.
    bool InFlashControllerBlock(uint32_t address) const;
    // Puts back what the core's stores to flash changed (the controller is on).
    void UndoFlashStores();

    // Debug accesses.
    bool DebugRead(uint32_t address, unsigned width, uint32_t& value);
    bool DebugWrite(uint32_t address, unsigned width, uint32_t value);

    // Run thread.
    void RunLoop();
    void PublishProgress();
    bool QuantumServed() const;
    bool CanWake() const;
    bool Stalled() const;
    void RunSlice();
    void WakeFromSleep();
    void StopEmulation(Stop reason);
    void HandleEmulatorError(uc_err error);
    bool HandleAttention(uint32_t pc);
    // The instruction at `pc` lies inside an IT block, after its IT instruction. The engine keeps
    // a block's conditions only in the code it translated for the block: a run resumed inside it
    // would execute the instructions whose condition failed, and an exception entered there
    // would run its handler under the block's conditions. So the core stops and takes
    // exceptions only between blocks (a breakpoint still stops at its own address).
    bool InsideItBlock(uint32_t pc);
    bool ReadHalfword(uint32_t address, uint16_t& value);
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
    // The bytes the core's stores to flash overwrote, each with its address, to put back.
    std::vector<std::pair<uint32_t, uint8_t>> m_flashStoresToUndo;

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
    std::thread m_thread;
    bool m_quit = false;

    Stop m_stop = Stop::None;
    uint64_t m_sliceEnd = 0;
    uint64_t m_nextEvent = 0;
    // The last instructions executed, by instruction count: an IT instruction that governs the
    // next one is among them (a block holds at most four).
    static constexpr uint64_t kRecentPcs = 4;
    uint32_t m_recentPcs[kRecentPcs] = {};
};

#pragma once
// The engine behind SimBoard: the CPU emulator, the run thread and the debug hardware model.
// Internal to the board; probes use SimBoard and SimDebugPort.
#include "target/SimBoardConfig.h"
#include "target/SimCoreIdentity.h"
#include "target/SimFaultInjector.h"
#include "target/SimImage.h"
#include "target/SimSwo.h"

#include <unicorn/unicorn.h>

#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class SimBoardCore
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
    size_t ReadBlock(uint32_t address, uint8_t* dst, size_t size);
    size_t WriteBlock(uint32_t address, const uint8_t* src, size_t size);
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

    // Engine callbacks (run on the run thread with the lock held).
    void OnCode(uint32_t pc);
    void OnInterrupt(uint32_t number);
    void OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value);
    uint32_t OnPpbRead(uint32_t address, unsigned size);
    void OnPpbWrite(uint32_t address, unsigned size, uint32_t value);

private:
    enum class Stop
    {
        None,
        Slice,
        Halt,
        Reset,
    };
    struct DwtComparator
    {
        uint32_t comp = 0;
        uint32_t mask = 0;
        uint32_t function = 0;
        bool matched = false;
    };
    struct CodeMatch
    {
        uint32_t address;
        uint32_t ignoreMask;
        int dwtIndex; // -1: an FPB breakpoint
    };
    class AccessGuard;

    // Engine set-up and plain memory.
    void OpenEngine();
    bool DebugRead(uint32_t address, unsigned width, uint32_t& value);
    bool DebugWrite(uint32_t address, unsigned width, uint32_t value);
    void SyncMemoryHook();
    uint8_t* HostPointer(uint32_t address, unsigned width);
    void DropTranslations(uint32_t address, unsigned width);
    uint32_t Reg(int reg);
    void SetReg(int reg, uint32_t value);
    void RefreshModeState();
    bool GuestRead32(uint32_t address, uint32_t& value);
    bool GuestWrite32(uint32_t address, uint32_t value);

    // Run thread.
    void RunLoop();
    void PublishProgress();
    bool CanRun() const;
    bool QuantumServed();
    bool CanWake();
    bool Stalled();
    void RunSlice();
    void WakeFromSleep();
    void StopEmulation(Stop reason);
    void HandleEmulatorError(uc_err error);
    bool HandleAttention(uint32_t pc);
    void RecomputeAttention();

    // Time.
    uint64_t CycCnt() const;
    void RebaseCycCnt();
    void ProcessTimers(uint32_t pc);
    void ScheduleEvents();
    void ScheduleSync();
    void AdvanceIdle(uint64_t cycles);

    // Halting, reset, exceptions.
    void EnterHalt(uint32_t dfsrBits);
    void Resume();
    void CoreReset();
    void DebugReset();
    bool TryTakeException(uint32_t returnAddress);
    void EnterException(unsigned number, uint32_t returnAddress);
    void ReturnFromException(uint32_t excReturn);
    void RaiseHardFault(uint32_t returnAddress);
    int ExceptionPriority(unsigned number) const;
    int ExecutionPriority();
    bool AnyPending() const;

    // Debug hardware.
    void RebuildCodeMatches();
    bool DataFunctionActive() const;
    bool DwtAddressMatch(const DwtComparator& comparator, uint32_t address, unsigned size) const;
    void EmitTrace(const std::vector<uint8_t>& packet);
    bool DwtTracing() const;
    void EmitExceptionTrace(unsigned number, unsigned function);
    uint32_t PpbRead32(uint32_t address, bool debugger, bool sideEffects);
    void PpbWrite32(uint32_t address, uint32_t value, bool debugger);
    void StimulusWrite(unsigned port, uint32_t value, unsigned size, bool debugger);
    uint32_t ComponentIdRead(uint32_t address) const;
    uint32_t ScsRead(uint32_t offset, bool debugger, bool sideEffects);
    void ScsWrite(uint32_t offset, uint32_t value, bool debugger);
    uint32_t DwtRead(uint32_t offset, bool sideEffects);
    void DwtWrite(uint32_t offset, uint32_t value);
    uint32_t FpbRead(uint32_t offset) const;
    void FpbWrite(uint32_t offset, uint32_t value);
    uint32_t ItmRead(uint32_t offset, bool debugger);
    void ItmWrite(uint32_t offset, uint32_t value, bool debugger);
    uint32_t DhcsrRead(bool sideEffects);
    void DhcsrWrite(uint32_t value);
    void DcrsrWrite(uint32_t value);
    void AircrWrite(uint32_t value);
    void SysTickWrite(uint32_t offset, uint32_t value);
    uint32_t SysTickRead(uint32_t offset, bool sideEffects);

    SimBoardConfig m_config;
    const SimCoreIdentity& m_identity;
    SimFaultInjector m_faults;
    SimSwo m_swo;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_ram;
    uc_engine* m_uc = nullptr;
    uc_hook m_codeHook = 0;
    uc_hook m_memHook = 0;
    uc_hook m_intrHook = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_runCv;
    std::atomic<int> m_accessPending{0};
    std::condition_variable m_accessCv;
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

    // Run state.
    bool m_powered = false;
    bool m_resetAsserted = false;
    bool m_halted = false;
    bool m_sleeping = false;
    bool m_lockup = false;
    bool m_inEmulation = false;
    bool m_attention = false;
    bool m_stepping = false;
    bool m_stepTaken = false;
    bool m_watchHit = false;
    bool m_vectorCatchPending = false;
    bool m_resetRequested = false;
    Stop m_stop = Stop::None;
    uint32_t m_pc = 0;
    static constexpr uint32_t kNoAddress = 0xFFFFFFFF;
    uint32_t m_skipMatchAt = kNoAddress;
    uint64_t m_cycles = 0;
    uint64_t m_instructions = 0;
    uint64_t m_instructionsAtDhcsrRead = 0;
    uint64_t m_sliceEnd = 0;
    uint64_t m_nextEvent = 0;

    // Debug registers.
    uint32_t m_dhcsrControl = 0;
    bool m_regReady = false;
    bool m_resetSinceRead = false;
    uint32_t m_dcrdr = 0;
    uint32_t m_dfsr = 0;
    uint32_t m_demcr = 0;

    // System control.
    std::bitset<48> m_pending;
    std::vector<unsigned> m_active;
    std::array<uint8_t, 48> m_priority{};
    uint32_t m_irqEnabled = 0;
    uint32_t m_vtor = 0;
    uint32_t m_prigroup = 0;
    uint32_t m_scr = 0;
    uint32_t m_ccr = 0;
    uint32_t m_shcsr = 0;
    uint32_t m_cfsr = 0;
    uint32_t m_hfsr = 0;
    uint32_t m_cpacr = 0;
    uint32_t m_systCsr = 0;
    uint32_t m_systRvr = 0;
    uint32_t m_systStoppedValue = 0;
    uint64_t m_systNextWrap = 0;

    // FPB.
    uint32_t m_fpCtrl = 0;
    uint32_t m_fpRemap = 0;
    std::vector<uint32_t> m_fpComp;
    std::vector<CodeMatch> m_codeMatches;

    // DWT.
    uint32_t m_dwtCtrl = 0;
    uint32_t m_cycCntBase = 0;
    uint64_t m_cycCntBaseCycle = 0;
    std::vector<DwtComparator> m_dwt;
    bool m_dataMatchActive = false;
    uint64_t m_nextPcSample = 0;
    uint64_t m_nextSync = 0;
    uint64_t m_nextCycMatch = 0;

    // ITM and TPIU.
    uint32_t m_itmTer = 0;
    uint32_t m_itmTpr = 0;
    uint32_t m_itmTcr = 0;
    bool m_itmLocked = true;
    uint64_t m_lastTimestamp = 0;
    uint32_t m_tpiuAcpr = 0;
    uint32_t m_tpiuSppr = 1;
    uint32_t m_tpiuCspsr = 1;
    uint32_t m_tpiuFfcr = 0x102;
};

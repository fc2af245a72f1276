#pragma once
// The core's halting-debug registers a probe drives through the debug port: DHCSR (halt, step,
// status), DCRSR/DCRDR (core register transfer), DEMCR (vector catch, trace enable) and DFSR
// (why the core halted). They keep their values across a core reset; a power-on reset clears
// them. Not thread-safe: the board calls it under its own lock.
#include "target/SimCpu.h"
#include "target/SimRunState.h"

#include <cstdint>

class SimCoreDebug
{
public:
    static constexpr uint32_t kDhcsr = 0xDF0;
    static constexpr uint32_t kDcrsr = 0xDF4;
    static constexpr uint32_t kDcrdr = 0xDF8;
    static constexpr uint32_t kDemcr = 0xDFC;
    static constexpr uint32_t kDfsr = 0xD30;

    static constexpr uint32_t kDfsrHalted = 1u << 0;
    static constexpr uint32_t kDfsrBkpt = 1u << 1;
    static constexpr uint32_t kDfsrDwtTrap = 1u << 2;
    static constexpr uint32_t kDfsrVCatch = 1u << 3;

    // What a DHCSR write asks of the run control.
    enum class RunRequest
    {
        None,
        Halt,
        Resume,
    };

    SimCoreDebug(SimCpu& cpu, SimRunState& run) : m_cpu(cpu), m_run(run) {}

    void PowerOnReset();
    // Whether `offset` in the system control space is one of these registers.
    static bool Owns(uint32_t offset);
    uint32_t Read(uint32_t offset, bool sideEffects);
    // `refusesHalt`: the fault injector's core that ignores halt requests.
    RunRequest Write(uint32_t offset, uint32_t value, bool refusesHalt);

    bool DebugEnabled() const { return (m_control & kCDebugEn) != 0; }
    bool HaltRequested() const { return (m_control & kCHalt) != 0; }
    bool StepRequested() const { return (m_control & kCStep) != 0; }
    bool InterruptsMasked() const { return DebugEnabled() && (m_control & kCMaskInts); }
    bool TraceEnabled() const { return (m_demcr & kDemcrTrcEna) != 0; }
    bool CatchesCoreReset() const { return DebugEnabled() && (m_demcr & kDemcrVcCoreReset); }
    bool CatchesHardFault() const { return DebugEnabled() && (m_demcr & kDemcrVcHardErr); }

    // The core entered debug state for `dfsrBits`.
    void RecordHalt(uint32_t dfsrBits);
    // A debug event the core did not halt for still shows in DFSR.
    void RecordEvent(uint32_t dfsrBits) { m_dfsr |= dfsrBits; }
    // Leaving debug state: the transfer register no longer holds a fresh value.
    void RecordResume() { m_regReady = false; }
    void RecordCoreReset() { m_resetSinceRead = true; }

private:
    static constexpr uint32_t kCDebugEn = 1u << 0;
    static constexpr uint32_t kCHalt = 1u << 1;
    static constexpr uint32_t kCStep = 1u << 2;
    static constexpr uint32_t kCMaskInts = 1u << 3;
    static constexpr uint32_t kCSnapStall = 1u << 5;
    static constexpr uint32_t kControlBits = kCDebugEn | kCHalt | kCStep | kCMaskInts | kCSnapStall;
    static constexpr uint32_t kDemcrVcCoreReset = 1u << 0;
    static constexpr uint32_t kDemcrVcHardErr = 1u << 10;
    static constexpr uint32_t kDemcrTrcEna = 1u << 24;

    uint32_t ReadDhcsr(bool sideEffects);
    RunRequest WriteDhcsr(uint32_t value, bool refusesHalt);
    void WriteDcrsr(uint32_t value);

    SimCpu& m_cpu;
    SimRunState& m_run;
    uint32_t m_control = 0;
    bool m_regReady = false;
    bool m_resetSinceRead = false;
    uint64_t m_instructionsAtDhcsrRead = 0;
    uint32_t m_dcrdr = 0;
    uint32_t m_dfsr = 0;
    uint32_t m_demcr = 0;
};

#pragma once
// The ETMv3 macrocell of a Cortex-M3/M4 class core and the trace port formatter behind it.
// While DEMCR.TRCENA is set, the ETM is powered up and out of programming, and its trace enable
// event is the always-true one, the ETM traces every instruction the core executes: an
// alignment synchronisation and an instruction synchronisation with the first address, then
// P-headers of atoms (E for an executed instruction, N for a conditional branch that was not
// taken or an instruction of an IT block that failed its condition) and a branch address packet, all five
// bytes, for every change of flow (with the exception number when an exception is taken). Synchronisation
// repeats after as many bytes as the synchronisation frequency register says. The packets leave through the
// TPIU's formatter under trace ID 0x10 (beside the ITM's bytes under ID 1 when the TPIU is in trace port
// mode), in 16-byte frames with a full frame synchronisation before the first and every 32nd, and collect on
// the trace port until a probe takes them. Other enable events, data trace, cycle counts and timestamps are
// not modelled. Not thread-safe: the board calls it under its own lock.
#include "target/SimCoreDebug.h"
#include "target/SimCpu.h"
#include "target/SimMtb.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class SimEtm3 final : public SimFlowListener
{
public:
    static constexpr uint32_t kBase = 0xE0041000;
    static constexpr uint32_t kBlockSize = 0x1000;
    static constexpr uint8_t kTraceId = 0x10;
    static constexpr uint8_t kItmTraceId = 0x01;
    // The port holds no more than this; older bytes fall out, as on a probe's ring buffer.
    static constexpr size_t kPortBytes = 0x400000;

    SimEtm3(SimCpu& cpu, const SimCoreDebug& debug) : m_cpu(cpu), m_debug(debug) {}

    bool Owns(uint32_t address) const { return address - kBase < kBlockSize; }
    uint32_t Read(uint32_t offset) const;
    void Write(uint32_t offset, uint32_t value);
    void PowerOnReset();
    // Whether the ETM traces, or would start at the next instruction: while it does neither,
    // OnArrive and OnInstruction do nothing.
    bool MayTrace() const { return m_tracing || Enabled(); }

    // The core is about to execute the instruction at `pc` (it may halt there first, and may be
    // told so more than once): the instruction before it has retired.
    void OnArrive(uint32_t pc);
    // Every instruction the core goes through, in order; `conditionPassed` false for one of an IT
    // block whose condition failed (traced as not executed).
    void OnInstruction(uint32_t pc, bool conditionPassed);
    void OnExceptionEntry(uint32_t returnAddress, uint32_t handler) override;
    void OnExceptionReturn(uint32_t excReturn, uint32_t returnAddress) override;

    // ITM bytes that leave through the trace port (the TPIU in trace port mode), under trace ID 1.
    void PortItm(const uint8_t* bytes, size_t count);

    // What the trace port carried since the last call, in stream order: the packets so far are
    // framed first (a partial frame is filled up with the null source).
    std::vector<uint8_t> TakePortBytes();

private:
    bool Enabled() const;
    bool Tracing();
    uint32_t NextSequential(uint32_t pc) const;
    bool IsConditionalBranch(uint32_t pc) const;
    void Retire(uint32_t arrivedAt);
    void Atom(bool executed);
    void FlushAtoms();
    void Synchronise(uint32_t pc, uint8_t reason);
    void Branch(uint32_t target, bool exception, uint32_t exceptionNumber);
    void Packet(uint8_t byte);
    void Frame(bool pad);

    SimCpu& m_cpu;
    const SimCoreDebug& m_debug;
    uint32_t m_control = 0x401;
    uint32_t m_triggerEvent = 0;
    uint32_t m_enableEvent = 0;
    uint32_t m_enableControl1 = 0;
    uint32_t m_enableControl2 = 0;
    uint32_t m_syncFrequency = 0x400;
    uint32_t m_startStop = 0;
    uint32_t m_startStopEnable = 0;
    uint32_t m_traceId = 0;
    bool m_locked = true;

    // Where the flow stands: tracing, the instruction that has not retired yet (whether it is a
    // conditional branch, whether it passed its condition), and where the flow goes on without a
    // branch.
    bool m_tracing = false;
    bool m_havePending = false;
    bool m_pendingConditional = false;
    bool m_pendingPassed = true;
    bool m_haveNext = false;
    uint32_t m_next = 0;
    uint32_t m_sinceSync = 0;
    bool m_syncDue = false;
    uint8_t m_syncReason = 1;
    uint32_t m_executedAtoms = 0;

    std::deque<std::pair<uint8_t, uint8_t>> m_pending; // {trace ID, byte}, not yet framed
    std::deque<uint8_t> m_port;                        // framed, waiting for the probe
    bool m_portSynchronised = false;
    uint32_t m_framesSinceSync = 0;
};

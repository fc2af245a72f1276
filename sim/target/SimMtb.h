#pragma once
// The Micro Trace Buffer of a Cortex-M0+ class core: while MASTER.EN is set, every change of
// the PC that is not to the next instruction writes one 8-byte packet {source, destination}
// into the trace RAM at POSITION, which advances and wraps inside the window MASTER.MASK gives
// (setting POSITION.WRAP). A branch writes {branch address, target}; an exception entry
// {return address with bit 0 (A) set, handler}; an exception return {returning instruction,
// EXC_RETURN} and then {EXC_RETURN with A set, return address}. The first packet after the
// MTB is enabled has bit 0 (S) of its destination set. Not thread-safe: the board calls it
// under its own lock.
#include "target/SimCpu.h"

#include <cstdint>

// Exception entries and returns as the board performs them.
class SimFlowListener
{
public:
    virtual void OnExceptionEntry(uint32_t returnAddress, uint32_t handler) = 0;
    virtual void OnExceptionReturn(uint32_t excReturn, uint32_t returnAddress) = 0;

protected:
    ~SimFlowListener() = default;
};

class SimMtb final : public SimFlowListener
{
public:
    static constexpr uint32_t kPosition = 0x0;
    static constexpr uint32_t kMaster = 0x4;
    static constexpr uint32_t kFlow = 0x8;
    static constexpr uint32_t kBase = 0xC;
    static constexpr uint32_t kBlockSize = 0x1000;
    static constexpr uint32_t kWrap = 1u << 2;
    static constexpr uint32_t kEnable = 1u << 31;

    // `ramSize` a power of two: the MTB's own SRAM, at `ramBase` in the board's RAM.
    SimMtb(SimCpu& cpu, uint32_t registerBase, uint32_t ramBase, uint32_t ramSize)
        : m_cpu(cpu), m_registerBase(registerBase), m_ramBase(ramBase), m_ramSize(ramSize)
    {
    }

    bool Owns(uint32_t address) const { return address - m_registerBase < kBlockSize; }
    uint32_t Read(uint32_t address) const;
    void Write(uint32_t address, uint32_t value);
    void PowerOnReset();
    bool Enabled() const { return (m_master & kEnable) != 0; }

    // The core is about to execute the instruction at `pc` (it may halt there first, and may be
    // told so more than once): a branch that led there has retired.
    void OnArrive(uint32_t pc)
    {
        if ((m_master & kEnable) != 0 && m_haveLast && pc != m_next)
        {
            WritePacket(m_last, pc);
            m_next = pc;
        }
    }
    // Every executed instruction, in order.
    void OnInstruction(uint32_t pc)
    {
        if ((m_master & kEnable) != 0)
            Trace(pc);
    }
    void OnExceptionEntry(uint32_t returnAddress, uint32_t handler) override;
    void OnExceptionReturn(uint32_t excReturn, uint32_t returnAddress) override;

private:
    void Trace(uint32_t pc);
    void WritePacket(uint32_t source, uint32_t destination);
    uint32_t NextSequential(uint32_t pc);
    uint32_t WindowBytes() const;

    SimCpu& m_cpu;
    uint32_t m_registerBase;
    uint32_t m_ramBase;
    uint32_t m_ramSize;
    uint32_t m_position = 0;
    uint32_t m_master = 0;
    uint32_t m_flow = 0;

    // The last instruction traced, and where the flow goes on without a branch: the next
    // instruction, or the handler or return address of an exception entry or return.
    bool m_haveLast = false;
    uint32_t m_last = 0;
    uint32_t m_next = 0;
    bool m_startBit = false;
};

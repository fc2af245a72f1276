#pragma once
// The system control block and the nested vectored interrupt controller: exception state
// (pending, active, priorities), the registers firmware and debugger program them with, and
// exception entry and return as the core performs them (the engine does neither), with the
// floating-point context in the frame while one is active. Not thread-safe: the board calls it
// under its own lock.
//
// Where the floating-point model stops: lazy stacking is done eagerly at entry (FPCCR.LSPACT
// never sets), the core marks a context active at its first floating-point instruction whatever
// FPCCR.ASPEN says, and a new context starts with FPSCR zero (FPDSCR reads as zero).
#include "target/SimCpu.h"
#include "target/SimMtb.h"
#include "target/SimRunState.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

class SimDwt;

class SimNvic
{
public:
    static constexpr unsigned kNmi = 2;
    static constexpr unsigned kHardFault = 3;
    static constexpr unsigned kSvCall = 11;
    static constexpr unsigned kPendSv = 14;
    static constexpr unsigned kSysTick = 15;
    static constexpr unsigned kFirstIrq = 16;
    static constexpr unsigned kIrqCount = 32;

    // A fetch from where nothing may execute (the system region): MemManage's instruction access
    // violation, which the MPU's absence does not spare.
    static constexpr uint32_t kCfsrIaccViol = 1u << 0;
    static constexpr uint32_t kCfsrIbusErr = 1u << 8;
    static constexpr uint32_t kCfsrPreciseErr = 1u << 9;
    static constexpr uint32_t kCfsrImpreciseErr = 1u << 10;
    static constexpr uint32_t kCfsrBfarValid = 1u << 15;
    static constexpr uint32_t kCfsrUndefInstr = 1u << 16;
    static constexpr uint32_t kHfsrForced = 1u << 30;
    static constexpr uint32_t kHfsrDebugEvt = 1u << 31;

    SimNvic(uint32_t cpuId, SimCpu& cpu, SimRunState& run, SimDwt& dwt)
        : m_cpuId(cpuId), m_cpu(cpu), m_run(run), m_dwt(dwt)
    {
    }

    // Every register to its reset value, nothing pending or active.
    void Reset();
    // An offset in the system control space (SysTick and the debug registers excepted).
    uint32_t Read(uint32_t offset) const;
    // Answers true when the write asks for a reset (AIRCR.SYSRESETREQ or VECTRESET).
    bool Write(uint32_t offset, uint32_t value);

    uint32_t VectorTable() const { return m_vtor; }
    bool AnyPending() const { return m_pending.any(); }
    bool AnyActive() const { return !m_active.empty(); }
    void Pend(unsigned number) { SetPending(number); }
    // A pending exception would preempt what runs now (were the debugger not masking them).
    bool PendingWouldPreempt() const;
    // SCR.SEVONPEND: an exception that becomes pending is an event, whatever its priority.
    bool SendsEventOnPend() const { return (m_scr & kScrSevOnPend) != 0; }

    // Takes the pending exception that may preempt what runs now, if there is one.
    bool TryTakeException(uint32_t returnAddress);
    // Whether `number` has a higher group priority than what runs now (an SVC that has not
    // escalates).
    bool CanPreempt(unsigned number) const;
    // Stacks the context, switches to handler mode and branches to the vector.
    void EnterException(unsigned number, uint32_t returnAddress);
    void ReturnFromException(uint32_t excReturn);
    // A fault that cannot be handled where it happened: HardFault with `hfsrBits`. False: the
    // core runs at HardFault's priority or above already (in HardFault or NMI, or with FAULTMASK
    // set) and must lock up.
    bool EscalateToHardFault(uint32_t hfsrBits, uint32_t returnAddress);
    void RecordFault(uint32_t cfsrBits) { m_cfsr |= cfsrBits; }
    // A data access the bus answered with an error. A load's error is precise: the fault belongs
    // to the instruction and BFAR holds the address. A store leaves through the write buffer, so
    // its error comes back late, without an address.
    void RecordDataBusError(bool store, uint32_t address);
    // Told of every exception entry and return (null: nobody).
    void SetFlowListener(SimFlowListener* listener) { m_flowListener = listener; }

private:
    // Lower than any priority an exception can have.
    static constexpr int kNoPriority = 256;

    static constexpr uint32_t kScrSevOnPend = 1u << 4;

    // Makes `number` pending; with SEVONPEND set, one that was not is an event.
    void SetPending(unsigned number);
    int ExceptionPriority(unsigned number) const;
    int GroupPriority(int priority) const;
    // The priority BASEPRI and FAULTMASK raise execution to.
    int BoostedPriority() const;
    int ExecutionPriority() const;
    // The pending, enabled exception that goes first; 0 when none is pending.
    unsigned HighestPriorityPending() const;
    // ICSR.VECTPENDING.
    unsigned PendingVector() const;
    uint32_t PriorityWord(unsigned first) const;
    void SetPriorityWord(unsigned first, uint32_t value);
    uint32_t Icsr() const;
    void WriteIcsr(uint32_t value);
    bool WriteAircr(uint32_t value);

    uint32_t m_cpuId;
    SimCpu& m_cpu;
    SimRunState& m_run;
    SimDwt& m_dwt;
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
    uint32_t m_bfar = 0;
    uint32_t m_cpacr = 0;
    uint32_t m_fpccr = 0;
    uint32_t m_fpcar = 0;
    SimFlowListener* m_flowListener = nullptr;
};

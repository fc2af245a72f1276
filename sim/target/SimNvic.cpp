/*
 * Models the NVIC and the system control block. Read and Write decode register offsets, keeping
 * pending exceptions in a bitset, active ones in a list whose back is the most recent, and a
 * priority byte per exception number. Arbitration runs through ExceptionPriority, GroupPriority
 * and ExecutionPriority: HighestPriorityPending picks a candidate, and CanPreempt compares its
 * group priority with the current execution priority. EnterException and ReturnFromException stack
 * and unstack on the guest stack and switch CONTROL, IPSR and SP. Both notify the DWT and the
 * optional flow listener before setting the PC.
 */
#include "target/SimNvic.h"

#include "target/SimDwt.h"

#include <algorithm>
#include <iterator>

namespace
{
constexpr uint32_t kIser = 0x100;
constexpr uint32_t kIcer = 0x180;
constexpr uint32_t kIspr = 0x200;
constexpr uint32_t kIcpr = 0x280;
constexpr uint32_t kIabr = 0x300;
constexpr uint32_t kIpr = 0x400;
constexpr uint32_t kIctr = 0x004;
constexpr uint32_t kCpuid = 0xD00;
constexpr uint32_t kIcsr = 0xD04;
constexpr uint32_t kVtor = 0xD08;
constexpr uint32_t kAircr = 0xD0C;
constexpr uint32_t kScr = 0xD10;
constexpr uint32_t kCcr = 0xD14;
constexpr uint32_t kShpr1 = 0xD18;
constexpr uint32_t kShpr3 = 0xD20;
constexpr uint32_t kShcsr = 0xD24;
constexpr uint32_t kCfsr = 0xD28;
constexpr uint32_t kHfsr = 0xD2C;
constexpr uint32_t kBfar = 0xD38;
constexpr uint32_t kCpacr = 0xD88;
constexpr uint32_t kStir = 0xF00;
constexpr uint32_t kFpccr = 0xF34;
constexpr uint32_t kFpcar = 0xF38;

// FPCCR: ASPEN has the core mark floating-point context active (CONTROL.FPCA) at its first
// floating-point instruction; LSPEN asks for lazy stacking. The remaining bits describe a lazy
// frame still to be filled; the board stacks eagerly, so there never is one. FPDSCR (0xF3C)
// reads as zero and ignores writes: the core gives a new floating-point context an FPSCR of zero
// whatever it holds, and the register says so.
constexpr uint32_t kFpccrAspen = 1u << 31;
constexpr uint32_t kFpccrLspen = 1u << 30;

constexpr uint32_t kIcsrPendSvSet = 1u << 28;
constexpr uint32_t kIcsrPendSvClr = 1u << 27;
constexpr uint32_t kIcsrPendStSet = 1u << 26;
constexpr uint32_t kIcsrPendStClr = 1u << 25;
constexpr uint32_t kIcsrNmiPendSet = 1u << 31;

constexpr uint32_t kThumbState = 0x01000000;
constexpr uint32_t kStackAlignPad = 1u << 9; // in the stacked xPSR
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
// EXC_RETURN: bit 4 clear says the frame holds floating-point state.
constexpr uint32_t kExcReturnBasicFrame = 1u << 4;
constexpr uint32_t kExcReturnThread = 1u << 3;
constexpr uint32_t kExcReturnProcessStack = 1u << 2;

// The basic frame: R0-R3, R12, LR, the return address, xPSR. The extended frame adds S0-S15,
// FPSCR and a reserved word.
constexpr unsigned kFrameWords = 8;
constexpr uint32_t kBasicFrameBytes = 4 * kFrameWords;
constexpr uint32_t kFpRegistersOffset = 0x20;
constexpr unsigned kFpRegistersStacked = 16;
constexpr uint32_t kFpscrOffset = 0x60;
constexpr uint32_t kExtendedFrameBytes = 0x68;
} // namespace

void SimNvic::Reset()
{
    m_pending.reset();
    m_active.clear();
    m_priority.fill(0);
    m_irqEnabled = 0;
    m_vtor = 0;
    m_prigroup = 0;
    m_scr = 0;
    // CCR reads 0x200 after reset; the frame alignment in EnterException does not depend on it.
    m_ccr = 0x200;
    m_shcsr = 0;
    m_cfsr = 0;
    m_hfsr = 0;
    m_bfar = 0;
    m_cpacr = 0;
    // Without an FPU, FPCCR reads zero and ignores writes; with one, ASPEN and LSPEN both come up
    // set.
    m_fpccr = m_cpu.HasFpu() ? kFpccrAspen | kFpccrLspen : 0;
    m_fpcar = 0;
}

uint32_t SimNvic::PriorityWord(unsigned first) const
{
    // Packs four consecutive priority bytes little-endian, with byte `first` in bits 7-0; the cast
    // on the top byte keeps the shift by 24 from landing in the sign bit of a promoted int.
    return m_priority[first] | (m_priority[first + 1] << 8) | (m_priority[first + 2] << 16) |
           (static_cast<uint32_t>(m_priority[first + 3]) << 24);
}

void SimNvic::SetPriorityWord(unsigned first, uint32_t value)
{
    for (unsigned byte = 0; byte < 4; ++byte)
        m_priority[first + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

uint32_t SimNvic::Read(uint32_t offset) const
{
    if (offset == kIser || offset == kIcer)
        return m_irqEnabled;
    if (offset == kIspr || offset == kIcpr)
        return static_cast<uint32_t>((m_pending >> kFirstIrq).to_ulong() & 0xFFFFFFFFu);
    if (offset == kIabr)
    {
        uint32_t active = 0;
        for (unsigned number : m_active)
            if (number >= kFirstIrq)
                active |= 1u << (number - kFirstIrq);
        return active;
    }
    // Offsets map byte for byte onto IRQ priorities: a word read at kIpr + 8 returns the bytes of
    // IRQs 8-11.
    if (offset >= kIpr && offset < kIpr + kIrqCount)
        return PriorityWord(kFirstIrq + (offset - kIpr));
    switch (offset)
    {
    case kIctr:
        return 0; // one block of 32 interrupts
    case kCpuid:
        return m_cpuId;
    case kIcsr:
        return Icsr();
    case kVtor:
        return m_vtor;
    case kAircr:
        // The top half reads back 0xFA05, with PRIGROUP in bits 10-8.
        return 0xFA050000u | (m_prigroup << 8);
    case kScr:
        return m_scr;
    case kCcr:
        return m_ccr;
    case kShpr1:
    case kShpr1 + 4:
    case kShpr3:
        // SHPR1 at 0xD18 holds exceptions 4-7, so the exception number is 4 plus the byte offset;
        // SHPR3 at 0xD20 covers 12-15.
        return PriorityWord(4 + (offset - kShpr1));
    case kShcsr:
        return m_shcsr;
    case kCfsr:
        return m_cfsr;
    case kHfsr:
        return m_hfsr;
    case kBfar:
        return m_bfar;
    case kCpacr:
        return m_cpacr;
    case kFpccr:
        return m_fpccr;
    case kFpcar:
        return m_fpcar;
    default:
        return 0;
    }
}

uint32_t SimNvic::Icsr() const
{
    // RETTOBASE is set when exactly one exception is active, so returning from it reaches thread
    // mode.
    bool returnsToBase = m_active.size() == 1;
    // VECTACTIVE is the most recently entered active exception; VECTPENDING comes from
    // PendingVector, so exceptions masked by BASEPRI or FAULTMASK show as zero there.
    return (m_active.empty() ? 0 : m_active.back()) | (returnsToBase ? 1u << 11 : 0) |
           (PendingVector() << 12) | (m_pending.any() ? 1u << 22 : 0) |
           (m_pending.test(kSysTick) ? 1u << 26 : 0) | (m_pending.test(kPendSv) ? 1u << 28 : 0) |
           (m_pending.test(kNmi) ? 1u << 31 : 0);
}

bool SimNvic::Write(uint32_t offset, uint32_t value)
{
    if (offset == kIser || offset == kIcer || offset == kIspr || offset == kIcpr)
    {
        // ISER and ICER change the enable mask, ISPR and ICPR the pending bitset; zero bits in the
        // value change nothing.
        bool set = offset == kIser || offset == kIspr;
        for (unsigned bit = 0; bit < kIrqCount; ++bit)
        {
            if (!(value & (1u << bit)))
                continue;
            // ISPR goes through SetPending so that a newly pended interrupt can set the event
            // register.
            if (offset == kIspr)
                SetPending(kFirstIrq + bit);
            else if (offset == kIcpr)
                m_pending.reset(kFirstIrq + bit);
            else if (set)
                m_irqEnabled |= 1u << bit;
            else
                m_irqEnabled &= ~(1u << bit);
        }
        return false;
    }
    if (offset >= kIpr && offset < kIpr + kIrqCount)
    {
        SetPriorityWord(kFirstIrq + (offset - kIpr), value);
        return false;
    }
    switch (offset)
    {
    case kIcsr:
        WriteIcsr(value);
        break;
    case kVtor:
        // Keeping bits 31-7 makes the table 128-byte aligned: writing 0x20000044 stores
        // 0x20000000.
        m_vtor = value & 0xFFFFFF80u;
        break;
    case kAircr:
        return WriteAircr(value);
    case kScr:
        m_scr = value & 0x16;
        break;
    case kCcr:
        m_ccr = value & 0x31B;
        break;
    case kShpr1:
    case kShpr1 + 4:
    case kShpr3:
        SetPriorityWord(4 + (offset - kShpr1), value);
        break;
    case kShcsr:
        m_shcsr = value;
        break;
    case kCfsr:
        // CFSR and HFSR are write-one-to-clear: each set bit in the value clears that fault bit.
        m_cfsr &= ~value;
        break;
    case kHfsr:
        m_hfsr &= ~value;
        break;
    case kBfar:
        m_bfar = value;
        break;
    case kCpacr:
        m_cpacr = value & 0x00F00000u;
        break;
    case kStir:
        // An INTID beyond the implemented IRQs is ignored.
        if ((value & 0x1FF) < kIrqCount)
            SetPending(kFirstIrq + (value & 0x1FF));
        break;
    case kFpccr:
        if (m_cpu.HasFpu())
            m_fpccr = value & (kFpccrAspen | kFpccrLspen);
        break;
    case kFpcar:
        if (m_cpu.HasFpu())
            m_fpcar = value & ~7u;
        break;
    default:
        break;
    }
    return false;
}

void SimNvic::WriteIcsr(uint32_t value)
{
    if (value & kIcsrPendSvSet)
        SetPending(kPendSv);
    // Set is applied before clear, so a write with both PENDSVSET and PENDSVCLR leaves PendSV
    // clear; the same holds for SysTick.
    if (value & kIcsrPendSvClr)
        m_pending.reset(kPendSv);
    if (value & kIcsrPendStSet)
        SetPending(kSysTick);
    if (value & kIcsrPendStClr)
        m_pending.reset(kSysTick);
    if (value & kIcsrNmiPendSet)
        SetPending(kNmi);
}

bool SimNvic::WriteAircr(uint32_t value)
{
    // Without 0x05FA in bits 31-16 the whole write is dropped, PRIGROUP included.
    if ((value >> 16) != 0x05FA)
        return false;
    m_prigroup = (value >> 8) & 7u;
    if (value & 2u)
        m_active.clear(); // VECTCLRACTIVE
    // SYSRESETREQ or VECTRESET.
    return (value & 5u) != 0;
}

int SimNvic::ExceptionPriority(unsigned number) const
{
    // NMI at -2 and HardFault at -1 rank above every configurable priority, since those are never
    // negative.
    if (number == kNmi)
        return -2;
    if (number == kHardFault)
        return -1;
    // Four priority bits are implemented, in the top of each byte.
    return m_priority[number] & 0xF0;
}

int SimNvic::GroupPriority(int priority) const
{
    // PRIGROUP n makes bits n..0 the subpriority, which orders pending exceptions but never
    // decides preemption.
    if (priority < 0)
        return priority;
    // With PRIGROUP 4 the mask is (2 << 4) - 1 = 0x1F, so priority 0xB0 has group priority 0xA0.
    return priority & ~static_cast<int>((2u << m_prigroup) - 1);
}

int SimNvic::BoostedPriority() const
{
    // FAULTMASK raises the execution priority to -1, the HardFault level, so only NMI can still
    // preempt.
    if (m_cpu.Reg(UC_ARM_REG_FAULTMASK) & 1u)
        return -1;
    uint32_t basepri = m_cpu.Reg(UC_ARM_REG_BASEPRI) & 0xF0;
    // A BASEPRI of zero means no masking, not priority 0.
    return basepri != 0 ? GroupPriority(static_cast<int>(basepri)) : kNoPriority;
}

int SimNvic::ExecutionPriority() const
{
    int priority = kNoPriority;
    for (unsigned number : m_active)
        priority = std::min(priority, GroupPriority(ExceptionPriority(number)));
    priority = std::min(priority, BoostedPriority());
    // PRIMASK raises it to 0, which no configurable exception's group priority is below, leaving
    // only NMI and HardFault able to preempt.
    if (m_cpu.Reg(UC_ARM_REG_PRIMASK) & 1u)
        priority = std::min(priority, 0);
    return priority;
}

unsigned SimNvic::HighestPriorityPending() const
{
    // Priority first (group, then subpriority: the whole value), then the lower number.
    unsigned best = 0;
    int bestPriority = kNoPriority;
    // best stays 0 when nothing qualifies, which callers read as none; disabled IRQs stay pending
    // but are skipped.
    for (unsigned number = kNmi; number < m_pending.size(); ++number)
    {
        if (!m_pending.test(number))
            continue;
        if (number >= kFirstIrq && !(m_irqEnabled & (1u << (number - kFirstIrq))))
            continue;
        int priority = ExceptionPriority(number);
        // Strict less-than keeps the lower number on ties, since numbers are scanned upward.
        if (best == 0 || priority < bestPriority)
        {
            best = number;
            bestPriority = priority;
        }
    }
    return best;
}

void SimNvic::SetPending(unsigned number)
{
    // Only pending an exception that was not already pending can set the event register, and only
    // when SendsEventOnPend allows it.
    if (!m_pending.test(number) && SendsEventOnPend())
        m_run.eventRegister = true;
    m_pending.set(number);
}

bool SimNvic::PendingWouldPreempt() const
{
    const unsigned best = HighestPriorityPending();
    return best != 0 && CanPreempt(best);
}

bool SimNvic::CanPreempt(unsigned number) const
{
    // A strictly lower group priority is needed: an equal one never preempts, whatever the
    // subpriority.
    return GroupPriority(ExceptionPriority(number)) < ExecutionPriority();
}

unsigned SimNvic::PendingVector() const
{
    // What BASEPRI and FAULTMASK mask does not show; what PRIMASK masks does.
    unsigned best = HighestPriorityPending();
    // PRIMASK is not part of BoostedPriority, so a pending exception masked only by PRIMASK still
    // shows in VECTPENDING.
    if (best == 0 || GroupPriority(ExceptionPriority(best)) >= BoostedPriority())
        return 0;
    return best;
}

bool SimNvic::TryTakeException(uint32_t returnAddress)
{
    unsigned best = HighestPriorityPending();
    if (best == 0 || !CanPreempt(best))
        return false;
    EnterException(best, returnAddress);
    return true;
}

void SimNvic::RecordDataBusError(bool store, uint32_t address)
{
    if (store)
    {
        // A store error is recorded as imprecise, with no address in BFAR.
        m_cfsr |= kCfsrImpreciseErr;
        return;
    }
    m_cfsr |= kCfsrPreciseErr | kCfsrBfarValid;
    m_bfar = address;
}

bool SimNvic::EscalateToHardFault(uint32_t hfsrBits, uint32_t returnAddress)
{
    unsigned current = m_cpu.CurrentException();
    // No escalation happens from HardFault or NMI, or while the execution priority is already
    // negative; the false answer leaves the fault to the caller.
    if (current == kHardFault || current == kNmi || ExecutionPriority() < 0)
        return false;
    m_hfsr |= hfsrBits;
    EnterException(kHardFault, returnAddress);
    return true;
}

void SimNvic::EnterException(unsigned number, uint32_t returnAddress)
{
    uint32_t xpsr = m_cpu.Reg(UC_ARM_REG_XPSR);
    uint32_t control = m_cpu.Reg(UC_ARM_REG_CONTROL);
    // Zero in xPSR bits 8-0 means thread mode; handler mode always stacks on MSP.
    bool threadMode = (xpsr & 0x1FF) == 0;
    bool onProcessStack = threadMode && (control & kControlSpsel);
    // Floating-point context active (the core set FPCA at a floating-point instruction): its
    // caller-saved registers go into the frame too. Lazy stacking is done eagerly here, at entry,
    // which leaves the same frame behind.
    bool extended = m_cpu.HasFpu() && (control & kControlFpca);
    uint32_t frameBytes = extended ? kExtendedFrameBytes : kBasicFrameBytes;
    uint32_t sp = onProcessStack ? m_cpu.Reg(UC_ARM_REG_PSP) : m_cpu.Reg(UC_ARM_REG_MSP);
    // The frame is kept 8-byte aligned; a bit of the stacked xPSR records the padding word.
    uint32_t frame = (sp - frameBytes) & ~7u;
    bool padded = ((sp - frameBytes) & 4u) != 0;
    const uint32_t words[kFrameWords] = {
        m_cpu.Reg(UC_ARM_REG_R0),  m_cpu.Reg(UC_ARM_REG_R1),
        m_cpu.Reg(UC_ARM_REG_R2),  m_cpu.Reg(UC_ARM_REG_R3),
        m_cpu.Reg(UC_ARM_REG_R12), m_cpu.Reg(UC_ARM_REG_LR),
        returnAddress & ~1u,       (xpsr & ~kStackAlignPad) | (padded ? kStackAlignPad : 0)};
    for (unsigned i = 0; i < kFrameWords; ++i)
        m_cpu.GuestWrite32(frame + 4 * i, words[i]);
    if (extended)
    {
        for (unsigned i = 0; i < kFpRegistersStacked; ++i)
            m_cpu.GuestWrite32(frame + kFpRegistersOffset + 4 * i,
                               m_cpu.Reg(UC_ARM_REG_S0 + static_cast<int>(i)));
        m_cpu.GuestWrite32(frame + kFpscrOffset, m_cpu.Reg(UC_ARM_REG_FPSCR));
    }
    // 0xFFFFFFF1 returns to handler mode, 0xFFFFFFF9 to thread mode on MSP and 0xFFFFFFFD to
    // thread mode on PSP; bit 4 is cleared below for an extended frame.
    uint32_t excReturn = !threadMode ? 0xFFFFFFF1 : onProcessStack ? 0xFFFFFFFD : 0xFFFFFFF9;
    if (extended)
        excReturn &= ~kExcReturnBasicFrame;
    m_cpu.SetReg(onProcessStack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
    // The handler runs on the main stack, without floating-point context until it uses some.
    uint32_t handlerControl = control & ~(onProcessStack ? kControlSpsel : 0) & ~kControlFpca;
    if (handlerControl != control)
        m_cpu.SetReg(UC_ARM_REG_CONTROL, handlerControl);
    // Keeps the flag bits 31-27 and bits 19-16, sets the Thumb bit and puts the exception number
    // in the low bits, which drops the IT bits in 26-25 and 15-10.
    m_cpu.SetReg(UC_ARM_REG_XPSR, (xpsr & 0xF80F0000u) | kThumbState | number);
    m_cpu.SetReg(UC_ARM_REG_IPSR, number);
    m_cpu.RefreshModeState();
    m_cpu.SetReg(UC_ARM_REG_LR, excReturn);
    uint32_t handler = 0;
    // The vector is read from VTOR + 4 * number: exception 15 with VTOR 0x08000000 reads
    // 0x0800003C.
    m_cpu.GuestRead32(m_vtor + 4 * number, handler);
    m_pending.reset(number);
    m_active.push_back(number);
    // Taking an exception wakes a sleeping core and sets the event register.
    m_run.sleeping = false;
    m_run.eventRegister = true;
    m_dwt.EmitExceptionTrace(number, SimDwt::kExceptionEntered);
    if (m_flowListener)
        m_flowListener->OnExceptionEntry(returnAddress, handler);
    // The PC is set last, after the listener has run, with bit 0 set for Thumb.
    m_cpu.SetReg(UC_ARM_REG_PC, handler | 1u);
}

void SimNvic::ReturnFromException(uint32_t excReturn)
{
    unsigned number = m_cpu.CurrentException();
    auto found = std::find(m_active.rbegin(), m_active.rend(), number);
    // Removes the most recent entry of the current exception; if that exception is not in the
    // list, nothing is removed.
    if (found != m_active.rend())
        m_active.erase(std::next(found).base());
    bool toThread = (excReturn & kExcReturnThread) != 0;
    // Only a return to thread mode can use PSP; a return to handler mode unstacks from MSP.
    bool fromProcessStack = toThread && (excReturn & kExcReturnProcessStack);
    bool extended = m_cpu.HasFpu() && !(excReturn & kExcReturnBasicFrame);
    uint32_t sp = fromProcessStack ? m_cpu.Reg(UC_ARM_REG_PSP) : m_cpu.Reg(UC_ARM_REG_MSP);
    uint32_t words[kFrameWords] = {};
    for (unsigned i = 0; i < kFrameWords; ++i)
        m_cpu.GuestRead32(sp + 4 * i, words[i]);
    if (extended)
    {
        for (unsigned i = 0; i < kFpRegistersStacked; ++i)
        {
            uint32_t value = 0;
            m_cpu.GuestRead32(sp + kFpRegistersOffset + 4 * i, value);
            m_cpu.SetReg(UC_ARM_REG_S0 + static_cast<int>(i), value);
        }
        uint32_t fpscr = 0;
        m_cpu.GuestRead32(sp + kFpscrOffset, fpscr);
        m_cpu.SetReg(UC_ARM_REG_FPSCR, fpscr);
    }
    uint32_t stackedXpsr = words[7];
    uint32_t frameBytes = extended ? kExtendedFrameBytes : kBasicFrameBytes;
    // Pops the frame and, when bit 9 of the stacked xPSR is set, the padding word: the frame at
    // 0x20000FE0 from the entry example returns SP to 0x20001004.
    uint32_t newSp = sp + frameBytes + ((stackedXpsr & kStackAlignPad) ? 4 : 0);
    m_cpu.SetReg(fromProcessStack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, newSp);
    uint32_t restoredXpsr = (stackedXpsr & ~kStackAlignPad) | kThumbState;
    m_cpu.SetReg(UC_ARM_REG_XPSR, restoredXpsr);
    // A return to thread mode forces IPSR to 0 whatever the stacked xPSR holds.
    m_cpu.SetReg(UC_ARM_REG_IPSR, toThread ? 0 : restoredXpsr & 0x1FF);
    m_cpu.RefreshModeState();
    uint32_t control = m_cpu.Reg(UC_ARM_REG_CONTROL);
    // SPSEL is set for a return to PSP but is not cleared otherwise.
    if (fromProcessStack)
        control |= kControlSpsel;
    // FPCA follows the frame type: an extended frame means the interrupted code had floating-point
    // context.
    if (m_cpu.HasFpu())
        control = extended ? control | kControlFpca : control & ~kControlFpca;
    m_cpu.SetReg(UC_ARM_REG_CONTROL, control);
    m_cpu.SetReg(UC_ARM_REG_R0, words[0]);
    m_cpu.SetReg(UC_ARM_REG_R1, words[1]);
    m_cpu.SetReg(UC_ARM_REG_R2, words[2]);
    m_cpu.SetReg(UC_ARM_REG_R3, words[3]);
    m_cpu.SetReg(UC_ARM_REG_R12, words[4]);
    m_cpu.SetReg(UC_ARM_REG_LR, words[5]);
    m_run.eventRegister = true;
    m_dwt.EmitExceptionTrace(number, SimDwt::kExceptionExited);
    // Two trace events go out, first for the exception exited and then for the one returned to, or
    // 0 for thread mode.
    m_dwt.EmitExceptionTrace(toThread ? 0 : restoredXpsr & 0x1FF, SimDwt::kExceptionReturned);
    if (m_flowListener)
        m_flowListener->OnExceptionReturn(excReturn, words[6]);
    // words[6] is the stacked return address.
    m_cpu.SetReg(UC_ARM_REG_PC, words[6] | 1u);
}

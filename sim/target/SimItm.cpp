/*
 * Implements the ITM and TPIU register blocks. Read and Write decode offsets from the ITM base,
 * and the lock access register gates software writes but never the debugger's. StimulusWrite turns
 * an enabled, permitted port write into instrumentation packets queued on the SWO line. Timestamps
 * are kept as a base cycle count, m_lastTimestamp: TimestampAt encodes the prescaled cycles since
 * that base, and TimestampSent advances the base by exactly the ticks sent, so cycles left over
 * from the prescale or the clamp carry into the next packet. The TPIU registers are masked storage
 * beside fixed capability values.
 */
#include "target/SimItm.h"

#include <algorithm>

namespace
{
constexpr uint32_t kTer = 0xE00;
constexpr uint32_t kTpr = 0xE40;
constexpr uint32_t kLar = 0xFB0;
constexpr uint32_t kLsr = 0xFB4;
constexpr uint32_t kTcrBusy = 1u << 23;
// BUSY (bit 23) lies outside this mask, so it is never stored and Read derives it live.
constexpr uint32_t kTcrWritable = 0x007F0F1F;
constexpr uint32_t kUnlockKey = 0xC5ACCE55;

constexpr uint32_t kTpiuSspsr = 0x000;
constexpr uint32_t kTpiuCspsr = 0x004;
constexpr uint32_t kTpiuAcpr = 0x010;
constexpr uint32_t kTpiuSppr = 0x0F0;
constexpr uint32_t kTpiuFfcr = 0x304;
constexpr uint32_t kTpiuDevid = 0xFC8;
} // namespace

void SimItm::PowerOnReset()
{
    m_ter = 0;
    m_tpr = 0;
    m_tcr = 0;
    // Locked after reset: software writes other than to LAR are dropped until the unlock key
    // arrives.
    m_locked = true;
}

bool SimItm::Enabled() const
{
    return m_debug.TraceEnabled() && (m_tcr & kTcrItmEna);
}

bool SimItm::ForwardsDwt() const
{
    return Enabled() && (m_tcr & kTcrDwtEna);
}

bool SimItm::SendsSynchronisation() const
{
    // Unlike Enabled, this checks only the two TCR bits and not DEMCR.TRCENA.
    return (m_tcr & kTcrSyncEna) && (m_tcr & kTcrItmEna);
}

uint32_t SimItm::Read(uint32_t offset, bool debugger)
{
    if (offset < kStimulusEnd)
    {
        // Firmware polls this FIFOREADY bit: the line must have moved on at every poll.
        m_swo.Drain(m_run.cycles);
        if (!Enabled())
            return 0;
        // A debugger read only samples Ready; a firmware read goes through PollStimulus with the
        // current cycle count.
        return (debugger ? m_swo.Ready() : m_swo.PollStimulus(m_run.cycles)) ? 1u : 0u;
    }
    switch (offset)
    {
    case kTer:
        return m_ter;
    case kTpr:
        return m_tpr;
    case kTcr:
        m_swo.Drain(m_run.cycles);
        // The line is drained first, so BUSY reflects its state at this cycle.
        return m_tcr | (m_swo.Busy() ? kTcrBusy : 0);
    case kLsr:
        // The lock guards against stray software writes; the debugger is not subject to it.
        return debugger ? 0 : (m_locked ? 3u : 1u);
    default:
        return 0;
    }
}

bool SimItm::Write(uint32_t offset, uint32_t value, bool debugger)
{
    if (offset == kLar)
    {
        // Any value other than the key locks again; a LAR write never counts as a TCR change.
        m_locked = value != kUnlockKey;
        return false;
    }
    if (!debugger && m_locked)
        return false;
    switch (offset)
    {
    case kTer:
        m_ter = value;
        break;
    case kTpr:
        m_tpr = value & 0xF;
        break;
    case kTcr:
        // Turning TSENA on from off restarts the timestamp base at the current cycle, so the first
        // delta counts from the enable rather than from an old base.
        if (!(m_tcr & kTcrTsEna) && (value & kTcrTsEna))
            m_lastTimestamp = m_run.cycles;
        m_tcr = value & kTcrWritable;
        // Only a TCR write returns true, even when the value is unchanged.
        return true;
    default:
        break;
    }
    return false;
}

uint32_t SimItm::TpiuRead(uint32_t offset) const
{
    switch (offset)
    {
    case kTpiuSspsr:
        return 0xF; // port sizes 1 to 4
    case kTpiuCspsr:
        return m_tpiuCspsr;
    case kTpiuAcpr:
        return m_tpiuAcpr;
    case kTpiuSppr:
        return m_tpiuSppr;
    case kTpiuFfcr:
        return m_tpiuFfcr;
    case kTpiuDevid:
        return 0xCA1; // SWO in Manchester and NRZ
    default:
        return 0;
    }
}

void SimItm::TpiuWrite(uint32_t offset, uint32_t value)
{
    switch (offset)
    {
    case kTpiuCspsr:
        m_tpiuCspsr = value & 0xF;
        break;
    case kTpiuAcpr:
        m_tpiuAcpr = value & 0x1FFF;
        break;
    case kTpiuSppr:
        m_tpiuSppr = value & 3u;
        break;
    case kTpiuFfcr:
        m_tpiuFfcr = value & 0x102;
        break;
    default:
        break;
    }
}

void SimItm::StimulusWrite(unsigned port, uint32_t value, unsigned size, bool debugger)
{
    if (!Enabled() || !(m_ter & (1u << port)))
        return;
    // Unprivileged thread code may not use the ports its TPR bit protects.
    bool unprivileged = !debugger && m_cpu.CurrentException() == 0 && (m_cpu.Reg(UC_ARM_REG_CONTROL) & 1u);
    // TPR bit n covers ports 8n to 8n+7: port 13 is guarded by bit 1.
    if (unprivileged && (m_tpr & (1u << (port / 8))))
        return;
    Emit(SimSwo::Instrumentation(port, value, size), SimSwo::Source::Software);
    m_swo.StimulusWritten();
    if (m_run.halted)
        m_swo.Flush(m_run.cycles); // the line keeps sending while the core is halted
}

void SimItm::Emit(const std::vector<uint8_t>& packets, SimSwo::Source source)
{
    m_swo.Emit(packets, m_run.cycles, source);
}

uint64_t SimItm::TimestampDelta(uint64_t now) const
{
    // TCR bits 9-8 select a divide by 1, 4, 16 or 64; a value of 2 gives 1 << 4 = 16.
    const uint64_t prescale = uint64_t{1} << (2 * ((m_tcr >> 8) & 3u));
    // With 100 cycles since the base at prescale 16, the delta is 6 ticks.
    return std::min<uint64_t>((now - m_lastTimestamp) / prescale, 0x0FFFFFFF);
}

std::vector<uint8_t> SimItm::TimestampAt(uint64_t now, bool delayed) const
{
    if (!Enabled() || !(m_tcr & kTcrTsEna))
        return {};
    return SimSwo::LocalTimestamp(static_cast<uint32_t>(TimestampDelta(now)), delayed);
}

void SimItm::TimestampSent(uint64_t now)
{
    const uint64_t prescale = uint64_t{1} << (2 * ((m_tcr >> 8) & 3u));
    // The base moves by the ticks sent, in cycles: 6 ticks at prescale 16 consume 96 of 100 cycles
    // and leave 4 for the next timestamp.
    m_lastTimestamp += TimestampDelta(now) * prescale;
}

bool SimItm::TimeMovedOn(uint64_t now) const
{
    // While halted the answer is always true; otherwise it is true once at least one prescaled
    // tick has passed.
    return m_run.halted || TimestampDelta(now) != 0;
}

void SimItm::EmitSynchronisation()
{
    m_swo.EmitUntimed(SimSwo::Synchronisation(), m_run.cycles);
}

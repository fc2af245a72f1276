/*
 * Maps SysTick register reads and writes onto a counter that is never stepped. While counting, the
 * current value is the distance from the run's cycle count to m_nextWrap; while stopped, it is
 * m_stoppedValue. Write moves m_nextWrap only when counting starts or the current value is
 * written, and Advance steps it past the wraps that have elapsed.
 */
#include "target/SimSysTick.h"

namespace
{
constexpr uint32_t kCsr = 0x010;
constexpr uint32_t kRvr = 0x014;
constexpr uint32_t kCvr = 0x018;
constexpr uint32_t kCalib = 0x01C;
} // namespace

void SimSysTick::Reset()
{
    m_csr = 0;
    m_reload = 0;
    m_stoppedValue = 0;
}

uint32_t SimSysTick::CurrentValue() const
{
    // Next wrap at cycle 1000 and run at cycle 990: this reads 10.
    return Counting() ? static_cast<uint32_t>(m_nextWrap - m_run.cycles) : m_stoppedValue;
}

uint32_t SimSysTick::Read(uint32_t offset, bool sideEffects)
{
    switch (offset)
    {
    case kCsr:
    {
        uint32_t value = m_csr;
        if (sideEffects)
            m_csr &= ~kCountFlag;
        return value | kClockSource; // the core clock is the only source
    }
    case kRvr:
        return m_reload;
    case kCvr:
        return CurrentValue();
    case kCalib:
        // No reference clock, no exact 10 ms count.
        return 0xC0000000u;
    default:
        return 0;
    }
}

void SimSysTick::Write(uint32_t offset, uint32_t value)
{
    bool wasCounting = Counting();
    // Taken before the write, so a write that stops the counter freezes the value counted so far.
    uint32_t current = CurrentValue();
    switch (offset)
    {
    case kCsr:
        m_csr = (m_csr & kCountFlag) | (value & 7u);
        break;
    case kRvr:
        m_reload = value & 0x00FFFFFF;
        break;
    case kCvr:
        // Any write clears the counter and COUNTFLAG; the next clock reloads it.
        current = 0;
        m_csr &= ~kCountFlag;
        break;
    default:
        return;
    }
    if (!Counting())
        m_stoppedValue = current;
    else if (!wasCounting || offset == kCvr)
        m_nextWrap = m_run.cycles + (current == 0 ? uint64_t{m_reload} + 1 : current);
}

bool SimSysTick::Advance()
{
    if (!Counting() || m_run.cycles < m_nextWrap)
        return false;
    uint64_t period = uint64_t{m_reload} + 1;
    // Catches up on missed wraps at once: with period 10, next wrap 100 and now 125, that is three
    // wraps and the next wrap is 130.
    uint64_t wraps = (m_run.cycles - m_nextWrap) / period + 1;
    m_nextWrap += wraps * period;
    m_csr |= kCountFlag;
    return (m_csr & kTickInt) != 0;
}

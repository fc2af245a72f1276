#pragma once
// The SysTick timer: counts core cycles down from its reload value and pends its exception at
// each wrap when TICKINT is set. Rather than counting, it remembers the cycle of the next wrap.
// Not thread-safe: the board calls it under its own lock.
#include "target/SimRunState.h"

#include <cstdint>

class SimSysTick
{
public:
    // Offsets in the system control space.
    static constexpr uint32_t kFirst = 0x010;
    static constexpr uint32_t kEnd = 0x020;

    explicit SimSysTick(const SimRunState& run) : m_run(run) {}

    void Reset();
    uint32_t Read(uint32_t offset, bool sideEffects);
    void Write(uint32_t offset, uint32_t value);

    bool Counting() const { return (m_csr & kEnable) && m_reload != 0; }
    // Counting with its interrupt enabled: a sleeping core will be woken.
    bool WillInterrupt() const
    {
        return (m_csr & (kEnable | kTickInt)) == (kEnable | kTickInt) && m_reload != 0;
    }
    uint64_t NextWrap() const { return m_nextWrap; }
    // Accounts for the wraps up to now; answers whether the exception is to be pended.
    bool Advance();

private:
    static constexpr uint32_t kEnable = 1u << 0;
    static constexpr uint32_t kTickInt = 1u << 1;
    static constexpr uint32_t kClockSource = 1u << 2;
    static constexpr uint32_t kCountFlag = 1u << 16;

    uint32_t CurrentValue() const;

    const SimRunState& m_run;
    uint32_t m_csr = 0;
    uint32_t m_reload = 0;
    uint32_t m_stoppedValue = 0;
    uint64_t m_nextWrap = 0;
};

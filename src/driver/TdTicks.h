#pragma once
// Tick counts taken to 31 bits, and differences taken across their wrap.
#include "win/WinTicks.h"

#include <cstdint>

namespace TdTicks
{

constexpr uint32_t kTickMask = 0x7FFFFFFF;

inline uint32_t Ticks31()
{
    return GetTickCount() & kTickMask;
}

inline uint32_t ElapsedSince(uint32_t start)
{
    return (Ticks31() - start) & kTickMask;
}

} // namespace TdTicks

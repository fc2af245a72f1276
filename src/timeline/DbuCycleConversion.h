#pragma once
// Nanoseconds to cycles of a cycle clock and back, for the time axis in cycle mode. The clock
// registry converts through 64-bit picoseconds, which cover about a hundred days; past that the
// rest is converted at the frequency in force there, so a long session's times stay in order
// instead of wrapping. A clock that is not registered or runs at no frequency converts
// everything to 0.
#include <cstdint>

// Whether the clock is registered and every frequency it ever had is above 0.
bool DbuCycleClockUsable(int clock);
uint64_t DbuNanosecondsToCycles(int clock, uint64_t nanoseconds);
uint64_t DbuCyclesToNanoseconds(int clock, uint64_t cycles);

#pragma once
// Millisecond tick counts. The default source is a monotonic clock; a test or the host may
// replace it with a source of its own to drive time-dependent behaviour deterministically.
#include <cstdint>

using WinTickSource = uint64_t (*)();

// Milliseconds since an arbitrary start, never going backwards.
uint64_t GetTickCount64();
// The low 32 bits of GetTickCount64().
uint32_t GetTickCount();
// Replaces the tick source; nullptr restores the monotonic clock.
void WinSetTickSource(WinTickSource source);

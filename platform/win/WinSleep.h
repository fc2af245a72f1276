#pragma once
// Suspends the calling thread for a number of milliseconds. A test may replace the sleep with a
// hook of its own (for instance one that moves a replaced tick source on), so that code which
// waits in steps runs without real waiting.
#include <cstdint>

using WinSleepHook = void (*)(uint32_t milliseconds);

void Sleep(uint32_t milliseconds);
// Replaces the sleep; nullptr restores the real one.
void WinSetSleepHook(WinSleepHook hook);

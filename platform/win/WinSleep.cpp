/*
 * Sleep forwards to a hook held in an atomic pointer, which is the real thread sleep by default; a
 * null hook restores it.
 */
#include "win/WinSleep.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

void RealSleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::atomic<WinSleepHook> sleepHook{&RealSleep};

} // namespace

void Sleep(uint32_t milliseconds)
{
    sleepHook.load()(milliseconds);
}

void WinSetSleepHook(WinSleepHook hook)
{
    sleepHook.store(hook ? hook : &RealSleep);
}

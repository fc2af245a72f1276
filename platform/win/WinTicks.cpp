/*
 * Tick counts come from a replaceable function held in an atomic pointer, which by default is a
 * steady-clock millisecond count.
 */
#include "win/WinTicks.h"

#include <atomic>
#include <chrono>

namespace
{

uint64_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<WinTickSource> tickSource{&MonotonicMilliseconds};

} // namespace

uint64_t GetTickCount64()
{
    return tickSource.load()();
}

uint32_t GetTickCount()
{
    // The truncation makes the 32-bit count wrap about every 49.7 days.
    return static_cast<uint32_t>(GetTickCount64());
}

void WinSetTickSource(WinTickSource source)
{
    tickSource.store(source ? source : &MonotonicMilliseconds);
}

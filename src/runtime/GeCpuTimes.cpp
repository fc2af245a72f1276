/*
 * Takes three readings at construction: thread and process CPU time from clock_gettime, and
 * elapsed time from GetTickCount64 in milliseconds. Differences are formed field by field.
 */
#include "runtime/GeCpuTimes.h"

#include "win/WinTicks.h"

#include <cstdio>
#include <ostream>

#include <time.h>

namespace
{
double CpuSeconds(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    // For example, 2 s and 500000000 ns give 2.5.
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}
} // namespace

double ElapsedSeconds()
{
    // Milliseconds become seconds: 1500 gives 1.5.
    return double(GetTickCount64()) / 1000;
}

GeCpuTimes::GeCpuTimes()
    : threadCpu(CpuSeconds(CLOCK_THREAD_CPUTIME_ID)), processCpu(CpuSeconds(CLOCK_PROCESS_CPUTIME_ID)),
      elapsed(ElapsedSeconds())
{
}

GeCpuTimes GeCpuTimes::Between(const GeCpuTimes& earlier, const GeCpuTimes& later)
{
    // Subtract takes its first argument minus its second, so the later snapshot goes first.
    return Subtract(later, earlier);
}

GeCpuTimes GeCpuTimes::Subtract(const GeCpuTimes& a, const GeCpuTimes& b)
{
    return GeCpuTimes(a.threadCpu - b.threadCpu, a.processCpu - b.processCpu, a.elapsed - b.elapsed);
}

void GeCpuTimes::Print(std::ostream& stream, const GeCpuTimes& difference)
{
    char text[64];
    // Thread CPU is not printed; each number takes six columns with two decimals.
    std::snprintf(text, sizeof text, "%6.2f (CPU) %6.2f (elapsed)", difference.processCpu,
                  difference.elapsed);
    stream << text;
}

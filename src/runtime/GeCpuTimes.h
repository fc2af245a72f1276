#pragma once
// A snapshot of thread CPU, process CPU and elapsed time, in seconds, for measuring how long
// an operation took: take one before and one after, and print their difference.
#include <iosfwd>

class GeCpuTimes
{
public:
    GeCpuTimes();
    GeCpuTimes(double threadCpu, double processCpu, double elapsed)
        : threadCpu(threadCpu), processCpu(processCpu), elapsed(elapsed)
    {
    }

    static GeCpuTimes Between(const GeCpuTimes& earlier, const GeCpuTimes& later);
    static GeCpuTimes Subtract(const GeCpuTimes& a, const GeCpuTimes& b);
    // "  1.25 (CPU)   3.00 (elapsed)" of a difference: process CPU and elapsed time.
    static void Print(std::ostream& stream, const GeCpuTimes& difference);

    double threadCpu;
    double processCpu;
    double elapsed;
};

// Seconds of the monotonic clock.
double ElapsedSeconds();

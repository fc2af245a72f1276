// What an interrupt log of 1,024 ids with 10 stays each keeps resident (goal: under 16 MB): the
// growth of the process's resident size from before the log is made to after it is filled and
// its stripe (a row per id) is laid out and drawn once at 1920 x 1080. A program of its own, so
// that no earlier benchmark's freed memory hides the growth.
#include "InterruptBenchLog.h"

#include "common/BenchResident.h"
#include "gdi/GdiCairoSurface.h"
#include "norfra/UxPersistentStorage.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{

constexpr uint32_t kMemoryIds = 1024;
constexpr uint32_t kMemoryStays = 10;

double HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_InterruptLogResident(benchmark::State& state)
{
    UxPersistentStorage::Open("Debug");
    // The drawing surface is the window's, not the log's: made before the first reading.
    GdiCairoSurface surface(1920, 1080);
    double resident = 0;
    double heap = 0;
    size_t rows = 0;
    for (auto _ : state)
    {
        const double residentBefore = zelbench::ResidentBytes();
        const double heapBefore = HeapInUse();
        zelbench::InterruptBenchLog log(kMemoryIds, kMemoryStays);
        {
            zelbench::InterruptBenchWindow bench;
            bench.Window().ScrollIntoView(0, log.LastTime(), true, true);
            bench.Window().Paint(surface);
            rows = bench.Stripe().Rows().size();
            resident = zelbench::ResidentBytes() - residentBefore;
            heap = HeapInUse() - heapBefore;
        }
    }
    UxPersistentStorage::Close("Debug");
    state.counters["resident_MB"] = resident / (1024.0 * 1024.0);
    state.counters["heap_MB"] = heap / (1024.0 * 1024.0);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_InterruptLogResident)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

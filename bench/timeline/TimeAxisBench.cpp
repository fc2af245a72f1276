// The time axis: drawing its band at the width of a full-HD window onto the raster backend (goal:
// under 1 ms), and converting times to pixels and back in batches of a million (goal: over 100
// million conversions a second), in seconds and in cycles of a 72 MHz clock.
#include "gdi/GdiCairoSurface.h"
#include "gdi/GdiRecordingSurface.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "timeline/TimeAxisStandard.h"

#include <benchmark/benchmark.h>

namespace
{

class BenchCycleClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return true; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "Bench cycles"; }
};

BenchCycleClock benchClock;

TimeAxisStandard& BenchAxis(DbuGraphWindow& window)
{
    auto& axis = dynamic_cast<TimeAxisStandard&>(window.Axis());
    axis.SetLabelWidth(80);
    axis.SetWidth(1920);
    return axis;
}

void BM_AxisDrawFullHd(benchmark::State& state)
{
    DbuTimelineGraphWindow window;
    TimeAxisStandard& axis = BenchAxis(window);
    axis.SetOrigin(123'400'000);
    GdiCairoSurface surface(1920, 40);
    const GdiRect band{0, 0, 1920, 40};
    for (auto _ : state)
        axis.Draw(surface, band);
}
BENCHMARK(BM_AxisDrawFullHd)->Unit(benchmark::kMicrosecond);

void BM_AxisConversions(benchmark::State& state)
{
    const bool cycles = state.range(0) != 0;
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &benchClock, 72e6);
    {
        DbuTimelineGraphWindow window;
        TimeAxisStandard& axis = BenchAxis(window);
        if (cycles)
            axis.OnMenuCommand(2);
        axis.SetZoomLevel(5);
        constexpr int kConversions = 1'000'000;
        for (auto _ : state)
        {
            uint64_t sum = 0;
            for (int i = 0; i < kConversions / 2; ++i)
            {
                const DbuPixelAnswer at = axis.TimeToPixel(static_cast<uint64_t>(i) * 37);
                sum += static_cast<uint64_t>(at.x) + axis.PixelToTime(80 + (i & 1023));
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * kConversions);
    }
    Dbu::Trace::TimepieceRegistry::Instance().Reset();
}
BENCHMARK(BM_AxisConversions)->Arg(0)->Arg(1)->ArgName("cycles")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The interrupt stripe of 200 ids (a row each, 50 stays per id) redrawn onto the raster backend
// at 1920 x 1080, with every row reading its samples and laying them out again, over the whole
// log and over a hundredth of it (goal: under 16 ms, one frame at 60 Hz).
#include "InterruptBenchLog.h"

#include "gdi/GdiCairoSurface.h"
#include "norfra/UxPersistentStorage.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr uint32_t kRedrawIds = 200;
constexpr uint32_t kRedrawStays = 50;

void BM_InterruptStripeRedraw(benchmark::State& state)
{
    const bool zoomedIn = state.range(0) != 0;
    UxPersistentStorage::Open("Debug");
    {
        zelbench::InterruptBenchLog log(kRedrawIds, kRedrawStays);
        zelbench::InterruptBenchWindow bench;
        DbuTimelineGraphWindow& window = bench.Window();
        GdiCairoSurface surface(1920, 1080);
        window.Paint(surface);
        const uint64_t last = log.LastTime();
        if (zoomedIn)
            window.ScrollIntoView(last / 2, last / 2 + last / 100, true, true);
        else
            window.ScrollIntoView(0, last, true, true);
        window.Paint(surface);
        DbuInterruptStripe& stripe = bench.Stripe();
        const int height = stripe.GetHeight();
        // The rectangle moves by a pixel each time, so that every row lays its samples out again.
        int shift = 0;
        for (auto _ : state)
        {
            shift ^= 1;
            const GdiRect rect{0, shift, 1920, shift + height};
            stripe.Draw(surface, rect, rect);
        }
        state.counters["rows"] = static_cast<double>(stripe.Rows().size());
        state.counters["stripe_height_px"] = height;
    }
    UxPersistentStorage::Close("Debug");
}
BENCHMARK(BM_InterruptStripeRedraw)->Arg(0)->Arg(1)->ArgName("zoomed_in")->Unit(benchmark::kMillisecond);

} // namespace

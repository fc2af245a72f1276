// The time axis: drawing its band at the width of a full-HD window onto the raster backend (goal:
// under 1 ms), and converting times to pixels and back in batches of a million (goal: over 100
// million conversions a second), in seconds and in cycles of a 72 MHz clock. The window: a mouse
// move that extends a selection, with the tool-tip lookup that follows it, over ten stripes
// (goal: under 1 ms, so that dragging never lags a redraw).
#include "gdi/GdiCairoSurface.h"
#include "gdi/GdiRecordingSurface.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/BoolGraphStripe.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "timeline/StripeFactoryBase.h"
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

// A stripe of three rows with a tip of its own everywhere, as a log stripe has over its samples.
class BenchTipStripe final : public BoolGraphStripe
{
public:
    explicit BenchTipStripe(DbuGraphWindow& window)
        : BoolGraphStripe(window, 3, GdiRGB(255, 255, 255), GdiRGB(200, 220, 255))
    {
    }
    static std::string Key() { return "BenchTip"; }
    static std::wstring Description() { return L"Bench tips"; }
    bool Initialize() override { return true; }
    std::wstring GetDescription() const override { return Description(); }
    std::string GetKey() const override { return Key(); }
    int GetClock() const override { return -1; }
    void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect&) override { DrawRows(dc, rect); }
    void BuildContextMenu(int, int, std::vector<DbuGraphMenuItem>&) override {}
    void OnContextCommand(int, int, int) override {}
    bool FindNext(uint64_t, uint64_t&) override { return false; }
    bool FindPrevious(uint64_t, uint64_t&) override { return false; }
    bool HasToolTipAt(int, int y, GdiRect& rect) override
    {
        rect.bottom = rect.top + y + 1;
        return true;
    }
    std::string GetTooltip(int x, int y) override
    {
        return "sample at " + std::to_string(x) + "," + std::to_string(y) + ": 0x1234ABCD";
    }
};

void BM_DragWithToolTipOverTenStripes(benchmark::State& state)
{
    StripeFactory<BenchTipStripe> factory;
    for (int index = 0; index < 10; ++index)
        TimelineStripeFactories().push_back(&factory);
    {
        DbuTimelineGraphWindow window;
        window.OnInitialUpdate();
        window.SetClientSize(1920, 1080);
        window.PrepareForHost();
        window.SetZoomLevel(0);
        const DbuGraphWindow::Layout layout = window.ComputeLayout();
        const int y = (layout.stripes[4].top + layout.stripes[4].bottom) / 2;
        window.OnLButtonDown(MK_LBUTTON, {200, y});
        int x = 200;
        for (auto _ : state)
        {
            x = x >= 1800 ? 220 : x + 1;
            window.OnMouseMove(MK_LBUTTON, {x, y});
            const CViewToolInfo tool = window.OnToolHitTest({x, y});
            benchmark::DoNotOptimize(window.GetToolText(tool.id));
        }
        window.OnLButtonUp(0, {x, y});
    }
    TimelineStripeFactories().clear();
}
BENCHMARK(BM_DragWithToolTipOverTenStripes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

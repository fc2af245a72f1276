// The sliding trace windows over a ten-million-item source made from the test firmware's run:
// how fast the discontinuity scan reads the trace and how long it holds the user-interface
// thread at most, what one page costs the trace window, and
// what one request costs the function trace in its worst case, a trace without calls.
#include "MemorySlidingSource.h"

#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuKernelInstrInfoServices.h"
#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxUiQueue.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "tracewindows/DbuSlidingTraceFuncWindow.h"
#include "tracewindows/DbuSlidingTraceWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace
{

using SlidingTest::MemorySlidingSource;

constexpr int64_t kItems = 10'000'000;

class Clock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "bench clock"; }
};

// The kernel stand-in with the firmware's image and its instruction information, made once.
class Session
{
public:
    Session()
    {
        if (BindKernel(sim_.Table()) != DkOk)
            throw std::runtime_error("kernel");
        std::string error;
        if (!sim_.Target().LoadImage(ZEL_FIRMWARE_ELF, error))
            throw std::runtime_error(error);
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock_, 1e6);
        SetInstrInfoServices(&instructions_);
        run_ = SlidingTest::FirmwareRun(20000);
    }
    const std::vector<uint32_t>& Run() const { return run_; }

    // A source of `items` items over the tile installed as core 0's and switched on.
    MemorySlidingSource& Install(std::vector<uint32_t> tile, int64_t items)
    {
        auto owned = std::make_unique<MemorySlidingSource>(std::move(tile), items);
        MemorySlidingSource& source = *owned;
        InstallSlidingTraceProvider(std::move(owned));
        SetSlidingTraceProviderEnabled(&source, true);
        return source;
    }

private:
    KernelSim sim_;
    Clock clock_;
    DbuKernelInstrInfoServices instructions_;
    std::vector<uint32_t> run_;
};

Session& TheSession()
{
    static Session session;
    return session;
}

// The firmware's run repeated into one tile as long as the trace: no discontinuity anywhere.
std::vector<uint32_t> LongTile(const std::vector<uint32_t>& run, int64_t items)
{
    std::vector<uint32_t> tile(static_cast<size_t>(items));
    for (size_t index = 0; index < tile.size(); ++index)
        tile[index] = run[index % run.size()];
    return tile;
}

// A whole scan to the end of the trace: its steps run on the framework's pool, and between them
// the user-interface thread moves the progress bar and starts the next. The longest time the
// user-interface thread spent on one step is its most busy stretch ("ui max ms").
void DiscontinuityScan(benchmark::State& state)
{
    Session& session = TheSession();
    MemorySlidingSource& source = session.Install(LongTile(session.Run(), kItems), kItems);
    DbuSlidingTraceWindow window;
    int64_t scanned = 0;
    double uiMax = 0;
    for (auto _ : state)
    {
        source.SetCurrentOrdinal(0);
        const auto pressed = std::chrono::steady_clock::now();
        window.HandleChar(']');
        uiMax = std::max(
            uiMax,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count());
        while (window.IsScanning())
        {
            UxWaitForUiChore(1000);
            const auto step = std::chrono::steady_clock::now();
            UxPumpUiQueue();
            uiMax = std::max(
                uiMax,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - step).count());
        }
        scanned += kItems;
    }
    state.counters["items/s"] = benchmark::Counter(static_cast<double>(scanned), benchmark::Counter::kIsRate);
    state.counters["ui max ms"] = uiMax;
    DestroySlidingTraceProviders();
}
BENCHMARK(DiscontinuityScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One page forward and one back at a random place, with mixed display (source lines too).
void TraceWindowPage(benchmark::State& state)
{
    Session& session = TheSession();
    MemorySlidingSource& source = session.Install(session.Run(), kItems);
    source.SetShowSource(state.range(0) != 0);
    DbuSlidingTraceWindow window;
    SlidingWindowState view;
    int32_t row = 0;
    uint64_t place = 12345;
    for (auto _ : state)
    {
        place = place * 6364136223846793005ull + 1442695040888963407ull;
        window.NavigateToFraction(static_cast<double>(place >> 11) / 9007199254740992.0, 100, row, view);
        window.FetchForward(100, window.RowOfItem(99), view);
        window.FetchBackward(100, view.rows / 2, view);
        benchmark::DoNotOptimize(view);
    }
    state.SetLabel(state.range(0) ? "mixed" : "instructions");
    DestroySlidingTraceProviders();
}
BENCHMARK(TraceWindowPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each read fetches one item more than the last: the cost of a fetch per page, and the items
// a scan reads per second, from positions alone.
void SourceRead(benchmark::State& state)
{
    Session& session = TheSession();
    MemorySlidingSource& source = session.Install(session.Run(), kItems);
    std::vector<Dbu::Trace::TraceItem> items;
    int64_t read = 0;
    for (auto _ : state)
    {
        std::unique_ptr<DbuSlidingTracePosition> cursor = source.PositionAtFraction(0.25);
        read += source.Read(*cursor, 10000, items);
    }
    state.counters["items/s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
    DestroySlidingTraceProviders();
}
BENCHMARK(SourceRead);

// The function trace's worst case: a trace without calls, where no request ever fills a page.
// Each request reads a bounded stretch and leaves the rest to the next one: a jump into the
// middle (0), a fetch forward (1) or backward (2) continuing from the last one, which starts
// over from the middle once it reaches the end of the trace.
void FunctionTraceWithoutCalls(benchmark::State& state)
{
    Session& session = TheSession();
    std::vector<uint32_t> tile;
    for (uint32_t index = 0; index < 4096; ++index)
        tile.push_back(0x20000000 + 2 * index);
    const int64_t items = state.range(0);
    // One tile as long as the trace: no discontinuity rows either.
    std::vector<uint32_t> longTile(static_cast<size_t>(items));
    for (size_t index = 0; index < longTile.size(); ++index)
        longTile[index] = tile[index % tile.size()];
    session.Install(std::move(longTile), items);
    DbuSlidingTraceFuncWindow window;
    SlidingWindowState view;
    int32_t anchor = 0;
    window.NavigateToFraction(0.5, 100, anchor, view);
    const int64_t request = state.range(1);
    for (auto _ : state)
    {
        if (request == 0)
            window.NavigateToFraction(0.5, 100, anchor, view);
        else if (request == 1)
            window.FetchForward(100, 0, view);
        else
            window.FetchBackward(100, 0, view);
        benchmark::DoNotOptimize(view);
        if ((request == 1 && view.atEnd) || (request == 2 && view.atStart))
        {
            state.PauseTiming();
            window.NavigateToFraction(0.5, 100, anchor, view);
            state.ResumeTiming();
        }
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetLabel(request == 0 ? "jump" : request == 1 ? "forward" : "backward");
    DestroySlidingTraceProviders();
}
BENCHMARK(FunctionTraceWithoutCalls)
    ->Args({100'000, 0})
    ->Args({1'000'000, 0})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Args({10'000'000, 2})
    ->Unit(benchmark::kMillisecond);

} // namespace

// The trace list window over a full store: the lines a find reads per second, and one segment
// jump across 100000 non-code items.
#include "common/TraceBenchSupport.h"
#include "disasm/DbuInstrInfo.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuTraceFindDialogData.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/DbuTraceWindows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using zelbench::PlainInstructions;

// One run of items for the provider to decode: where its time starts, how many items it has,
// whether they are code, and whether it goes on from the run before it. Each run becomes one
// fragment.
struct Run
{
    uint64_t startTime;
    int32_t items;
    // Chooses the flag word that DecodeBuffer passes to the fragment: 0 for code and 0x80000000
    // otherwise.
    bool code;
    // Passed to the fragment as its last argument. The benchmarks set it only on the second run of
    // a pair that together make one 60000 + 40000 item stretch.
    bool continues;
};

// Carries a whole list of runs to DecodeBuffer in a single push. GetLength reports 4 however many
// runs it holds.
class BenchBuffer final : public DbuAnonymousTraceBuffer
{
public:
    explicit BenchBuffer(std::vector<Run> runs) : DbuAnonymousTraceBuffer(0), runs(std::move(runs)) {}
    int32_t GetLength() const override { return 4; }
    std::vector<Run> runs;
};

// Turns each pushed buffer into one fragment per run. Its item limit of 200000 lies above the
// 100020 items pushed by the largest environment below.
class BenchProvider final : public DbuTraceDataProvider2
{
public:
    BenchProvider() : DbuTraceDataProvider2(0, 0, DbuTraceIdleThreshold{0, 0}) {}
    ~BenchProvider() override { Shutdown(); }

    DbuTraceProviderTraits GetTraits() override { return {100, false}; }
    int32_t GetColumns(std::vector<DbuTraceColumn>& columns) override
    {
        columns = {{"Time", 80, 0}};
        return 1;
    }
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string*,
                         int32_t*) override
    {
        options->showZonePrefix = 0;
        *instructionColumn = 1;
    }
    int32_t GetMaxItems() override { return 200000; }
    // The static_cast needs every buffer pushed to this provider to be a BenchBuffer. Environment
    // pushes no other kind.
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override
    {
        // Straight-line runs of 40 instructions with a jump between them, one tick apart.
        for (const Run& run : static_cast<const BenchBuffer*>(buffer.get())->runs)
            AddFragment(std::make_unique<zelbench::StraightRunFragment>(
                run.startTime, run.items, run.code ? 0u : 0x80000000u, run.continues));
    }
};

// The stand-in kernel, the instruction information, the trace windows and a provider holding
// the runs, with its trace window open.
class Environment
{
public:
    // Binds the kernel and the instruction information before the trace windows and the provider
    // are installed. It pushes every run as one buffer, waits until the worker has decoded all of
    // them, and only then opens the window over the full store.
    explicit Environment(std::vector<Run> runs, bool showSource)
    {
        BindKernel(sim_.Table());
        SetInstrInfoServices(&instructions_);
        GetInstrInfo().Clear();
        InstallTraceWindows();
        auto owned = std::make_unique<BenchProvider>();
        provider_ = owned.get();
        InstallTraceProvider(std::move(owned), "Trace", "Function Trace", "Find in Trace");
        SetTraceProviderEnabled(provider_, true);
        provider_->SetShowSource(showSource);
        int32_t items = 0;
        for (const Run& run : runs)
            items += run.items;
        provider_->PushBuffer(std::make_unique<BenchBuffer>(std::move(runs)));
        // Both conditions are needed. The item count can reach its total while the worker is still
        // busy with the end of the buffer.
        while (provider_->GetItemCount() < items || provider_->Handler().IsBusy())
            std::this_thread::yield();
        UxPumpUiQueue();
        // Throws instead of returning, so that no benchmark ever runs without a window.
        window_ = UxOpenListWindow("Driver-Trace");
        if (!window_)
            throw std::runtime_error("no trace window");
    }
    // Tears down in reverse: the windows close before the provider table is destroyed, the UI
    // queue is pumped, and the instruction services are unbound last.
    ~Environment()
    {
        UxCloseAllListWindows();
        DestroyTraceProviderTable();
        UxPumpUiQueue();
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
    }

    UxListWindow& Window() { return *window_; }
    // The dereference needs the open window's real model to be a DbuTraceListWindow.
    DbuTraceListWindow& Model() { return *dynamic_cast<DbuTraceListWindow*>(window_->Model().RealModel()); }
    BenchProvider& Provider() { return *provider_; }

private:
    KernelSim sim_;
    PlainInstructions instructions_;
    BenchProvider* provider_ = nullptr;
    UxListWindow* window_ = nullptr;
};

// A text search that matches nothing reads every line of 100000 items (with source lines).
void FindOverFullStore(benchmark::State& state)
{
    // Two code runs of 60000 and 40000 items, 100000 in all, with source lines shown.
    Environment environment({{0, 60000, true, false}, {60000, 40000, true, true}}, true);
    TraceSearchRequest request;
    request.findWhat = "no such text";
    // The row count is read once, before the loop. Each search then counts as that many lines
    // processed.
    const int64_t lines = environment.Window().RowCount();
    for (auto _ : state)
        environment.Model().FindInTrace(request);
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(FindOverFullStore)->Unit(benchmark::kMillisecond);

// From the start of a segment of 100000 non-code items to the start of the next segment and
// back: two navigations per iteration.
void SegmentJumpAcrossNonCodeItems(benchmark::State& state)
{
    // Ten code items, a 100000-item non-code stretch in two runs (the second continues the first),
    // then ten more code items at time 200000. Source lines are off.
    Environment environment({{0, 10, true, false},
                             {100, 60000, false, false},
                             {60100, 40000, false, true},
                             {200000, 10, true, false}},
                            false);
    UxListWindow& window = environment.Window();
    for (auto _ : state)
    {
        window.Click(10);
        window.KeyNavigate(kUxNavNextSegment);
        // The row 100010 is 10 + 100000: the code rows plus the non-code rows that come before the
        // last segment.
        if (window.Selection() != 100010)
            state.SkipWithError("the jump missed the next segment");
        window.KeyNavigate(kUxNavPreviousSegment);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(SegmentJumpAcrossNonCodeItems)->Unit(benchmark::kMillisecond);

} // namespace

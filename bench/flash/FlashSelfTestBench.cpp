// The planner's self test as a user runs it (SelfTest(0): the sweep of 84,300 plans, each
// planned and replayed on two byte-level models of flash), and one plan of the largest device
// of the sweep. Goal: at least 20,000 plans a second, under 5 s for the sweep on one core.
#include "flash/FlashSelfTest.h"
#include "flash/FlashTrace.h"
#include "norfra/UxIndexedArgVarExpander.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace
{

// The trace file goes to a private folder, not to wherever the benchmark runs.
class FlashBenchProject
{
public:
    FlashBenchProject()
        : folder_(std::filesystem::temp_directory_path() / ("zel_flash_bench_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        UxIndexedArgVarExpander::Set("bench", "PROJ_DIR", folder_.string());
    }
    ~FlashBenchProject()
    {
        UxIndexedArgVarExpander::Remove("bench", "PROJ_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FlashBenchProject(const FlashBenchProject&) = delete;
    FlashBenchProject& operator=(const FlashBenchProject&) = delete;

private:
    std::filesystem::path folder_;
};

void BM_SelfTestSweep(benchmark::State& state)
{
    FlashBenchProject project;
    uint64_t plans = 0;
    for (auto _ : state)
    {
        const FlashSelfTestTally tally = RunSelfTest(0);
        if (tally.failed != 0)
            state.SkipWithError("a plan failed");
        plans += tally.passed;
    }
    state.counters["plans/s"] = benchmark::Counter(static_cast<double>(plans), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelfTestSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OnePlanOf32KiB(benchmark::State& state)
{
    FlashBenchProject project;
    FlashPass pass;
    pass.hasRange = true;
    pass.rangeEnd = 32768;
    FlashDevice device;
    device.pageSize = 256;
    device.filler = 0xBB;
    for (uint32_t k = 0; k < 4; ++k)
        device.blocks.push_back({false, k * 8192, 8192});
    device.aggregate = true;
    SimpleCodeImage image;
    image.AddTestPattern(100, 20000);
    image.AddTestPattern(24000, 5000);
    std::vector<FlashRecord> records;
    image.FlashRecords(records);
    FlashSelfTestTally tally;
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckOnePlan(pass, device, records, 4096, PlanFlashTransactions, tally));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_OnePlanOf32KiB);

} // namespace

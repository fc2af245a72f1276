// Reading a board file whose passes all name one device of the most blocks a flash may have
// (1,048,576 blocks of 4 KiB from 0), as `flash board` and a load read it: every pass over the
// whole address space, where the check that no two passes share a flash block compares a repeated
// pass once, so the time is one reading of the device whatever the number of passes; and every
// pass over a 64 KiB range of its own, where each pass is compared, so the time grows with the
// number of passes as a sort does. Then a device of a million runs of blocks, its items
// alternating two block sizes, whose passes' ranges all differ but overlap, as the check reads it
// and as `flash board` describes it: the peak memory is that of the process, each benchmark best
// run alone (--benchmark_filter).
#include "flash/DkFlashHostCommands.h"
#include "flash/FlashDescriptionFiles.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// A folder of the benchmark's own, removed with the object, holding a device file and a board
// file whose passes name it.
class FlashBoardBenchFiles
{
public:
    // The board's passes as `pass` writes each, from 0, of the device "bench.flash".
    template <typename PassText>
    FlashBoardBenchFiles(const std::string& device, int passes, PassText&& pass)
        : folder_(std::filesystem::temp_directory_path() /
                  ("zel_flash_board_bench_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "bench.flash") << device;
        std::ofstream board(folder_ / "bench.board");
        board << "<flash_board>";
        for (uint64_t i = 0; i < static_cast<uint64_t>(passes); ++i)
            board << "<pass><loader>bench.flash</loader><range>CODE " << pass(i) << "</range></pass>";
        board << "</flash_board>";
    }
    ~FlashBoardBenchFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FlashBoardBenchFiles(const FlashBoardBenchFiles&) = delete;
    FlashBoardBenchFiles& operator=(const FlashBoardBenchFiles&) = delete;

    std::string Board() const { return (folder_ / "bench.board").string(); }

private:
    std::filesystem::path folder_;
};

std::string HexRange(uint64_t start, uint64_t end)
{
    std::ostringstream text;
    text << std::hex << "0x" << start << " 0x" << end;
    return text.str();
}

// The most blocks a flash may have: 1,048,576 of 4 KiB from 0.
std::string LargestDevice()
{
    return "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base><page>256</page><block>" +
           std::to_string(kMostFlashBlocks) + " 0x1000</block></flash_device>";
}

// 524,288 items of one 2 KiB block, each followed by one of one 4 KiB block, from 0: 3 GiB of
// flash in 1,048,576 runs that no two make one.
std::string DeviceOfManyRuns()
{
    std::string device = "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base><page>256</page>";
    for (uint64_t i = 0; i < kMostFlashBlocks / 2; ++i)
        device += "<block>1 0x800</block><block>1 0x1000</block>";
    return device + "</flash_device>";
}

void CountPeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void ReadBoard(benchmark::State& state, const FlashBoardBenchFiles& files)
{
    for (auto _ : state)
    {
        FlashBoard board;
        board.Load(files.Board());
        benchmark::DoNotOptimize(board.Passes().size());
    }
    CountPeakMemory(state);
}

void BM_BoardOfManyPassesOverTheLargestDevice(benchmark::State& state)
{
    ReadBoard(state, FlashBoardBenchFiles(LargestDevice(), static_cast<int>(state.range(0)),
                                          [](uint64_t) { return HexRange(0, 0xFFFFFFFF); }));
}
BENCHMARK(BM_BoardOfManyPassesOverTheLargestDevice)
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// 65,535 passes of 64 KiB each cover the address space but for its last 64 KiB.
void BM_BoardOfManyDistinctPassesOverTheLargestDevice(benchmark::State& state)
{
    constexpr uint64_t kRange = 0x10000;
    ReadBoard(state,
              FlashBoardBenchFiles(LargestDevice(), static_cast<int>(state.range(0)),
                                   [](uint64_t i) { return HexRange(i * kRange, (i + 1) * kRange - 1); }));
}
BENCHMARK(BM_BoardOfManyDistinctPassesOverTheLargestDevice)
    ->Arg(1024)
    ->Arg(8192)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Pass i from i x 4 KiB to 3 GiB - 1 - i x 4 KiB: the ranges all differ and overlap.
std::string OverlappingRange(uint64_t i)
{
    return HexRange(i * 0x1000, 0xBFFFFFFF - i * 0x1000);
}

void BM_BoardOfOverlappingPassesOverADeviceOfManyRuns(benchmark::State& state)
{
    ReadBoard(state,
              FlashBoardBenchFiles(DeviceOfManyRuns(), static_cast<int>(state.range(0)), &OverlappingRange));
}
BENCHMARK(BM_BoardOfOverlappingPassesOverADeviceOfManyRuns)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// `flash board`'s text of the same board.
void BM_DescriptionOfOverlappingPassesOverADeviceOfManyRuns(benchmark::State& state)
{
    const FlashBoardBenchFiles files(DeviceOfManyRuns(), static_cast<int>(state.range(0)), &OverlappingRange);
    for (auto _ : state)
    {
        std::string answer;
        FlashBoardDescription(files.Board(), answer);
        state.counters["text_MiB"] = static_cast<double>(answer.size()) / (1 << 20);
    }
    CountPeakMemory(state);
}
BENCHMARK(BM_DescriptionOfOverlappingPassesOverADeviceOfManyRuns)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

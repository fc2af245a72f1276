// Reading a board file whose passes all name one device of the most blocks a flash may have
// (1,048,576 blocks of 4 KiB from 0), each pass over the whole address space, as `flash board`
// and a load read it. The check that no two passes share a flash block compares the passes'
// ranges, so the time is one reading of the device, whatever the number of passes.
#include "flash/FlashDescriptionFiles.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

class FlashBoardBenchFiles
{
public:
    explicit FlashBoardBenchFiles(int passes)
        : folder_(std::filesystem::temp_directory_path() /
                  ("zel_flash_board_bench_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "huge.flash")
            << "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base>"
               "<page>256</page><block>"
            << kMostFlashBlocks << " 0x1000</block></flash_device>";
        std::ofstream board(folder_ / "huge.board");
        board << "<flash_board>";
        for (int i = 0; i < passes; ++i)
            board << "<pass><loader>huge.flash</loader><range>CODE 0x00000000 0xFFFFFFFF</range></pass>";
        board << "</flash_board>";
    }
    ~FlashBoardBenchFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FlashBoardBenchFiles(const FlashBoardBenchFiles&) = delete;
    FlashBoardBenchFiles& operator=(const FlashBoardBenchFiles&) = delete;

    std::string Board() const { return (folder_ / "huge.board").string(); }

private:
    std::filesystem::path folder_;
};

void BM_BoardOfManyPassesOverTheLargestDevice(benchmark::State& state)
{
    const FlashBoardBenchFiles files(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        FlashBoard board;
        board.Load(files.Board());
        benchmark::DoNotOptimize(board.Passes().size());
    }
}
BENCHMARK(BM_BoardOfManyPassesOverTheLargestDevice)
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

// Reading a board file whose passes all name one device of the most blocks a flash may have
// (1,048,576 blocks of 4 KiB from 0), as `flash board` and a load read it: every pass over the
// whole address space, where the check that no two passes share a flash block compares a repeated
// pass once, so the time is one reading of the device whatever the number of passes; and every
// pass over a 64 KiB range of its own, where each pass is compared, so the time grows with the
// number of passes as a sort does.
#include "flash/FlashDescriptionFiles.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

class FlashBoardBenchFiles
{
public:
    // Each pass over the whole address space, or each over 64 KiB of its own, one after another.
    FlashBoardBenchFiles(int passes, bool distinct)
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
        for (uint64_t i = 0; i < static_cast<uint64_t>(passes); ++i)
        {
            board << "<pass><loader>huge.flash</loader><range>CODE ";
            if (distinct)
                board << std::hex << "0x" << i * kDistinctRange << " 0x" << (i + 1) * kDistinctRange - 1
                      << std::dec;
            else
                board << "0x00000000 0xFFFFFFFF";
            board << "</range></pass>";
        }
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

    static constexpr uint64_t kDistinctRange = 0x10000;

private:
    std::filesystem::path folder_;
};

void ReadBoard(benchmark::State& state, bool distinct)
{
    const FlashBoardBenchFiles files(static_cast<int>(state.range(0)), distinct);
    for (auto _ : state)
    {
        FlashBoard board;
        board.Load(files.Board());
        benchmark::DoNotOptimize(board.Passes().size());
    }
}

void BM_BoardOfManyPassesOverTheLargestDevice(benchmark::State& state)
{
    ReadBoard(state, false);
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
    ReadBoard(state, true);
}
BENCHMARK(BM_BoardOfManyDistinctPassesOverTheLargestDevice)
    ->Arg(1024)
    ->Arg(8192)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

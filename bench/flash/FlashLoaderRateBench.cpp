// Programming the firmware into flash as a whole Talvik session does it, two ways: the
// direct-write download (the board's flash written like RAM through the driver's download
// entries) and the road through the board's flash loader (vesk's --flash-board: the loader
// downloaded into RAM and called per transaction and per record's checksum, the board's flash
// changing only through its controller). The figure is the rate in KB/s, from when the runner
// announces the load to when it reports it done. Goal: the loader within 2x of the direct write.
#include "firmware/ZelFirmwarePaths.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace
{

using FlashRateClock = std::chrono::steady_clock;

// The runner's report, each line with the time it was finished.
class FlashRateLines : public std::streambuf
{
public:
    const FlashRateClock::time_point* Find(const std::string& start) const
    {
        for (const auto& [at, text] : lines_)
            if (text.rfind(start, 0) == 0)
                return &at;
        return nullptr;
    }

protected:
    int overflow(int c) override
    {
        if (c == '\n')
            lines_.emplace_back(FlashRateClock::now(), std::exchange(current_, {}));
        else if (c != traits_type::eof())
            current_ += static_cast<char>(c);
        return c == traits_type::eof() ? 0 : c;
    }

private:
    std::string current_;
    std::vector<std::pair<FlashRateClock::time_point, std::string>> lines_;
};

void FlashProgramming(benchmark::State& state)
{
    const bool throughLoader = state.range(0) == 1;
    VeskRunOptions run;
    run.library = std::string(ZEL_LIBRARY_DIR) + "/libtalvik.so";
    run.driverOptions = {"--cpu", "Cortex-M4"};
    if (throughLoader)
        run.flashBoard = ZEL_FLASHLOADER_BOARD;
    VeskCommand command;
    bool empty = false;
    std::string error;
    if (!VeskParseLine(std::string("load ") + ZEL_FIRMWARE_ELF, "bench", command, empty, error))
        return state.SkipWithError(error.c_str());
    run.commands.push_back(command);
    size_t bytes = 0;
    const SimImage firmware = SimImage::FromElf(ZEL_FIRMWARE_ELF);
    for (const auto& segment : firmware.Segments())
        bytes += segment.bytes.size();

    double loadSeconds = 0;
    for (auto _ : state)
    {
        // The board vesk's --board makes, its flash controller on with --flash-board.
        const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM4, throughLoader);
        FlashRateLines lines;
        std::ostream out(&lines);
        std::ostringstream errors;
        int status = 0;
        {
            VeskRunner runner(out, errors);
            status = runner.Run(run);
        }
        VeskDetachBoard();
        const FlashRateClock::time_point* asked = lines.Find("> load");
        const FlashRateClock::time_point* loaded = lines.Find("loaded ");
        if (status != VeskExitOk || !asked || !loaded)
            return state.SkipWithError(("the session failed: " + errors.str()).c_str());
        loadSeconds += std::chrono::duration<double>(*loaded - *asked).count();
    }
    const double loads = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadSeconds * 1e3 / loads;
    state.counters["KB/s"] = static_cast<double>(bytes) / 1024.0 / (loadSeconds / loads);
    state.counters["bytes"] = static_cast<double>(bytes);
}
// 0: the direct-write download; 1: through the board's flash loader.
BENCHMARK(FlashProgramming)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

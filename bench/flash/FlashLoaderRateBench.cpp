// Programming an image into flash as a whole Talvik session does it, two ways: the direct-write
// download (the board's flash written like RAM through the driver's download entries) and the
// road through the board's flash loader (vesk's --flash-board: the loader downloaded into RAM and
// called per transaction and per record's checksum, the board's flash changing only through its
// controller). The images are the test firmware padded to 64 KiB and to 255 KiB (of the board's
// 256 KiB). The figures: the load's time from when the runner announces it to when it reports
// it done (load_ms, with the runner's own reading of the program before and after), and its
// rate; through the loader also the library's programming time as it logs it (flash_ms), the
// time its loaders ran on the target in it (target_ms: from each call's start to the loader's
// stop at its breakpoint), and the rest, the host's share (host_ms, host_%): the conversion into
// simple code, the loader's download, the plan and the writes of the loader's buffer and
// parameters. Goal: the host's share at most 10 % of the programming of 255 KiB.
#include "../common/BenchVeskSession.h"
#include "firmware/ZelFirmwarePaths.h"
#include "flash/DkFlashLoaderManager.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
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
    // Every line, one after another.
    std::string Text() const
    {
        std::string text;
        for (const auto& [at, line] : lines_)
            text += line + "\n";
        return text;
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

// The seconds of the library's log line "Flash programming took T s, L s of it with the flash
// loaders running on the target"; false when the line is missing.
bool FlashProgrammingSeconds(const std::string& log, double& took, double& onTarget)
{
    const size_t at = log.find("Flash programming took ");
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at, "Flash programming took %lf s, %lf s", &took, &onTarget) == 2;
}

void FlashProgramming(benchmark::State& state)
{
    const bool throughLoader = state.range(0) == 1;
    const std::string image =
        std::string(ZEL_BENCH_IMAGE_DIR) +
        (state.range(1) == 64 ? "/zel_firmware_pad63k.elf" : "/zel_firmware_pad254k.elf");
    VeskRunOptions run;
    run.library = std::string(ZEL_LIBRARY_DIR) + "/libtalvik.so";
    run.driverOptions = {"--cpu", "Cortex-M4"};
    if (throughLoader)
        run.flashBoard = ZEL_FLASHLOADER_BOARD;
    if (std::string error; !zelbench::AddCommands({"load " + image, "log"}, run, error))
        return state.SkipWithError(error.c_str());
    size_t bytes = 0;
    const SimImage firmware = SimImage::FromElf(image);
    for (const auto& segment : firmware.Segments())
        bytes += segment.bytes.size();

    double loadSeconds = 0;
    double flashSeconds = 0;
    double targetSeconds = 0;
    for (auto _ : state)
    {
        // The board vesk's --board makes, its flash controller on with --flash-board.
        FlashRateLines lines;
        std::ostream out(&lines);
        std::ostringstream errors;
        const int status = zelbench::RunOnFreshBoard(run, out, errors, SimCoreType::CortexM4, throughLoader);
        const FlashRateClock::time_point* asked = lines.Find("> load");
        const FlashRateClock::time_point* loaded = lines.Find("loaded ");
        if (status != VeskExitOk || !asked || !loaded)
            return state.SkipWithError(("the session failed: " + errors.str()).c_str());
        loadSeconds += std::chrono::duration<double>(*loaded - *asked).count();
        double took = 0;
        double onTarget = 0;
        if (throughLoader && !FlashProgrammingSeconds(lines.Text(), took, onTarget))
            return state.SkipWithError("the library logged no time of its flash programming");
        flashSeconds += took;
        targetSeconds += onTarget;
    }
    const double loads = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadSeconds * 1e3 / loads;
    state.counters["KB/s"] = static_cast<double>(bytes) / 1024.0 / (loadSeconds / loads);
    state.counters["bytes"] = static_cast<double>(bytes);
    if (throughLoader)
    {
        state.counters["flash_ms"] = flashSeconds * 1e3 / loads;
        state.counters["target_ms"] = targetSeconds * 1e3 / loads;
        state.counters["host_ms"] = (flashSeconds - targetSeconds) * 1e3 / loads;
        state.counters["host_%"] = 100.0 * (flashSeconds - targetSeconds) / flashSeconds;
    }
}
// The host's first step of a load on its own: the kernel (its stand-in) converts the image into
// simple code, which the library reads, merges and splits over the board's passes. No target. A
// process whose allocator has grown (after the first repetition) converts several times faster
// than a load's fresh one.
void FlashConversion(benchmark::State& state)
{
    KernelSim kernel;
    if (BindKernel(kernel.Table()) != DkOk)
        return state.SkipWithError("the kernel stand-in did not bind");
    const std::string image =
        std::string(ZEL_BENCH_IMAGE_DIR) +
        (state.range(0) == 64 ? "/zel_firmware_pad63k.elf" : "/zel_firmware_pad254k.elf");
    std::string failure;
    DkFlashLoaderManager manager([&failure](const std::string& text) { failure = text; }, false);
    if (!manager.LoadBoardFile(ZEL_FLASHLOADER_BOARD))
        return state.SkipWithError(failure.c_str());
    for (auto _ : state)
        if (manager.Convert(image) != 0)
            return state.SkipWithError(failure.c_str());
}
BENCHMARK(FlashConversion)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first argument: 0 the direct-write download, 1 through the board's flash loader; the second
// the image's size in KiB.
BENCHMARK(FlashProgramming)->ArgsProduct({{0, 1}, {64, 256}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

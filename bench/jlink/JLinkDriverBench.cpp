// The J-Link driver's own cost per library call: memory read through the driver (zone widths,
// the driver's width operation, its library call and the hand-over of the library's output)
// against the same read made straight into the library stand-in, both measured in one run on a
// halted board. The counters give each side's time per call and the driver's overhead.
#include "driver/TdEmuTargetInfo.h"
#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "jlink/TdJLinkDriver.h"
#include "runtime/DbuMessages.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t kRam = 0x20000000;

struct Session
{
    Session()
    {
        SetHostLogWriter([](int, const std::string&) {});
        JLinkSim_Reset();
        board->Load(SimImage::FromElf(ZEL_FIRMWARE_ELF));
        board->PowerOn();
        JLinkSim_AttachBoard(board.get());
        const char* options[] = {"--cpu", "Cortex-M4",       "--drv_communication",
                                 "USB0",  "--drv_interface", "SWD"};
        info.ParseOptions(6, options);
        SetTargetInfo(&info);
        driver.SetLibraryDirectory(ZEL_JLINK_LIBRARY_DIR);
        try
        {
            driver.ParseOptions(0, nullptr);
            ok = driver.Connect() == 0 && driver.IsHalted();
        }
        catch (const DbuErrorException&)
        {
            ok = false;
        }
    }
    ~Session()
    {
        driver.Disconnect();
        JLinkSim_Reset();
        SetTargetInfo(nullptr);
        SetHostLogWriter(nullptr);
    }
    std::unique_ptr<SimBoard> board = std::make_unique<SimBoard>();
    TdEmuTargetInfo info;
    TdJLinkDriver driver;
    bool ok = false;
};

using Clock = std::chrono::steady_clock;

// One driver read and one library read of the same words per iteration, each timed on its own.
void DriverOverheadPerLibraryCall(benchmark::State& state)
{
    Session session;
    if (!session.ok)
        return state.SkipWithError("no session");
    const auto bytes = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> buffer(bytes);
    std::vector<uint32_t> words(bytes / 4);
    std::vector<uint8_t> status(bytes / 4);
    const DkLocation location{7, 0, kRam};
    Clock::duration throughDriver{};
    Clock::duration throughLibrary{};
    uint64_t driverCalls = 0;
    uint64_t reads = 0;
    for (auto _ : state)
    {
        const uint64_t before = JLinkSim_CallCount();
        const auto start = Clock::now();
        if (session.driver.ReadMemory(&location, bytes, buffer.data(), nullptr) != 0)
            return state.SkipWithError("driver read failed");
        const auto middle = Clock::now();
        if (JLINKARM_ReadMemU32(kRam, bytes / 4, words.data(), status.data()) < 0)
            return state.SkipWithError("library read failed");
        const auto end = Clock::now();
        driverCalls += JLinkSim_CallCount() - before - 1;
        throughDriver += middle - start;
        throughLibrary += end - middle;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(words.data());
        // The stand-in's count of calls would grow without end; cleared now and then, its cost
        // spreads thin.
        if ((++reads & 0xFFF) == 0)
            JLinkSim_ClearCalls();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double driverNs = std::chrono::duration<double, std::nano>(throughDriver).count() / iterations;
    const double libraryNs = std::chrono::duration<double, std::nano>(throughLibrary).count() / iterations;
    state.counters["library_calls_per_read"] = static_cast<double>(driverCalls) / iterations;
    state.counters["driver_ns"] = driverNs;
    state.counters["library_ns"] = libraryNs;
    state.counters["overhead_ns"] = driverNs - libraryNs;
    state.counters["overhead_ratio"] = libraryNs > 0 ? (driverNs - libraryNs) / libraryNs : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(DriverOverheadPerLibraryCall)->Arg(4)->Arg(1024)->Arg(8192);
} // namespace

// A 64 KB read through the probe-driver facade (as the memory entries reach it: the memory
// filter, then the bound ST-LINK driver), the driver core's width splitter (the 32-bit memory
// zone) and the library stand-in, on a halted board; and the same read from the driver's read
// operation, without the facade. Beside the time per read each reports, per command block the
// probe received, the time spent inside the stand-in's send function and the time spent
// everywhere else (the driver's own share), and the ratio of the two, all from one run.
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdJtagFacade.h"
#include "firmware/ZelFirmwarePaths.h"
#include "runtime/DbuMessages.h"
#include "stlink/StlinkSim.h"
#include "stlink/TdSTLinkDriver.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kReadBytes = 64 * 1024;
constexpr uint32_t kZone32 = 7;

struct Session
{
    Session()
    {
        SetHostLogWriter([](int, const std::string&) {});
        board->Load(SimImage::FromElf(ZEL_FIRMWARE_ELF));
        board->PowerOn();
        StlinkSim_SetProbes({StlinkSimProbe{}});
        StlinkSim_AttachBoard(board.get());
        info->SetDriverType(TdDriverType::StLink);
        SetTargetInfo(info.get());
        const char* options[] = {"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_interface_speed",
                                 "4000"};
        info->ParseOptions(6, options);
        driver = std::make_unique<TdSTLinkDriver>(*dev, ZEL_STLINK_LIBRARY_DIR);
        registration = std::make_unique<TdProbeDriverRegistration>(*driver, TdDriverType::StLink);
        int type = 0;
        JtagBindDriver(type);
        try
        {
            JtagParseOptions(6, options);
            ok = JtagConnect() == 0;
        }
        catch (const DbuErrorException&)
        {
        }
    }
    ~Session()
    {
        try
        {
            JtagEndSession();
        }
        catch (const DbuErrorException&)
        {
        }
        registration.reset();
        int type = 0;
        JtagBindDriver(type);
        driver.reset();
        dev.reset();
        SetTargetInfo(nullptr);
        StlinkSim_AttachBoard(nullptr);
        SetHostLogWriter(nullptr);
    }
    std::unique_ptr<SimBoard> board = std::make_unique<SimBoard>();
    std::unique_ptr<DbgDev> dev = std::make_unique<DbgDev>();
    std::unique_ptr<TdEmuTargetInfo> info = std::make_unique<TdEmuTargetInfo>();
    std::unique_ptr<TdSTLinkDriver> driver;
    std::unique_ptr<TdProbeDriverRegistration> registration;
    bool ok = false;
};

// Reads 64 KB at the start of RAM with `read` once per iteration and reports the shares.
template <typename Read> void Read64K(benchmark::State& state, Read&& read)
{
    Session session;
    if (!session.ok)
        return state.SkipWithError("no session");
    std::vector<uint8_t> buffer(kReadBytes);
    StlinkSim_ClearBlocks();
    const uint64_t blocksBefore = StlinkSim_BlockCount();
    const uint64_t standInBefore = StlinkSim_SendNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        if (read(session, buffer.data()) != 0)
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    const double total = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
    const double blocks = static_cast<double>(StlinkSim_BlockCount() - blocksBefore);
    const double standIn = static_cast<double>(StlinkSim_SendNanoseconds() - standInBefore);
    if (blocks == 0 || standIn == 0)
        return state.SkipWithError("the stand-in saw nothing");
    const double driver = total - standIn;
    state.counters["blocks_per_read"] = blocks / static_cast<double>(state.iterations());
    state.counters["driver_ns_per_block"] = driver / blocks;
    state.counters["standin_ns_per_block"] = standIn / blocks;
    state.counters["driver_to_standin"] = driver / standIn;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBytes);
}

void Read64KThroughTheFacade(benchmark::State& state)
{
    Read64K(state, [](Session&, uint8_t* buffer)
            { return JtagReadMemory(kRam, kZone32, kReadBytes, buffer, nullptr); });
}
BENCHMARK(Read64KThroughTheFacade)->Unit(benchmark::kMicrosecond);

void Read64KThroughTheDriver(benchmark::State& state)
{
    const DkLocation location{kZone32, 0, kRam};
    Read64K(state, [&](Session& session, uint8_t* buffer)
            { return session.driver->ReadMemory(&location, kReadBytes, buffer, nullptr); });
}
BENCHMARK(Read64KThroughTheDriver)->Unit(benchmark::kMicrosecond);
} // namespace

// Cost of memory reads through the ST-LINK device layer and the library stand-in, on a halted
// board: one 32-bit read command block (plus the last-access status it is followed by), and the
// split reads of any length.
#include "firmware/ZelFirmwarePaths.h"
#include "stlink/DbgDev.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
struct DeviceSession
{
    DeviceSession()
    {
        board->Load(SimImage::FromElf(ZEL_FIRMWARE_ELF));
        board->PowerOn();
        StlinkSim_SetProbes({StlinkSimProbe{}});
        StlinkSim_AttachBoard(board.get());
        dev = std::make_unique<DbgDev>();
        ok = dev->OpenProbe(ZEL_STLINK_LIBRARY_DIR, 0, 0) == 0 &&
             dev->InitDebug(true, false, false, 0, true) == 0;
    }
    ~DeviceSession()
    {
        dev.reset();
        StlinkSim_AttachBoard(nullptr);
    }
    std::unique_ptr<SimBoard> board = std::make_unique<SimBoard>();
    std::unique_ptr<DbgDev> dev;
    bool ok = false;
};

void ReadMem32Block(benchmark::State& state)
{
    DeviceSession session;
    if (!session.ok)
        return state.SkipWithError("no session");
    const auto length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> buffer(length);
    uint64_t reads = 0;
    for (auto _ : state)
    {
        // The stand-in's block list would grow without end; emptied now and then, its cost
        // spreads thin over the reads.
        if ((++reads & 0xFFF) == 0)
            StlinkSim_ClearBlocks();
        if (session.dev->ReadMem32(0x20000000, buffer.data(), length, nullptr, 0) != 0)
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(ReadMem32Block)->Arg(4)->Arg(64)->Arg(1024);

void ReadMemAny(benchmark::State& state)
{
    DeviceSession session;
    if (!session.ok)
        return state.SkipWithError("no session");
    const auto length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> buffer(length);
    uint64_t reads = 0;
    for (auto _ : state)
    {
        // The stand-in's block list would grow without end; emptied now and then, its cost
        // spreads thin over the reads.
        if ((++reads & 0xFFF) == 0)
            StlinkSim_ClearBlocks();
        if (session.dev->ReadMemAny(0x20000003, buffer.data(), length, nullptr, 0) != 0)
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(ReadMemAny)->Arg(4096);
} // namespace

// Speed of the simulated board on the test firmware: instructions per second while running
// freely, and the cost of the debug operations a probe makes.
#include "firmware/ZelFirmwarePaths.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimDebugPort.h"
#include "target/SimImage.h"

#include "vendor/STLinkUSBDriver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kKey = 0xA05F0000;

std::unique_ptr<SimBoard> MakeBoard(bool haltAtReset)
{
    auto board = std::make_unique<SimBoard>();
    board->Load(SimImage::FromElf(ZEL_FIRMWARE_ELF));
    board->PowerOn();
    if (haltAtReset)
    {
        board->WriteMemory(kDhcsr, 4, kKey | 1u);
        board->WriteMemory(kDemcr, 4, 1u | (1u << 24));
        board->PulseReset();
    }
    return board;
}

void FirmwareInstructionsPerSecond(benchmark::State& state)
{
    auto board = MakeBoard(false);
    constexpr uint64_t kChunk = 2000000;
    uint64_t start = board->Instructions();
    for (auto _ : state)
        board->WaitForInstructions(kChunk);
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(board->Instructions() - start), benchmark::Counter::kIsRate);
}
BENCHMARK(FirmwareInstructionsPerSecond)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same loop with SysTick stopped: the difference is the cost of interrupt entry and return.
void FirmwareWithoutInterrupts(benchmark::State& state)
{
    auto board = MakeBoard(false);
    board->WaitForInstructions(10000);
    board->WriteMemory(0xE000E010, 4, 0);
    constexpr uint64_t kChunk = 2000000;
    uint64_t start = board->Instructions();
    for (auto _ : state)
        board->WaitForInstructions(kChunk);
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(board->Instructions() - start), benchmark::Counter::kIsRate);
}
BENCHMARK(FirmwareWithoutInterrupts)->UseRealTime()->Unit(benchmark::kMillisecond);

void DebugReadWhileRunning(benchmark::State& state)
{
    auto board = MakeBoard(false);
    SimDebugPort port(*board);
    uint32_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(port.Read32(kDhcsr, value));
}
BENCHMARK(DebugReadWhileRunning)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BlockReadWhileRunning(benchmark::State& state)
{
    auto board = MakeBoard(false);
    SimDebugPort port(*board);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(port.ReadBlock(0x20000000, buffer.data(), buffer.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BlockReadWhileRunning)->Arg(1024)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A 32-bit memory read command block through the probe stand-in while the firmware runs: the
// core waits once per block, not once per word.
void ProbeBlockReadWhileRunning(benchmark::State& state)
{
    auto board = MakeBoard(false);
    StlinkSim_SetProbes({StlinkSimProbe{}});
    StlinkSim_AttachBoard(board.get());
    STLinkHandle handle = nullptr;
    if (STLink_OpenDevice(0, 0, 0, &handle) != STLINK_OK)
        return state.SkipWithError("no probe");
    auto send = [&](std::initializer_list<uint8_t> cdb, void* buffer, uint32_t length)
    {
        STLinkDeviceRequest request{};
        request.CDBLength = STLINK_CDB_LENGTH;
        std::copy(cdb.begin(), cdb.end(), request.CDBByte);
        request.InputRequest = STLINK_DIR_IN;
        request.Buffer = buffer;
        request.BufferLength = length;
        request.SenseLength = STLINK_SENSE_LENGTH;
        return STLink_SendCommand(handle, &request, 5000);
    };
    uint8_t status[2] = {};
    send({0xF2, 0x30, 0xA3}, status, sizeof status); // debug mode over SWD
    const auto length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> buffer(length);
    for (auto _ : state)
    {
        if (send({0xF2, 0x07, 0x00, 0x00, 0x00, 0x20, static_cast<uint8_t>(length),
                  static_cast<uint8_t>(length >> 8)},
                 buffer.data(), length) != STLINK_OK)
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    STLink_CloseDevice(handle);
    StlinkSim_AttachBoard(nullptr);
}
BENCHMARK(ProbeBlockReadWhileRunning)->Arg(4096)->UseRealTime()->Unit(benchmark::kMicrosecond);

void SingleStep(benchmark::State& state)
{
    auto board = MakeBoard(true);
    SimDebugPort port(*board);
    for (auto _ : state)
    {
        port.Write32(kDhcsr, kKey | 1u | 4u);
        board->WaitForHalt(1000);
    }
}
BENCHMARK(SingleStep)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

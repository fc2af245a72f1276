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
#include <chrono>
#include <ctime>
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

// The firmware running freely, with the board's record of executed addresses off (0) or on (1,
// taken at the end, as a trace test takes it, outside the time measured). real_time is the speed against a
// core running at the board's clock (72 MHz): 1 keeps pace with the real part. per_cpu_second counts the
// instructions per second of the process's processor time (the board's thread, and the taking
// of the record), which a busy machine disturbs less than the time on the clock.
void RunFreely(benchmark::State& state, SimBoard& board)
{
    constexpr uint64_t kChunk = 2000000;
    const uint64_t start = board.Instructions();
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
        board.WaitForInstructions(kChunk);
    const auto executed = static_cast<double>(board.Instructions() - start);
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["instructions/s"] = benchmark::Counter(executed, benchmark::Counter::kIsRate);
    state.counters["real_time"] =
        benchmark::Counter(executed / board.Config().coreClockHz, benchmark::Counter::kIsRate);
    state.counters["per_cpu_second"] = cpuSeconds > 0 ? executed / cpuSeconds : 0;
}

void FirmwareInstructionsPerSecond(benchmark::State& state)
{
    auto board = MakeBoard(false);
    const bool record = state.range(0) != 0;
    board->RecordExecutedPcs(record);
    RunFreely(state, *board);
    if (record)
        benchmark::DoNotOptimize(board->TakeExecutedPcs());
}
BENCHMARK(FirmwareInstructionsPerSecond)
    ->ArgName("record")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same loop with SysTick stopped: the difference is the cost of interrupt entry and return,
// and what is left beside EngineCeiling is the board's own cost per instruction.
void FirmwareWithoutInterrupts(benchmark::State& state)
{
    auto board = MakeBoard(false);
    board->WaitForInstructions(10000);
    board->WriteMemory(0xE000E010, 4, 0);
    RunFreely(state, *board);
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

// A 4 KB read through the probe stand-in as the driver makes it (one 32-bit memory read command
// block, the core waiting once), with the core halted (0) or running the firmware (1). A user
// reads now and then, not in a tight loop (a probe polling that fast waits a quantum per access,
// which DebugReadWhileRunning shows): the core runs on between two reads, outside the time taken.
void ProbeRead4KB(benchmark::State& state)
{
    const bool running = state.range(0) != 0;
    auto board = MakeBoard(!running);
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
    constexpr uint32_t kLength = 4096;
    constexpr uint64_t kBetweenReads = 200000;
    std::vector<uint8_t> buffer(kLength);
    uint64_t reads = 0;
    for (auto _ : state)
    {
        board->WaitForInstructions(kBetweenReads);
        const auto start = std::chrono::steady_clock::now();
        if (send({0xF2, 0x07, 0x00, 0x00, 0x00, 0x20, static_cast<uint8_t>(kLength),
                  static_cast<uint8_t>(kLength >> 8)},
                 buffer.data(), kLength) != STLINK_OK)
            return state.SkipWithError("read failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(buffer.data());
        // The stand-in's block log would grow without end; emptied now and then, its cost
        // spreads thin over the reads.
        if ((++reads & 0xFFF) == 0)
            StlinkSim_ClearBlocks();
    }
    if (running != !board->IsHalted())
        state.SkipWithError("the core is not in the state the case names");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLength);
    STLink_CloseDevice(handle);
    StlinkSim_AttachBoard(nullptr);
}
BENCHMARK(ProbeRead4KB)->ArgName("running")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same 4 KB as a probe driver reads it in a session: 1 KB at a time, each block after a look
// at the core's state (DHCSR), eight accesses in a row.
void Read4KBInPieces(benchmark::State& state)
{
    const bool running = state.range(0) != 0;
    auto board = MakeBoard(!running);
    SimDebugPort port(*board);
    constexpr uint32_t kPiece = 1024;
    constexpr uint64_t kBetweenReads = 200000;
    std::vector<uint8_t> buffer(4 * kPiece);
    for (auto _ : state)
    {
        board->WaitForInstructions(kBetweenReads);
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t offset = 0; offset < buffer.size(); offset += kPiece)
        {
            uint32_t dhcsr = 0;
            size_t moved = 0;
            if (port.Read32(kDhcsr, dhcsr) != SimAccessResult::Ok ||
                port.ReadBlock(0x20000000 + offset, buffer.data() + offset, kPiece, 4, moved) !=
                    SimAccessResult::Ok)
                return state.SkipWithError("read failed");
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(buffer.data());
    }
    if (running != !board->IsHalted())
        state.SkipWithError("the core is not in the state the case names");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(Read4KBInPieces)
    ->ArgName("running")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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

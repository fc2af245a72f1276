// MTB decoding of a full trace RAM (128 KiB, 16384 packets) recorded from a real run of the
// Cortex-M0+ test firmware on the simulated board: instructions decoded per second by the walk
// alone, and by the engine's decode with its code reads through a counting target (memory reads
// per decoded instruction).
#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/mtb/TdAnonymousTraceMTBBuffer.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/mtb/TdMtbPacketWalk.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{

// The trace RAM's size, 0x20000 (131,072 bytes), is a power of two, so masking with kTraceRamSize
// - 1 folds any position into it; 16,384 packets in it make 8 bytes a packet.
constexpr uint32_t kMtb = 0xF0000000;
constexpr uint32_t kTraceRam = 0x20020000;
constexpr uint32_t kTraceRamSize = 0x20000;

struct Recording
{
    std::vector<uint8_t> trace; // oldest packet first
    // The address where the run was stopped, with bit 0 cleared; the walk and the engine decode
    // back from it.
    uint32_t stopPc = 0;
    // One entry per byte address of the image, so reads of any width are made byte by byte and
    // fail at the first byte outside a segment.
    std::map<uint32_t, uint8_t> code;
};

// Runs the firmware until the MTB has wrapped, and keeps the trace RAM and the code.
const Recording& Recorded()
{
    // A function-local static is built once, on first use, so the firmware runs a single time and
    // both benchmarks decode the same recording.
    static const Recording recording = []
    {
        SimBoardConfig config;
        config.core = SimCoreType::CortexM0Plus;
        config.ramSize = 0x40000;
        config.mtbRamBase = kTraceRam;
        config.mtbRamSize = kTraceRamSize;
        const SimImage image = SimImage::FromElf(ZEL_FIRMWARE_M0PLUS_ELF);
        SimBoard board(config);
        board.Load(image);
        board.PowerOn();
        board.WriteMemory(0xE000EDF0, 4, 0xA05F0003);
        // The position is reset before tracing starts, so the value read back later counts only
        // this run's packets.
        board.WriteMemory(kMtb, 4, 0);
        board.WriteMemory(kMtb + 4, 4, 0x80000000u | 13);
        board.WriteMemory(0xE000EDF0, 4, 0xA05F0001);
        board.WaitForInstructions(400000);
        // The trace is stopped before the position and the RAM are read, so neither moves while
        // they are copied.
        board.WriteMemory(0xE000EDF0, 4, 0xA05F0003);
        board.WriteMemory(kMtb + 4, 4, 0);
        uint32_t position = 0;
        board.ReadMemory(kMtb, 4, position);
        // Clearing the low three bits puts the position on a packet's start, and the mask wraps it
        // into the RAM; the packet at the position is the oldest.
        const uint32_t pointer = position & ~7u & (kTraceRamSize - 1);
        std::vector<uint8_t> ram(kTraceRamSize);
        board.ReadBlock(kTraceRam, ram.data(), ram.size());
        Recording made;
        made.trace.assign(ram.begin() + pointer, ram.end());
        // The RAM is rotated so the oldest packet comes first: with a pointer of 0x100 the copy is
        // bytes 0x100 to the end, then bytes 0 to 0xFF.
        made.trace.insert(made.trace.end(), ram.begin(), ram.begin() + pointer);
        // The value read at the next address becomes stopPc, so this write must come before that
        // read.
        board.WriteMemory(0xE000EDF4, 4, 15);
        board.ReadMemory(0xE000EDF8, 4, made.stopPc);
        made.stopPc &= ~1u;
        for (const auto& segment : image.Segments())
            for (size_t offset = 0; offset < segment.bytes.size(); ++offset)
                made.code[segment.address + static_cast<uint32_t>(offset)] = segment.bytes[offset];
        return made;
    }();
    return recording;
}

class ImageCode final : public TdMtbCodeView
{
public:
    bool ReadHalfword(uint32_t address, uint16_t& value) override
    {
        const auto& code = Recorded().code;
        // Both bytes must be in the image; a halfword that straddles a segment's end fails the
        // read.
        const auto low = code.find(address);
        const auto high = code.find(address + 1);
        if (low == code.end() || high == code.end())
            return false;
        // Little-endian: the byte at the lower address is the low half, so 0x34 then 0x12 gives
        // 0x1234.
        value = static_cast<uint16_t>(low->second | high->second << 8);
        return true;
    }
    // Every address gives vector 0.
    uint32_t VectorNumberOf(uint32_t) override { return 0; }
};

struct CountingSink final : TdMtbWalkSink
{
    // Only the number of decoded instruction addresses is kept; the other callbacks are ignored,
    // so the walk's own cost dominates.
    void Instructions(std::span<const uint32_t> addresses) override { items += addresses.size(); }
    void BadRange(uint32_t, uint32_t) override {}
    void ExceptionEntry(uint32_t, uint32_t) override {}
    void ExceptionReturn(uint32_t) override {}
    uint64_t items = 0;
};

void BM_MtbWalkFullTraceRam(benchmark::State& state)
{
    const Recording& recording = Recorded();
    ImageCode code;
    uint64_t items = 0;
    for (auto _ : state)
    {
        CountingSink sink;
        // A fresh sink each iteration, so items counts one walk's instructions before being added
        // to the total.
        TdMtbWalk(recording.trace, recording.stopPc, code, sink);
        items += sink.items;
        benchmark::DoNotOptimize(sink.items);
    }
    // kIsRate divides the summed count by the run's elapsed time, giving instructions a second.
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MtbWalkFullTraceRam)->Unit(benchmark::kMillisecond);

// The target as the engine reads it after a stop: the firmware's code, every read counted.
class CountingTarget final : public TdMtbTarget
{
public:
    // Word reads give 0 and writes do nothing, so ReadMemory is the only way the firmware's code
    // reaches the engine.
    uint32_t ReadWord(uint32_t) override { return 0; }
    void WriteWord(uint32_t, uint32_t) override {}
    bool ReadMemory(uint32_t address, uint32_t count, uint8_t* buffer) override
    {
        // One count per call, whatever its byte count, so the counter measures how often the
        // engine reads, not how much.
        ++reads;
        const auto& code = Recorded().code;
        for (uint32_t offset = 0; offset < count; ++offset)
        {
            const auto found = code.find(address + offset);
            if (found == code.end())
                return false;
            buffer[offset] = found->second;
        }
        return true;
    }
    uint32_t ReadPc() override { return 0; }
    void InvalidateCache() override {}
    uint64_t reads = 0;
};

// A provider whose collecting is off: the decoded fragments are made and dropped.
class DroppingProvider final : public DbuTraceDataProvider2
{
public:
    DroppingProvider() : DbuTraceDataProvider2(0, 0) {}
    // Shutdown is called in the destructor before the base is torn down.
    ~DroppingProvider() override { Shutdown(); }
    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    // Buffers handed here are dropped unread.
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer>) override {}
};

void BM_MtbEngineDecodeFullTraceRam(benchmark::State& state)
{
    KernelSim kernel;
    // The simulated kernel's table is bound before the engine and provider are made and stays
    // bound while they run.
    BindKernel(kernel.Table());
    const Recording& recording = Recorded();
    auto owned = std::make_unique<CountingTarget>();
    // A raw pointer is kept because the engine takes ownership; it stays valid while the engine
    // lives, to the end of this function.
    CountingTarget* target = owned.get();
    TdJTagTraceMTB engine(std::move(owned));
    engine.SetEngineChosen(true);
    DroppingProvider provider;
    uint64_t items = 0;
    for (auto _ : state)
    {
        // The engine's item count runs across decodes, so each iteration adds only its own
        // difference.
        const uint64_t before = engine.RunningItemCount();
        engine.Decode(std::make_unique<TdAnonymousTraceMTBBuffer>(true, recording.stopPc, 0, recording.trace),
                      provider);
        items += engine.RunningItemCount() - before;
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
    // reads covers every iteration, as items does, so the ratio is an average; with no
    // instructions decoded it is reported as 0 instead of dividing by zero.
    state.counters["reads/instruction"] =
        items == 0 ? 0.0 : static_cast<double>(target->reads) / static_cast<double>(items);
}
BENCHMARK(BM_MtbEngineDecodeFullTraceRam)->Unit(benchmark::kMillisecond);

} // namespace

// Provides main, which runs every benchmark registered above.
BENCHMARK_MAIN();

// The SWO stream decoder on the probe's largest chunk (16384 bytes) of a busy stream: ITM text,
// PC samples, exception and data trace with local timestamps. Throughput with every route on
// and with every route off, and the heap allocations one chunk costs once the decoder's
// buffers have grown (the counter "allocs_per_buffer").
#include "trace/swo/TdSwoDecoder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
std::atomic<uint64_t> allocations{0};
} // namespace

// Kept out of line: the compiler would otherwise pair the inlined malloc and free of one
// allocation and take them for a mismatch.
__attribute__((noinline)) void* operator new(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* memory) noexcept
{
    std::free(memory);
}

__attribute__((noinline)) void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}

namespace
{

std::vector<uint8_t> BusyStream(size_t size)
{
    static const std::vector<uint8_t> kPattern = {
        0x03, 'H',  'e',  'l',  'l',  // ITM port 0, 4 bytes
        0x01, '\n',                   // ITM port 0, 1 byte
        0x17, 0x01, 0x10, 0x00, 0x08, // PC sample
        0xC0, 0x81, 0x02,             // local timestamp
        0x0E, 0x0F, 0x10,             // exception entry 15
        0x0E, 0x0F, 0x20,             // exception exit 15
        0x47, 0xAB, 0xB8, 0x00, 0x08, // data PC, comparator 0
        0x8F, 0xC2, 0x00, 0x00, 0x00, // data value, comparator 0
        0x09, 0x41,                   // ITM port 1 (event log)
        0x20,                         // short timestamp
        0x05, 0x21,                   // event counters
    };
    std::vector<uint8_t> stream;
    stream.reserve(size);
    while (stream.size() < size)
        stream.push_back(kPattern[stream.size() % kPattern.size()]);
    return stream;
}

void BM_SwoDecodeChunk(benchmark::State& state)
{
    const bool routes = state.range(0) != 0;
    const std::vector<uint8_t> chunk = BusyStream(TdSwoDecoder::kMaxBufferBytes);
    SwoDecodeSettings settings;
    if (routes)
    {
        settings = {true,       true, true, true, true, true, 0xFFFFFFFF,
                    0xFFFFFFFF, true, 0,    1,    15,   0,    {1, 2, 3, 4}};
    }
    TdSwoDecoder decoder;
    SwoDecodeOutput out;
    decoder.Decode(chunk, false, false, settings, out); // grows the output buffers once
    const uint64_t before = allocations.load();
    uint64_t buffers = 0;
    for (auto _ : state)
    {
        decoder.Decode(chunk, true, false, settings, out);
        benchmark::DoNotOptimize(out.records.data());
        ++buffers;
    }
    state.SetBytesProcessed(static_cast<int64_t>(buffers * chunk.size()));
    state.counters["allocs_per_buffer"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(buffers);
    state.counters["records_per_buffer"] = static_cast<double>(out.records.size());
}
BENCHMARK(BM_SwoDecodeChunk)->ArgName("routes")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();

// Deformatting and decoding the largest capture the ETMv3 engine takes (4 MiB of trace-port
// bytes: the public STM32F105 capture repeated), and beside it the reference packet lister on
// the same bytes, run as a process whose listing goes to /dev/null.
#include "trace/etm3/TdEtm3Decoder.h"
#include "trace/etm3/TdEtm3Deformat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// 0x400000 bytes is 4 MiB. The repeat loop adds only whole copies that keep the stream at or under
// this size.
constexpr size_t kLargestCapture = 0x400000;
// The trace source ID the deformatter uses to pick the ETM's bytes out of the frames. It matches
// `-id 2` and ETMTRACEIDR in the snapshot the reference lister reads.
constexpr uint8_t kCaptureEtmSource = 2;

// The recorded stream (whole frames) repeated to the largest capture, in stream order.
const std::vector<uint8_t>& LargestStream()
{
    // Built once, on the first call, as a function-local static. LargestCapture and WriteSnapshot
    // read the same vector.
    static const std::vector<uint8_t> stream = []
    {
        std::ifstream file(std::string(ZEL_PUBLIC_TESTDATA) + "/stm32f105-trace/tpiu_stream.bin",
                           std::ios::binary);
        const std::vector<uint8_t> recorded{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
        // The stream starts with these four bytes ahead of the recording. WriteSnapshot leaves out
        // exactly these four.
        std::vector<uint8_t> repeated = {0xFF, 0xFF, 0xFF, 0x7F};
        // The empty check stops an unreadable file from looping forever. For example, with a
        // 100,000-byte recording, 41 copies fit (4 + 4,100,000 ≤ 4,194,304), and a 42nd would go
        // past the limit.
        while (!recorded.empty() && repeated.size() + recorded.size() <= kLargestCapture)
            repeated.insert(repeated.end(), recorded.begin(), recorded.end());
        return repeated;
    }();
    return stream;
}

// The capture as the probe delivers it: last byte first.
const std::vector<uint8_t>& LargestCapture()
{
    // The reversed copy is also built once, from the shared stream.
    static const std::vector<uint8_t> capture(LargestStream().rbegin(), LargestStream().rend());
    return capture;
}

// A sink that counts the items of every fragment the decoder hands it. Every other callback does
// nothing, and the code-read callback returns false for every address.
class CountingSink final : public TdEtm3DecoderSink
{
public:
    bool ReadCodeHalfword(uint32_t, uint16_t&) override { return false; }
    void ExceptionEntrySeen(uint32_t, uint32_t) override {}
    void ExceptionReturnSeen(uint32_t, uint32_t) override {}
    bool IsInterruptLogEnabled() override { return false; }
    void RecordInterrupts(std::vector<TdEtm3InterruptRecord>) override {}
    void AddFragment(std::span<const TdEtm3TraceItem> fragment, bool, uint64_t) override
    {
        items += fragment.size();
    }

    size_t items = 0;
};

void DeformatAndDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& capture = LargestCapture();
    // A missing file leaves only the four leading bytes, so anything under 1024 bytes means the
    // recording was not read.
    if (capture.size() < 1024)
    {
        state.SkipWithError("the public capture is not there");
        return;
    }
    size_t items = 0;
    for (auto _ : state)
    {
        // Both deformatting and decoding run inside the timed loop, so each iteration pays for
        // both.
        const TdEtm3Streams streams = TdEtm3Deformat(capture, kCaptureEtmSource);
        // One zero mark for each ETM byte, so the marks are as long as the bytes given to Decode.
        const std::vector<uint64_t> marks(streams.etmBytes.size(), 0);
        CountingSink sink;
        TdEtm3Decoder decoder(sink);
        decoder.Decode(streams.etmBytes, marks, false, false);
        // This is overwritten on each iteration, so the counter reports the items of one capture,
        // not a total.
        items = sink.items;
        benchmark::DoNotOptimize(items);
    }
    // Throughput counts the whole formatted capture, not only the ETM bytes left after
    // deformatting.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size()));
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(DeformatAndDecode)->Unit(benchmark::kMillisecond);

// The reference lister reads a snapshot: a Cortex-M3 with an ETMv3.5 on trace ID 2 and the
// stream as a formatted buffer (frame-aligned, so without the leading synchronisation).
std::filesystem::path WriteSnapshot()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench-etm3-snapshot";
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t>& stream = LargestStream();
    // Writes the stream without its first four bytes, so the file starts on a frame boundary.
    std::ofstream(dir / "capture.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data() + 4),
               static_cast<std::streamsize>(stream.size() - 4));
    std::ofstream(dir / "snapshot.ini") << "[snapshot]\nversion=1.0\n\n[device_list]\ndevice0=cpu_0.ini\n"
                                           "device1=etm_0.ini\n\n[trace]\nmetadata=trace.ini\n";
    std::ofstream(dir / "cpu_0.ini")
        << "[device]\nname=cpu_0\nclass=core\ntype=Cortex-M3\n\n[regs]\nPC=0x0\n";
    std::ofstream(dir / "etm_0.ini") << "[device]\nname=ETM_0\nclass=trace_source\ntype=ETM3.5\n\n[regs]\n"
                                        "ETMCR=0x00000000\nETMCCER=0x00000000\nETMIDR=0x4114F250\n"
                                        "ETMTRACEIDR=0x00000002\n";
    std::ofstream(dir / "trace.ini")
        << "[trace_buffers]\nbuffers=buffer0\n\n[buffer0]\nname=ETB_0\n"
           "file=capture.bin\nformat=coresight\n\n[source_buffers]\nETM_0=ETB_0\n\n"
           "[core_trace_sources]\ncpu_0=ETM_0\n";
    return dir;
}

void ReferenceLister(benchmark::State& state)
{
    // The shell returns a nonzero status when the tool is not on PATH.
    if (std::system("command -v trc_pkt_lister >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("trc_pkt_lister (Debian libopencsd-bin) is not installed");
        return;
    }
    const std::filesystem::path dir = WriteSnapshot();
    const std::string command =
        "cd '" + dir.string() + "' && trc_pkt_lister -ss_dir . -id 2 -logfilename /dev/null >/dev/null 2>&1";
    for (auto _ : state)
    {
        // Each iteration starts a new process. The benchmark therefore measures real time, since
        // this process's CPU time would leave out the child's work.
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("trc_pkt_lister failed");
            break;
        }
    }
    // The bytes counted match the file written, four fewer than the stream.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (LargestStream().size() - 4)));
    // The snapshot folder is removed only after timing, and also after a failed run.
    std::filesystem::remove_all(dir);
}
BENCHMARK(ReferenceLister)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

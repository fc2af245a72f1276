// ETM trace-port decoding and the trace save: samples decoded per second (a generated capture of
// ARM code with a branch packet every eight instructions, resolved through the code), and lines
// saved per second by the provider's save of a decoded capture, in both forms.
#include "EtmSampleGenerator.h"
#include "EtmTestSupport.h"
#include "trace/DbuAnonymousBufferHandler.h"
#include "trace/etm/TdEtmDecoder.h"
#include "trace/etm/TdJTagTraceDataProvider.h"
#include "trace/etm/TdJTagTraceETM.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace etmtest;

namespace
{

constexpr uint32_t kSamples = 0x10000;
constexpr uint32_t kCodeBase = 0x8000;

// A loop of eight instructions entered by a branch packet, repeated until the capture is full.
std::vector<TdEtmSample> Capture(CodeImage& code)
{
    code.Arm(kCodeBase, std::vector<uint32_t>(8, kArmNop));
    EtmSampleGenerator generator(4);
    while (generator.SampleCount() < kSamples - 16)
        generator.Branch(kCodeBase, false).Executed(8).Wait(1);
    std::vector<TdEtmSample> samples = generator.Samples();
    samples.resize(kSamples, TdEtmSample{3, 0, 0});
    return samples;
}

void BM_DecodeSamples(benchmark::State& state)
{
    CodeImage code;
    const std::vector<TdEtmSample> samples = Capture(code);
    TdEtmDecoder decoder;
    size_t entries = 0;
    for (auto _ : state)
    {
        const auto fragments =
            decoder.Decode(samples, false, true, true, {0, kSamples}, TdEtmProcessCodeView());
        for (const auto& fragment : fragments)
            entries += fragment.entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
    state.counters["entries_per_capture"] =
        static_cast<double>(entries) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeSamples)->Unit(benchmark::kMillisecond);

void BM_SaveLines(benchmark::State& state)
{
    const bool tab = state.range(0) != 0;
    CodeImage code;
    RecordingPort port;
    TdJTagTraceETM engine(port, TdEtmProcessCodeView());
    engine.SetDisassembler([](uint32_t) { return std::string("E1A00000   MOV      R0, R0   ; nop"); });
    TdJTagTraceDataProvider provider(engine);
    provider.SetEnabled(true);
    provider.PushBuffer(std::make_unique<TdAnonymousTraceBuffer>(false, true, true, true, Capture(code)));
    while (provider.Handler().BuffersDecoded() < 1 || provider.Handler().IsBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string path = "/tmp/bench-etm-Tracelog-" + std::to_string(getpid()) + ".txt";
    const auto lines = static_cast<uint32_t>(provider.GetItemCount());
    SetTraceSaveDialog(
        [&](DlgDataTraceSave& record, const std::string&)
        {
            record.fileName = path;
            record.tabSeparated = tab;
            record.rangeFrom = 0;
            record.rangeTo = lines - 1;
            return true;
        });
    for (auto _ : state)
        benchmark::DoNotOptimize(provider.SaveTrace());
    SetTraceSaveDialog(nullptr);
    std::remove(path.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
}
BENCHMARK(BM_SaveLines)->Arg(0)->Arg(1)->ArgNames({"tab"})->Unit(benchmark::kMillisecond);

} // namespace

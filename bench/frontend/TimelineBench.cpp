// The timeline service's costs: a range's record text built from decoded entries (10^4 and 10^6
// of them; goal at least 2 M records a second), the reply that carries it serialised and parsed,
// and new-data notifications sent by a keeper's updater while the front end reads them over the
// loopback connection: notifications a second, and how long the updater stalls in a send (p99;
// goal under 1 ms: the send only queues).
#include "frontend/DbuTimelineService.h"
#include "frontend/ZulRpcConventions.h"
#include "logs/DbuTimelineLogChannels.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksLoopbackListener.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

class TimelineBenchClock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "bench clock"; }
};

std::vector<DataLogEntry> TimelineBenchEntries(size_t count)
{
    static TimelineBenchClock clock;
    static const bool registered = Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e9) || true;
    (void)registered;
    std::vector<DataLogEntry> entries(count);
    for (size_t i = 0; i < count; ++i)
    {
        DataLogEntry& entry = entries[i];
        entry.pc = 0x08000100u + static_cast<uint32_t>(i % 4096) * 2;
        entry.value = static_cast<uint32_t>(i * 2654435761u);
        entry.addrOffset = static_cast<uint32_t>(i % 64);
        entry.id = static_cast<uint32_t>(i % 4);
        entry.pcPresent = entry.valuePresent = entry.addrPresent = true;
        entry.sizeCode = 3;
        entry.time = Dbu::Trace::Timestamp::OfCount(0, 1000000 + i * 137);
    }
    return entries;
}

// The text as a channel builds it; the entries' times are those of a clock of 1 GHz.
std::string TimelineBenchText(const std::vector<DataLogEntry>& entries)
{
    std::string text;
    DbuTimelineAppendRecords(text, entries, DbuTimelineAppendDataRecord);
    return text;
}

void RecordText(benchmark::State& state)
{
    const std::vector<DataLogEntry> entries = TimelineBenchEntries(static_cast<size_t>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
    {
        std::string text = TimelineBenchText(entries);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations() * entries.size()),
                                                     benchmark::Counter::kIsRate);
    state.counters["bytes/record"] = static_cast<double>(bytes) / static_cast<double>(entries.size());
}
BENCHMARK(RecordText)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The method-3 reply of a range: serialised by the driver, parsed by the front end.
void RecordReplySerialiseAndParse(benchmark::State& state)
{
    zul::DebugCommand reply;
    reply.set_message_type(zul::DebugCommand::REPLY);
    veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(reply);
    body.mutable_method_id()->set_int_value(3);
    RpcWriteHandle(*body.add_args(), 1);
    body.add_args()->set_string_value(
        TimelineBenchText(TimelineBenchEntries(static_cast<size_t>(state.range(0)))));
    body.add_args()->set_int64_value(0);
    body.add_args()->set_int64_value(INT64_MAX);
    std::string bytes;
    for (auto _ : state)
    {
        bytes.clear();
        reply.SerializeToString(&bytes);
        zul::DebugCommand parsed;
        parsed.ParseFromString(bytes);
        benchmark::DoNotOptimize(parsed.ByteSizeLong());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(RecordReplySerialiseAndParse)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The front end's side: counts what arrives.
class TimelineBenchSink : public VksFrontendServiceListener
{
public:
    TimelineBenchSink() : VksFrontendServiceListener(DbuTimelineService::kServiceId) {}
    void OnCommand(VksFrontendService&, const zul::DebugCommand&) override { ++received; }
    std::atomic<uint64_t> received{0};
};

// An updater's sends, two logs in turn, as fast as it can: each send only queues (a range still
// queued for its log is widened), so the updater never waits for the socket.
void DataAvailableNotifications(benchmark::State& state)
{
    std::string error;
    const auto listening = VksLoopbackListener::Open(0, error);
    auto host = VksFrontendService::Connect(listening->Port(), std::chrono::seconds(5), error);
    auto frontEnd = listening->Accept(std::chrono::seconds(5));
    if (!host || !frontEnd)
    {
        state.SkipWithError("no loopback connection");
        return;
    }
    TimelineBenchSink sink;
    frontEnd->AddServiceCommandListener(&sink);
    std::vector<double> stalls;
    stalls.reserve(1 << 22);
    uint64_t sent = 0;
    {
        DbuTimelineService service(host.get());
        DbuLogTimelineService& logs = service;
        const std::string patterns[] = {DbuTimelineEventLogWildcard(), DbuTimelineInterruptLogWildcard()};
        uint64_t ns = 0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            logs.SendDataAvailableNotification(patterns[sent & 1], ns, ns + 1000);
            stalls.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            ns += 1000;
            ++sent;
        }
        service.Drain();
    }
    frontEnd->RemoveServiceCommandListener(&sink);
    std::sort(stalls.begin(), stalls.end());
    const auto at = [&](double share) { return stalls[static_cast<size_t>(share * (stalls.size() - 1))]; };
    state.counters["p50 stall us"] = at(0.50);
    state.counters["p99 stall us"] = at(0.99);
    state.counters["sends/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.counters["on the wire/s"] =
        benchmark::Counter(static_cast<double>(sink.received.load()), benchmark::Counter::kIsRate);
}
BENCHMARK(DataAvailableNotifications)->UseRealTime()->MinTime(2.0);

} // namespace

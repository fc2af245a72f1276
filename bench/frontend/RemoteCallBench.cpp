// A remote call of the driver's service over the loopback connection, front end to driver and
// back: calls per second one front end makes one after the other, and how long the slowest of
// them take (the 50th and 99th percentiles in microseconds). Goal: p99 under 1 ms and at least
// 20,000 calls a second.
#include "frontend/ArmDriverService.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksLoopbackListener.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The host's end registered as the host's front-end service with the driver's service on it, and
// the front end's end.
struct RemoteCallBenchSession
{
    RemoteCallBenchSession()
    {
        std::string error;
        listening = VksLoopbackListener::Open(0, error);
        host = VksFrontendService::Connect(listening->Port(), std::chrono::seconds(5), error);
        frontEnd = listening->Accept(std::chrono::seconds(5));
        VksRegisterService(host.get());
        service = std::make_unique<ArmDriverService>();
    }
    ~RemoteCallBenchSession()
    {
        service.reset();
        VksUnregisterService(host.get());
    }

    zul::DebugCommand Request(int32_t method, int64_t handle) const
    {
        zul::DebugCommand request;
        veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
        body.mutable_method_id()->set_int_value(method);
        if (handle)
            RpcWriteHandle(*body.add_args(), handle);
        return request;
    }

    int64_t Call(const zul::DebugCommand& request, zul::DebugCommand& reply) const
    {
        if (!frontEnd->SendCommandAndWait(ArmDriverService::kServiceId, "bench", request, reply))
            return -1;
        return RpcCallBody(reply).return_value().int64_value();
    }

    std::unique_ptr<VksLoopbackListener> listening;
    std::unique_ptr<VksFrontendService> host;
    std::unique_ptr<VksFrontendService> frontEnd;
    std::unique_ptr<ArmDriverService> service;
};

// Method 19 (the tool bar's button count) on a tool bar the front end made: a handle looked up
// in the service's table, one reply.
void MethodRoundTrip(benchmark::State& state)
{
    RemoteCallBenchSession session;
    zul::DebugCommand reply;
    const int64_t toolBar = session.Call(session.Request(21, 0), reply);
    if (toolBar <= 0)
    {
        state.SkipWithError("the tool bar could not be made");
        return;
    }
    const zul::DebugCommand request = session.Request(19, toolBar);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        session.frontEnd->SendCommandAndWait(ArmDriverService::kServiceId, "bench", request, reply);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (RpcCallBody(reply).return_value().int_value() != 1)
        {
            state.SkipWithError("the call was not answered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) { return micros[static_cast<size_t>(share * (micros.size() - 1))]; };
    state.counters["p50 us"] = at(0.50);
    state.counters["p99 us"] = at(0.99);
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MethodRoundTrip)->UseRealTime()->MinTime(2.0);

} // namespace

// A remote call of the driver's service over the loopback connection, front end to driver and
// back: calls per second a front end makes one after the other, from one thread and from four,
// and how long the slowest of them take (the 50th and 99th percentiles in microseconds). Goal:
// p99 under 1 ms and at least 20,000 calls a second from four threads, every reply its call's.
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

// The session of a run, made by its first thread before every thread starts calling.
RemoteCallBenchSession* sharedSession = nullptr;
int64_t sharedToolBar = 0;

// Method 19 (the tool bar's button count) on a tool bar the front end made: a handle looked up
// in the service's table, one reply. From one thread and from four at once; each call carries a
// tag of its own among its arguments, which the reply repeats: a reply that is not its call's
// ends the run with an error.
void MethodRoundTrip(benchmark::State& state)
{
    std::unique_ptr<RemoteCallBenchSession> owned;
    if (state.thread_index() == 0)
    {
        owned = std::make_unique<RemoteCallBenchSession>();
        zul::DebugCommand made;
        sharedToolBar = owned->Call(owned->Request(21, 0), made);
        sharedSession = owned.get();
    }
    std::vector<double> micros;
    micros.reserve(1 << 20);
    zul::DebugCommand request;
    zul::DebugCommand reply;
    int64_t tag = int64_t{state.thread_index()} << 40;
    for (auto _ : state)
    {
        if (sharedToolBar <= 0)
        {
            state.SkipWithError("the tool bar could not be made");
            break;
        }
        if (RpcCallBody(request).args_size() == 0)
        {
            request = sharedSession->Request(19, sharedToolBar);
            RpcMutableCallBody(request).add_args();
        }
        RpcMutableCallBody(request).mutable_args(1)->set_int64_value(++tag);
        const auto start = std::chrono::steady_clock::now();
        sharedSession->frontEnd->SendCommandAndWait(ArmDriverService::kServiceId, "bench", request, reply);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        const veskRPC::RPCInvokeMethod& answered = RpcCallBody(reply);
        if (answered.return_value().int_value() != 1 || answered.args_size() != 2 ||
            answered.args(1).int64_value() != tag)
        {
            state.SkipWithError("a call was not answered, or answered with another call's reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) { return micros[static_cast<size_t>(share * (micros.size() - 1))]; };
    // Each thread's percentiles, averaged over the threads; the calls of all threads together.
    state.counters["p50 us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99 us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MethodRoundTrip)->UseRealTime()->MinTime(2.0)->Threads(1)->Threads(4);

} // namespace

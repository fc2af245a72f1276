#pragma once
// How a deliverable puts the trace capture into its sessions: every engine this system has,
// behind the driver core's trace hooks, and the session services that make the feature clients
// and trace providers at session start. The connect picks among the engines by what the probe
// and the core report, so a deliverable offers them all and its probe decides.
#include "trace/swo/TdSwoTraceServices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// One line per engine.
class TdSessionTraceEngines : public TdTraceEngineProvider
{
public:
    TdTraceEtmEngine* EtmEngine() override;
    TdTraceEngine* MtbEngine() override;
    TdTraceEngine* Etm3Engine() override;
    TdSwoEngine* SwoEngine() override;
    std::unique_ptr<TdPowerSampling> CreatePowerSampling() override;
};

// The SWO services and the instruction-trace providers.
class TdTraceSessionServices : public TdSwoSessionServices
{
public:
    void CreateMtbTraceProvider() override;
    void CreateEtm3TraceProvider() override;
    void CreateEtmTraceProvider() override;
    void AwaitTraceDecoded() override;
};

// Whether a provider of the session is still decoding what its engine handed over.
bool AnyTraceProviderDecoding();

// A provider of the session with its buffers handed over and settled so far
// (DbuTraceDataProvider2::BuffersHanded), for a wait on what was handed over before a moment.
struct TdTraceProviderQueue
{
    const void* provider = nullptr;
    uint64_t handed = 0;
    uint64_t settled = 0;
};
std::vector<TdTraceProviderQueue> TraceProviderQueues();

// Waits until every provider of the session has decoded the buffers it had been handed when the
// wait began (their rows stored, their text on the terminal), not for the providers to fall
// quiet: what arrives meanwhile is left to come after, so a target that sends without pause holds
// no one up. A provider that went meanwhile has nothing left to decode. Runs `between` each time
// the work is not yet done; false when it was not done by `deadline`.
bool AwaitTraceProvidersCaughtUp(std::chrono::steady_clock::time_point deadline,
                                 const std::function<void()>& between);

// Installs both, lets the host wait for the providers' decoding before it shows a trace window,
// and has what the engines take from the program (the MTB engine's vector table, whether port 0
// carries standard output) follow each program an application download brings; the deliverable
// calls it once when it is loaded.
void InstallTrace();

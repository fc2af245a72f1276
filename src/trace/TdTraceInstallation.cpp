#include "trace/TdTraceInstallation.h"

#include "driver/TdApplicationDownload.h"
#include "driver/TdJtagFacade.h"
#include "norfra/UxBackgroundWork.h"
#include "runtime/GeThread.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"

#include "trace/etm/TdJTagTraceDataProvider.h"
#include "trace/etm/TdJTagTraceETM.h"
#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/etm3/TdJTagTraceETM3DataProvider.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/mtb/TdJTagTraceMTBDataProvider.h"
#include "trace/power/TdJTagPowerSampling.h"
#include "trace/swo/TdJTagTraceSWO.h"

#include <chrono>
#include <map>
#include <mutex>

TdTraceEtmEngine* TdSessionTraceEngines::EtmEngine()
{
    return &TheEtmEngine();
}

TdTraceEngine* TdSessionTraceEngines::MtbEngine()
{
    return &TheMtbEngine();
}

TdTraceEngine* TdSessionTraceEngines::Etm3Engine()
{
    return &TheEtm3Engine();
}

TdSwoEngine* TdSessionTraceEngines::SwoEngine()
{
    return &TheSwoEngine();
}

std::unique_ptr<TdPowerSampling> TdSessionTraceEngines::CreatePowerSampling()
{
    return std::make_unique<TdJTagPowerSampling>();
}

void TdTraceSessionServices::CreateMtbTraceProvider()
{
    ::CreateMtbTraceProvider(TheMtbEngine());
}

void TdTraceSessionServices::CreateEtm3TraceProvider()
{
    ::CreateEtm3TraceProvider(TheEtm3Engine());
}

void TdTraceSessionServices::CreateEtmTraceProvider()
{
    ::CreateEtmTraceProvider(TheEtmEngine());
}

namespace
{

// A decoder that does not finish within the limit does not hold its caller longer.
void AwaitTraceDecodedSoFar()
{
    constexpr auto kLimit = std::chrono::seconds(30);
    AwaitTraceProvidersCaughtUp(std::chrono::steady_clock::now() + kLimit, [] { GeThread::Sleep(1); });
}

} // namespace

void TdTraceSessionServices::AwaitTraceDecoded()
{
    AwaitTraceDecodedSoFar();
}

bool AnyTraceProviderDecoding()
{
    for (int32_t core = 0; core < kTraceCores; ++core)
        for (const bool extra : {false, true})
            if (const DbuTraceDataProvider2* provider = GetTraceProvider(extra, core))
                if (!provider->IsIdle())
                    return true;
    return false;
}

std::vector<TdTraceProviderQueue> TraceProviderQueues()
{
    std::vector<TdTraceProviderQueue> queues;
    for (int32_t core = 0; core < kTraceCores; ++core)
        for (const bool extra : {false, true})
            if (const DbuTraceDataProvider2* provider = GetTraceProvider(extra, core))
                queues.push_back({provider, provider->BuffersHanded(), provider->BuffersSettled()});
    return queues;
}

bool AwaitTraceProvidersCaughtUp(std::chrono::steady_clock::time_point deadline,
                                 const std::function<void()>& between)
{
    std::map<const void*, uint64_t> marks;
    for (const TdTraceProviderQueue& queue : TraceProviderQueues())
        marks[queue.provider] = queue.handed;
    for (;;)
    {
        bool caughtUp = true;
        for (const TdTraceProviderQueue& queue : TraceProviderQueues())
            if (const auto mark = marks.find(queue.provider);
                mark != marks.end() && queue.settled < mark->second)
                caughtUp = false;
        if (caughtUp)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        between();
    }
}

namespace
{

// Whether port 0 carries the program's standard output is the program's to say, and is said
// at its download, before it runs: the go that follows programs the stimulus ports and starts
// the capture from the answer. Asked any later, the program could run with the choice of the
// program before it.
void CheckStdoutOfTheNewProgram()
{
    if (!JtagSwoEngineChosen())
        return;
    // The text the last program sent reaches the terminal by that program's routing: its
    // decode ends before the new program's routing is set.
    AwaitTraceDecodedSoFar();
    TheSwoEngine().CheckStdoutViaSwo();
}

} // namespace

void InstallTrace()
{
    static TdSessionTraceEngines engines;
    static TdTraceSessionServices services;
    SetTraceEngineProvider(&engines);
    SetSessionServices(&services);
    UxSetBackgroundWorkProbe(&AnyTraceProviderDecoding);
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       AddApplicationDownloadHook([] { TheMtbEngine().ForgetVectorTable(); });
                       AddApplicationDownloadHook(&CheckStdoutOfTheNewProgram);
                   });
}

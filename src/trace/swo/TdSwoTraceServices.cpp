#include "trace/swo/TdSwoTraceServices.h"

#include "runtime/DbuFeatureManager.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/swo/SwoFeatures.h"
#include "trace/swo/TdJTagTraceSWO.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

TdSwoEngine* TdSwoTraceEngineProvider::SwoEngine()
{
    return &TheSwoEngine();
}

void TdSwoSessionServices::CreateSwoFeatureClients()
{
    ::CreateSwoFeatureClients();
}

void TdSwoSessionServices::DestroySwoFeatureClients()
{
    ::DestroySwoFeatureClients();
}

void TdSwoSessionServices::CreateSwoTraceProvider()
{
    ::CreateSwoTraceProvider();
}

void TdSwoSessionServices::DestroyTraceProviderTable()
{
    // The providers keep their settings; nothing else of the session saves them. Their workers
    // end here too, before what they feed goes. (The registry's function, not the services'
    // virtual of the same name, which does nothing.)
    ::SaveAndShutdownTraceProviders();
    ::DestroyTraceProviderTable();
}

double TdSwoSessionServices::SwoCpuClockHz()
{
    return TheSwoEngine().GetSettings().CpuClock;
}

void TdSwoSessionServices::SetEventLogEnabled(bool on)
{
    TheSwoEngine().SetEventLogEnabled(on);
    RequestFeature("SWO_TIMESTAMPS", "ITMLOG_TIMESTAMPS", on);
}

void InstallSwoTrace()
{
    static TdSwoTraceEngineProvider engines;
    static TdSwoSessionServices services;
    SetTraceEngineProvider(&engines);
    SetSessionServices(&services);
}

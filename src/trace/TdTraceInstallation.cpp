#include "trace/TdTraceInstallation.h"

#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/mtb/TdJTagTraceMTBDataProvider.h"
#include "trace/power/TdJTagPowerSampling.h"
#include "trace/swo/TdJTagTraceSWO.h"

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

void InstallTrace()
{
    static TdSessionTraceEngines engines;
    static TdTraceSessionServices services;
    SetTraceEngineProvider(&engines);
    SetSessionServices(&services);
}

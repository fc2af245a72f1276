#pragma once
// How a deliverable puts the SWO trace into its sessions: the SWO engine behind the driver
// core's trace hooks, and the session services that make the SWO feature clients and the SWO
// trace provider at session start.
#include "driver/TdSessionServices.h"
#include "driver/TdTraceEngines.h"

// Offers the SWO engine and no instruction-trace engine or power sampler.
class TdSwoTraceEngineProvider : public TdTraceEngineProvider
{
public:
    TdTraceEtmEngine* EtmEngine() override { return nullptr; }
    TdTraceEngine* MtbEngine() override { return nullptr; }
    TdTraceEngine* Etm3Engine() override { return nullptr; }
    TdSwoEngine* SwoEngine() override;
    std::unique_ptr<TdPowerSampling> CreatePowerSampling() override { return nullptr; }
};

class TdSwoSessionServices : public TdSessionServices
{
public:
    void CreateSwoFeatureClients() override;
    void DestroySwoFeatureClients() override;
    void CreateSwoTraceProvider() override;
    void DestroyTraceProviderTable() override;
    double SwoCpuClockHz() override;
    // The engine's event ports, then the time stamps the event log wants with them.
    void SetEventLogEnabled(bool on) override;
};

// Installs both; the deliverable calls it once when it is loaded.
void InstallSwoTrace();

#pragma once
// Core 0's primary trace provider on Cortex-M3/M4 class cores: its worker decodes the ETMv3
// captures that the ETMv3 engine fetches, through the engine's decoder, into the store.
#include "trace/etm/TdTraceDataProvider.h"

class TdJTagTraceETM3;

class TdJTagTraceETM3DataProvider : public TdTraceDataProvider
{
public:
    explicit TdJTagTraceETM3DataProvider(TdJTagTraceETM3& engine);
    ~TdJTagTraceETM3DataProvider() override;

    bool IsAvailable() override;
    bool IsCaptureOn() override;
    bool SetCaptureOn(bool on) override;
    bool SaveTrace() override;
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override;
    int32_t GetMaxItems() override;

protected:
    bool ShowsTime() override;

private:
    TdJTagTraceETM3& engine_;
};

// Session start: makes the provider, connects the engine to it and installs it as core 0's
// primary provider. False when the registry refused it.
bool CreateEtm3TraceProvider(TdJTagTraceETM3& engine);

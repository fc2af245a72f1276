#pragma once
// Core 0's primary trace provider for cores with an off-chip ETM: its worker decodes the
// buffers the ETM engine fetches, through the engine's decoder, into fragments of the store.
#include "trace/etm/TdTraceDataProvider.h"
#include "trace/etm/TdTraceSave.h"

class TdJTagTraceETM;

class TdJTagTraceDataProvider : public TdTraceDataProvider
{
public:
    explicit TdJTagTraceDataProvider(TdJTagTraceETM& engine);
    ~TdJTagTraceDataProvider() override;

    bool IsAvailable() override;
    bool IsCaptureOn() override;
    bool SetCaptureOn(bool on) override;
    bool SaveTrace() override;
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override;
    int32_t GetMaxItems() override;

protected:
    bool ShowsTime() override;

private:
    TdJTagTraceETM& engine_;
};

// Session start: makes the provider, connects the engine to it and installs it as core 0's
// primary provider. False when the registry refused it.
bool CreateEtmTraceProvider(TdJTagTraceETM& engine);

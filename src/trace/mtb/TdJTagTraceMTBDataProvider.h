#pragma once
// Core 0's primary trace provider on Cortex-M0+ class cores: decodes the MTB captures that the
// MTB engine pushes, on the provider's worker, through the engine's decoder.
#include "trace/DbuTraceDataProvider2.h"

class TdJTagTraceMTB;

class TdJTagTraceMTBDataProvider : public DbuTraceDataProvider2
{
public:
    explicit TdJTagTraceMTBDataProvider(TdJTagTraceMTB& engine);
    ~TdJTagTraceMTBDataProvider() override;

    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    bool IsAvailable() override;
    bool IsCaptureOn() override;
    bool SetCaptureOn(bool on) override;
    // Item, time (or cycles), address, opcode, then the instruction text.
    int32_t GetColumns(std::vector<DbuTraceColumn>& columns) override;
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string* title,
                         int32_t* titleId) override;
    bool OpenSettingsDialog() override;
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override;
    int32_t GetMaxItems() override;

private:
    TdJTagTraceMTB& engine_;
};

// Session start: makes the provider, connects the engine to it and installs it as core 0's
// primary provider. False when the registry refused it.
bool CreateMtbTraceProvider(TdJTagTraceMTB& engine);

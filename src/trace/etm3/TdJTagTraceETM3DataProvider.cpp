#include "trace/etm3/TdJTagTraceETM3DataProvider.h"

#include "driver/TdJtagFacade.h"
#include "runtime/ResString.h"
#include "trace/etm/TdTraceSave.h"
#include "trace/etm3/TdEtm3Listing.h"
#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/etm3/TdTraceETM3DataProviderFragment.h"

#include <algorithm>

TdJTagTraceETM3DataProvider::TdJTagTraceETM3DataProvider(TdJTagTraceETM3& engine)
    : TdTraceDataProvider(0), engine_(engine)
{
    engine_.SetBufferSink([this](std::unique_ptr<TdAnonymousTraceETM3Buffer> buffer)
                          { PushBuffer(std::move(buffer)); });
    engine_.SetFragmentSink(
        [this](std::span<const TdEtm3TraceItem> items, bool continuesPrevious, uint64_t startTime)
        {
            AddFragment(
                std::make_unique<TdTraceETM3DataProviderFragment>(items, continuesPrevious, startTime));
            TraceSaveOptions().newTrace = true;
        });
}

TdJTagTraceETM3DataProvider::~TdJTagTraceETM3DataProvider()
{
    SetInstructionTraceEnabled(false);
    engine_.SetBufferSink(nullptr);
    // The worker stops while the engine's sink still leads here.
    Shutdown();
    engine_.SetFragmentSink(nullptr);
}

bool TdJTagTraceETM3DataProvider::IsAvailable()
{
    return JtagTraceEngineChosen();
}

bool TdJTagTraceETM3DataProvider::IsCaptureOn()
{
    return engine_.Settings().captureOn;
}

bool TdJTagTraceETM3DataProvider::SetCaptureOn(bool on)
{
    engine_.Settings().captureOn = on;
    // While the engine captures the trace port, the ITM's packets leave through it and reach the
    // logs from the capture: the run loop reads no SWO, which would take the packets the ITM has
    // not yet handed to the port when the core stops and give them to the logs out of order.
    SetInstructionTraceEnabled(on);
    return on;
}

bool TdJTagTraceETM3DataProvider::ShowsTime()
{
    return Etm3ListingOptions().showTime;
}

bool TdJTagTraceETM3DataProvider::SaveTrace()
{
    return TdSaveTrace(*this,
                       TdFragmentSaveListing<TdTraceETM3DataProviderFragment>(
                           [](const TdEtm3TraceItem& item, uint32_t itemNumber, int mode)
                           {
                               bool valid = false;
                               uint32_t address = 0;
                               return TdEtm3FormatListing(item, itemNumber, mode, valid, address,
                                                          Etm3ListingOptions());
                           }),
                       TraceSaveOptions(), "OpenDlgEtmTraceSave");
}

void TdJTagTraceETM3DataProvider::DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    if (buffer)
        engine_.Decode(*buffer, [this] { return IsShuttingDown(); });
}

int32_t TdJTagTraceETM3DataProvider::GetMaxItems()
{
    return static_cast<int32_t>(std::max<uint64_t>(2ull * engine_.Settings().traceBufferSize, 0x30000));
}

bool CreateEtm3TraceProvider(TdJTagTraceETM3& engine)
{
    return InstallInstructionTraceProvider(std::make_unique<TdJTagTraceETM3DataProvider>(engine), "ETMv3");
}

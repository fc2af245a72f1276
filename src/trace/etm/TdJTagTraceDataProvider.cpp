/*
 * Adapts the ETM engine to the trace data provider interface. The constructor points the engine's
 * buffer sink at the provider's queue, its fragment sink at the fragment store and its decoded
 * listener at the save options. Queued buffers come back through DecodeBuffer to the engine's
 * decoder. Capture state, time display and the item limit are read from the engine's settings.
 */
#include "trace/etm/TdJTagTraceDataProvider.h"

#include "driver/TdJtagFacade.h"
#include "runtime/ResString.h"
#include "trace/etm/TdJTagTraceETM.h"
#include "trace/etm/TdTraceDataProviderFragment.h"

#include <algorithm>

TdJTagTraceDataProvider::TdJTagTraceDataProvider(TdJTagTraceETM& engine)
    : TdTraceDataProvider(0), engine_(engine)
{
    engine_.SetBufferSink([this](std::unique_ptr<TdAnonymousTraceBuffer> buffer)
                          { PushBuffer(std::move(buffer)); });
    engine_.SetFragmentSink(
        [this](TdEtmDecodedFragment&& fragment)
        {
            // Entries are moved, not copied, into the store fragment, which is also handed the
            // engine.
            AddFragment(std::make_unique<TdTraceDataProviderFragment>(
                std::move(fragment.entries), fragment.continuesPrevious, fragment.startTime, engine_));
        });
    // Sets newTrace in the shared save options once for every decoded buffer.
    engine_.SetDecodedListener([] { TraceSaveOptions().newTrace = true; });
}

TdJTagTraceDataProvider::~TdJTagTraceDataProvider()
{
    // Cleared first so that no further fetched buffer is queued while the worker stops.
    engine_.SetBufferSink(nullptr);
    // The worker stops while the engine's sinks still lead here.
    Shutdown();
    engine_.SetFragmentSink(nullptr);
    engine_.SetDecodedListener(nullptr);
}

bool TdJTagTraceDataProvider::IsAvailable()
{
    return engine_.IsActive();
}

bool TdJTagTraceDataProvider::IsCaptureOn()
{
    return engine_.Settings().captureOn;
}

// Returns the requested state; nothing on the probe changes here.
bool TdJTagTraceDataProvider::SetCaptureOn(bool on)
{
    engine_.Settings().captureOn = on;
    return on;
}

bool TdJTagTraceDataProvider::ShowsTime()
{
    return engine_.Settings().traceShowTime != 0;
}

bool TdJTagTraceDataProvider::SaveTrace()
{
    // The listing callback captures the engine by reference and throws away the valid flag and
    // address that FormatListing fills in.
    TdJTagTraceETM& engine = engine_;
    return TdSaveTrace(*this,
                       TdFragmentSaveListing<TdTraceDataProviderFragment>(
                           [&engine](const TdEtmEntry& entry, uint32_t itemNumber, int mode)
                           {
                               bool valid = false;
                               uint32_t address = 0;
                               return engine.FormatListing(entry, itemNumber, mode, valid, address);
                           }),
                       TraceSaveOptions(), "OpenDlgEtmTraceSave");
}

void TdJTagTraceDataProvider::DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    engine_.Decode(std::move(buffer));
}

int32_t TdJTagTraceDataProvider::GetMaxItems()
{
    // Never reports fewer than 0x30000 items: a buffer size of 0x10000 still gives 0x30000, while
    // 0x50000 gives 0x50000.
    return static_cast<int32_t>(std::max<uint32_t>(engine_.Settings().traceBufferSize, 0x30000));
}

bool CreateEtmTraceProvider(TdJTagTraceETM& engine)
{
    return InstallInstructionTraceProvider(std::make_unique<TdJTagTraceDataProvider>(engine), "ETM");
}

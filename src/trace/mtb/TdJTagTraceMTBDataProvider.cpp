#include "trace/mtb/TdJTagTraceMTBDataProvider.h"

#include "driver/TdJtagFacade.h"
#include "trace/etm/TdTraceDataProvider.h"
#include "trace/mtb/TdJTagTraceMTB.h"

#include <algorithm>

namespace
{
// The last column is the instruction-trace providers' comment column: an MTB record has no
// comment (no events, no instructions that failed their condition), so its cell stays empty; the
// instruction itself is in the window's instruction column.
constexpr uint32_t kCommentColumn = 32157;
} // namespace

TdJTagTraceMTBDataProvider::TdJTagTraceMTBDataProvider(TdJTagTraceMTB& engine)
    : DbuTraceDataProvider2(0, 0), engine_(engine)
{
}

TdJTagTraceMTBDataProvider::~TdJTagTraceMTBDataProvider()
{
    engine_.SetProvider(nullptr);
    // The decoder belongs to this class: the worker stops before it goes.
    Shutdown();
}

bool TdJTagTraceMTBDataProvider::IsAvailable()
{
    return JtagTraceEngineChosen();
}

bool TdJTagTraceMTBDataProvider::IsCaptureOn()
{
    return engine_.Settings().traceEnabled;
}

bool TdJTagTraceMTBDataProvider::SetCaptureOn(bool on)
{
    engine_.Settings().traceEnabled = on;
    return true;
}

int32_t TdJTagTraceMTBDataProvider::GetColumns(std::vector<DbuTraceColumn>& columns)
{
    // The time column keeps one width whether it shows times or cycles.
    return GetInstructionTraceColumns(columns, engine_.Settings().traceShowTime, {60, 90, 90, 90, 70, 300},
                                      kCommentColumn);
}

void TdJTagTraceMTBDataProvider::GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn,
                                                 std::string*, int32_t*)
{
    GetInstructionColumnLayout(options, instructionColumn);
}

bool TdJTagTraceMTBDataProvider::OpenSettingsDialog()
{
    return OpenInstructionTraceSettings();
}

void TdJTagTraceMTBDataProvider::DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    engine_.Decode(std::move(buffer), *this);
}

int32_t TdJTagTraceMTBDataProvider::GetMaxItems()
{
    return static_cast<int32_t>(std::max<uint64_t>(2ull * engine_.Settings().traceBufferSize, 0x30000));
}

bool CreateMtbTraceProvider(TdJTagTraceMTB& engine)
{
    auto provider = std::make_unique<TdJTagTraceMTBDataProvider>(engine);
    engine.SetProvider(provider.get());
    return InstallInstructionTraceProvider(std::move(provider), "MTB");
}

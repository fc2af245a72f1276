#include "trace/etm/TdJTagTraceDataProvider.h"

#include "driver/TdJtagFacade.h"
#include "driver/TdUserCommand.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/etm/TdJTagTraceETM.h"
#include "trace/etm/TdTraceDataProviderFragment.h"

#include <algorithm>

namespace
{
constexpr uint32_t kTraceTitle = 32410;
constexpr uint32_t kFunctionTraceTitle = 32411;
constexpr uint32_t kFindTitle = 32412;
constexpr uint32_t kItemColumn = 32154;
constexpr uint32_t kTimeColumn = 32155;
constexpr uint32_t kCyclesColumn = 32156;
constexpr uint32_t kAddressColumn = 31781;
constexpr uint32_t kOpcodeColumn = 31782;
constexpr uint32_t kCommentColumn = 32157;
constexpr int32_t kInstructionColumnIndex = 4;
} // namespace

TdJTagTraceDataProvider::TdJTagTraceDataProvider(TdJTagTraceETM& engine)
    : TdTraceDataProvider(0), engine_(engine)
{
    engine_.SetBufferSink([this](std::unique_ptr<TdAnonymousTraceBuffer> buffer)
                          { PushBuffer(std::move(buffer)); });
    engine_.SetFragmentSink(
        [this](TdEtmDecodedFragment&& fragment)
        {
            AddFragment(std::make_unique<TdTraceDataProviderFragment>(
                std::move(fragment.entries), fragment.continuesPrevious, fragment.startTime, engine_));
        });
    engine_.SetDecodedListener([] { TraceSaveOptions().newTrace = true; });
}

TdJTagTraceDataProvider::~TdJTagTraceDataProvider()
{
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

bool TdJTagTraceDataProvider::SetCaptureOn(bool on)
{
    engine_.Settings().captureOn = on;
    return on;
}

int32_t TdJTagTraceDataProvider::GetColumns(std::vector<DbuTraceColumn>& columns)
{
    const bool showTime = engine_.Settings().traceShowTime != 0;
    columns = {{LoadStr(kItemColumn), 70, 0},
               {LoadStr(showTime ? kTimeColumn : kCyclesColumn), showTime ? 130 : 70, 0},
               {LoadStr(kAddressColumn), 100, 0},
               {LoadStr(kOpcodeColumn), 100, 0},
               {LoadStr(kCommentColumn), 200, 0}};
    return static_cast<int32_t>(columns.size());
}

void TdJTagTraceDataProvider::GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn,
                                              std::string*, int32_t*)
{
    if (options)
        options->showZonePrefix = 0;
    if (instructionColumn)
        *instructionColumn = kInstructionColumnIndex;
}

bool TdJTagTraceDataProvider::SaveTrace()
{
    TdJTagTraceETM& engine = engine_;
    const TdTraceSaveListing listing{
        [](const DbuTraceDataProviderFragment& fragment)
        { return dynamic_cast<const TdTraceDataProviderFragment*>(&fragment) != nullptr; },
        [&engine](int mode)
        {
            bool valid = false;
            uint32_t address = 0;
            return engine.FormatListing(TdEtmEntry{}, 0, mode, valid, address);
        },
        [&engine](const DbuTraceDataProviderFragment& fragment, int32_t index, uint32_t itemNumber, int mode)
        {
            const auto& etm = static_cast<const TdTraceDataProviderFragment&>(fragment);
            bool valid = false;
            uint32_t address = 0;
            return engine.FormatListing(etm.Entries()[static_cast<size_t>(index)], itemNumber, mode, valid,
                                        address);
        }};
    return TdSaveTrace(*this, listing);
}

bool TdJTagTraceDataProvider::OpenSettingsDialog()
{
    if (TdUserCommand* command = TdFindUserCommand("OpenDlgEtmTraceSettings"))
        command->Execute();
    return true;
}

void TdJTagTraceDataProvider::DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    engine_.Decode(std::move(buffer));
}

int32_t TdJTagTraceDataProvider::GetMaxItems()
{
    return static_cast<int32_t>(std::max<uint32_t>(engine_.Settings().traceBufferSize, 0x30000));
}

bool CreateEtmTraceProvider(TdJTagTraceETM& engine)
{
    return InstallTraceProvider(std::make_unique<TdJTagTraceDataProvider>(engine), LoadStr(kTraceTitle),
                                LoadStr(kFunctionTraceTitle), LoadStr(kFindTitle));
}

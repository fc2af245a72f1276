#include "trace/etm3/TdJTagTraceETM3DataProvider.h"

#include "driver/TdJtagFacade.h"
#include "driver/TdUserCommand.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/etm/TdTraceSave.h"
#include "trace/etm3/TdEtm3Listing.h"
#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/etm3/TdTraceETM3DataProviderFragment.h"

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
    return on;
}

int32_t TdJTagTraceETM3DataProvider::GetColumns(std::vector<DbuTraceColumn>& columns)
{
    const bool showTime = Etm3ListingOptions().showTime;
    columns = {{LoadStr(kItemColumn), 70, 0},
               {LoadStr(showTime ? kTimeColumn : kCyclesColumn), showTime ? 130 : 70, 0},
               {LoadStr(kAddressColumn), 100, 0},
               {LoadStr(kOpcodeColumn), 100, 0},
               {LoadStr(kCommentColumn), 200, 0}};
    return static_cast<int32_t>(columns.size());
}

void TdJTagTraceETM3DataProvider::GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn,
                                                  std::string*, int32_t*)
{
    if (options)
        options->showZonePrefix = 0;
    if (instructionColumn)
        *instructionColumn = kInstructionColumnIndex;
}

bool TdJTagTraceETM3DataProvider::SaveTrace()
{
    const TdTraceSaveListing listing{
        [](const DbuTraceDataProviderFragment& fragment)
        { return dynamic_cast<const TdTraceETM3DataProviderFragment*>(&fragment) != nullptr; },
        [](int mode)
        {
            bool valid = false;
            uint32_t address = 0;
            return TdEtm3FormatListing(TdEtm3TraceItem{}, 0, mode, valid, address, Etm3ListingOptions());
        },
        [](const DbuTraceDataProviderFragment& fragment, int32_t index, uint32_t itemNumber, int mode)
        {
            const auto& etm3 = static_cast<const TdTraceETM3DataProviderFragment&>(fragment);
            bool valid = false;
            uint32_t address = 0;
            return TdEtm3FormatListing(etm3.Entries()[static_cast<size_t>(index)], itemNumber, mode, valid,
                                       address, Etm3ListingOptions());
        }};
    return TdSaveTrace(*this, listing);
}

bool TdJTagTraceETM3DataProvider::OpenSettingsDialog()
{
    if (TdUserCommand* command = TdFindUserCommand("OpenDlgEtmTraceSettings"))
        command->Execute();
    return true;
}

void TdJTagTraceETM3DataProvider::DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    if (buffer)
        engine_.Decode(*buffer);
}

int32_t TdJTagTraceETM3DataProvider::GetMaxItems()
{
    return static_cast<int32_t>(std::max<uint64_t>(2ull * engine_.Settings().traceBufferSize, 0x30000));
}

bool CreateEtm3TraceProvider(TdJTagTraceETM3& engine)
{
    return InstallTraceProvider(std::make_unique<TdJTagTraceETM3DataProvider>(engine), LoadStr(kTraceTitle),
                                LoadStr(kFunctionTraceTitle), LoadStr(kFindTitle));
}

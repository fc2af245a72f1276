#include "trace/mtb/TdJTagTraceMTBDataProvider.h"

#include "driver/TdJtagFacade.h"
#include "driver/TdUserCommand.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/mtb/TdJTagTraceMTB.h"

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
constexpr uint32_t kInstructionColumn = 31784;
constexpr int32_t kInstructionColumnIndex = 4;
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
    const uint32_t timeTitle = engine_.Settings().traceShowTime ? kTimeColumn : kCyclesColumn;
    columns = {{LoadStr(kItemColumn), 60, 0},
               {LoadStr(timeTitle), 90, 0},
               {LoadStr(kAddressColumn), 90, 0},
               {LoadStr(kOpcodeColumn), 70, 0},
               {LoadStr(kInstructionColumn), 300, 0}};
    return static_cast<int32_t>(columns.size());
}

void TdJTagTraceMTBDataProvider::GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn,
                                                 std::string*, int32_t*)
{
    if (options)
        options->showZonePrefix = 0;
    if (instructionColumn)
        *instructionColumn = kInstructionColumnIndex;
}

bool TdJTagTraceMTBDataProvider::OpenSettingsDialog()
{
    if (TdUserCommand* command = TdFindUserCommand("OpenDlgEtmTraceSettings"))
        command->Execute();
    return true;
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
    return InstallTraceProvider(std::move(provider), LoadStr(kTraceTitle), LoadStr(kFunctionTraceTitle),
                                LoadStr(kFindTitle));
}

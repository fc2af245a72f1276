/*
 * Shared behaviour of the ETM-family instruction-trace providers. Each item's call kind comes from
 * its listed location and the kernel's instruction information, and Thumb function symbols are
 * looked up with bit 0 set. The free functions build the five display columns, the column layout
 * and the settings-dialog command, and install a provider with window titles that name its engine,
 * so that providers outside this class's hierarchy can share them.
 */
#include "trace/etm/TdTraceDataProvider.h"

#include "driver/TdInterruptTarget.h"
#include "driver/TdUserCommand.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkKernelWrappers.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"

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

int32_t TdTraceDataProvider::GetItemCallKind(int32_t index)
{
    DkLocation location{};
    bool notCode = true;
    // An entry that cannot be listed, or is flagged as not code, never reaches the instruction
    // look-up.
    if (!GetEntry(index, &location, nullptr, &notCode, nullptr) || notCode)
        return kTraceNotCode;
    if (IsExceptionEntryLocation(location))
        return kTraceExceptionEntry;
    InstructionInfo info;
    // A failed look-up or a kind above 7 counts as not code. Kinds 3 to 5 are calls, 6 is a
    // return, and 0 to 2 and 7 are other instructions.
    if (GetInstructionInfo(location, info, GetStackContext(0)) != 0 || info.kind > 7)
        return kTraceNotCode;
    switch (info.kind)
    {
    case 3:
    case 4:
    case 5:
        return kTraceCall;
    case 6:
        return kTraceReturn;
    default:
        return kTraceOther;
    }
}

DkSymbol TdTraceDataProvider::FindFunctionSymbol(const DkLocation& location)
{
    DkLocation thumb = location;
    // Example: 0x08000120 is looked up as 0x08000121, while addresses 0 to 31 pass unchanged.
    if (thumb.address >= 32)
        thumb.address |= 1;
    return DbuTraceDataProvider2::FindFunctionSymbol(thumb);
}

int32_t TdTraceDataProvider::GetColumns(std::vector<DbuTraceColumn>& columns)
{
    // The widths follow the struct's order: item 70, time 130, cycles 70, address 100, opcode 100
    // and text 200.
    return GetInstructionTraceColumns(columns, ShowsTime(), {70, 130, 70, 100, 100, 200}, kCommentColumn);
}

void TdTraceDataProvider::GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn,
                                          std::string*, int32_t*)
{
    GetInstructionColumnLayout(options, instructionColumn);
}

bool TdTraceDataProvider::OpenSettingsDialog()
{
    return OpenInstructionTraceSettings();
}

int32_t GetInstructionTraceColumns(std::vector<DbuTraceColumn>& columns, bool showTime,
                                   const TdInstructionColumnWidths& widths, uint32_t textTitle)
{
    // Only one of the time and cycles widths is used, chosen by showTime, so the list always has
    // five columns.
    columns = {{LoadStr(kItemColumn), widths.item, 0},
               {LoadStr(showTime ? kTimeColumn : kCyclesColumn), showTime ? widths.time : widths.cycles, 0},
               {LoadStr(kAddressColumn), widths.address, 0},
               {LoadStr(kOpcodeColumn), widths.opcode, 0},
               {LoadStr(textTitle), widths.text, 0}};
    return static_cast<int32_t>(columns.size());
}

void GetInstructionColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn)
{
    if (options)
        options->showZonePrefix = 0;
    // Index 4 is the fifth column, the text column.
    if (instructionColumn)
        *instructionColumn = kInstructionColumnIndex;
}

bool OpenInstructionTraceSettings()
{
    // A missing command is not an error: the call still answers true.
    if (TdUserCommand* command = TdFindUserCommand("OpenDlgEtmTraceSettings"))
        command->Execute();
    return true;
}

bool InstallInstructionTraceProvider(std::unique_ptr<DbuTraceDataProvider2> provider,
                                     const std::string& engineName)
{
    // Each resource text is formatted with the engine name, so one set of titles serves every
    // engine.
    const auto title = [&engineName](uint32_t text) { return (ResFormat(text) % engineName).Str(); };
    return InstallTraceProvider(std::move(provider), title(kTraceTitle), title(kFunctionTraceTitle),
                                title(kFindTitle));
}

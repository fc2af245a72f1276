/*
 * Runs the driver's user commands by name through a table of run functions. Most runs fill a
 * record from the live settings, open it through the session's dialog interface, and apply it only
 * when it was accepted. The two trace-save runs go straight to the trace providers, which reach
 * the save dialog through a hook that forwards to the dialog interface. Creation installs that
 * hook after making the interface, and deletion removes it before destroying the interface. The
 * trace tool bar lives in its own holder with the same replace-or-reset lifetime.
 */
#include "frontend/TdFrontendSessionServices.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacade.h"
#include "frontend/JLinkTraceToolBar.h"
#include "frontend/TdDialogExchanges.h"
#include "frontend/TdDialogInterface.h"
#include "norfra/UxUsingMode.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/etm/TdTraceSave.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <memory>
#include <string_view>

namespace
{

// Made at session start in the native IDE, deleted at the driver's exit.
std::unique_ptr<JLinkTraceToolBar>& TraceToolBarHolder()
{
    static std::unique_ptr<JLinkTraceToolBar> toolBar;
    return toolBar;
}

void RunVectorCatch(TdDialogInterface& dialogs, const std::string& helpTag)
{
    DlgDataVectorCatch record;
    // The current mask is loaded first so the dialog opens on it. It is written back only on
    // acceptance, so a cancel leaves it unchanged.
    record.mask = GetVectorCatchMask();
    if (dialogs.OpenVectorCatch(record, helpTag))
        SetVectorCatchMask(record.mask);
}

void RunEtmTraceSettings(TdDialogInterface& dialogs, const std::string& helpTag)
{
    DlgDataEtmTraceSettings record;
    LoadEtmTraceSettingsDlgData(record);
    if (dialogs.OpenEtmTraceSettings(record, helpTag))
        ApplyEtmTraceSettingsDlgData(record);
}

void RunEtmTraceSave(TdDialogInterface&, const std::string&)
{
    // Nothing happens unless that trace engine is the chosen one. The dialogs and help tag go
    // unused because the provider's SaveTrace reaches the dialog through the hook set at creation.
    if (!JtagTraceEngineChosen())
        return;
    if (DbuTraceDataProvider2* provider = GetTraceProvider(false, 0))
        provider->SaveTrace();
}

void RunSwoTraceSave(TdDialogInterface&, const std::string&)
{
    if (!JtagSwoEngineChosen())
        return;
    if (TdJTagTraceSWODataProvider* provider = SwoTraceProvider())
        provider->SaveTrace();
}

void RunSwoConfig(TdDialogInterface& dialogs, const std::string& helpTag)
{
    if (!JtagSwoEngineChosen())
        return;
    DlgDataSwoConfig record;
    LoadSwoConfigDlgData(record);
    // The record says whether it was accepted, also after a dialog opened on the side.
    dialogs.OpenSwoConfig(record, helpTag);
    // The apply step is called every time. The record's own accepted flag decides whether anything
    // changes, which also covers a dialog opened on the side.
    ApplySwoConfigDlgData(record);
}

void RunSwoTraceWinSettings(TdDialogInterface&, const std::string& helpTag)
{
    if (JtagSwoEngineChosen())
        RunSwoTraceWinSettingsExchange(helpTag);
}

void RunWatchpoints(TdDialogInterface& dialogs, const std::string& helpTag)
{
    DlgDataWatchpoints record;
    LoadWatchpointsDlgData(record);
    if (dialogs.OpenWatchpoints(record, helpTag))
        ApplyWatchpointsDlgData(record);
}

struct UserCommandRun
{
    std::string_view name;
    void (*run)(TdDialogInterface& dialogs, const std::string& helpTag);
};

// A command runs every row whose name equals its own exactly. With distinct names, that is at most
// one row.
constexpr UserCommandRun kUserCommandRuns[] = {
    {"OpenDlgVectorCatch", &RunVectorCatch},   {"OpenDlgEtmTraceSettings", &RunEtmTraceSettings},
    {"OpenDlgEtmTraceSave", &RunEtmTraceSave}, {"OpenDlgSwoTraceSave", &RunSwoTraceSave},
    {"OpenDlgSwoConfig", &RunSwoConfig},       {"OpenDlgSwoTraceWinSettings", &RunSwoTraceWinSettings},
    {"OpenDlgWatchpoints", &RunWatchpoints},
};

// The trace providers' save dialog: the dialog interface's, while there is one.
bool OpenTraceSaveThroughInterface(DlgDataTraceSave& record, const std::string& helpTag)
{
    TdDialogInterface* dialogs = TdGetDialogInterface();
    // With no interface (before creation or after deletion), the save dialog counts as refused.
    return dialogs && dialogs->OpenTraceSave(record, helpTag);
}

} // namespace

void TdFrontendCreateDialogInterface(TdEmuTargetInfo& info)
{
    TdCreateDialogInterface(UxUsingModeIsEclipse(), info);
    // The hook is installed only once the interface exists, mirroring the deletion order below.
    SetTraceSaveDialog(&OpenTraceSaveThroughInterface);
}

void TdFrontendDeleteDialogInterface()
{
    // The hook is removed first so a provider cannot reach the interface while it is being
    // destroyed.
    SetTraceSaveDialog(nullptr);
    TdDeleteDialogInterface();
}

bool TdFrontendRunUserCommand(TdUserCommand& command)
{
    TdDialogInterface* dialogs = TdGetDialogInterface();
    if (!dialogs)
        return false;
    for (const UserCommandRun& row : kUserCommandRuns)
        if (row.name == command.Name())
            row.run(*dialogs, command.GetHelpTag());
    return true;
}

void TdFrontendCreateTraceToolBar()
{
    // Replacing the holder's value destroys any earlier tool bar.
    TraceToolBarHolder() = std::make_unique<JLinkTraceToolBar>();
}

void TdFrontendDeleteTraceToolBar()
{
    TraceToolBarHolder().reset();
}

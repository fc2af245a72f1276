/*
 * Ties the two tool bar buttons to feature managers and user commands: button 0 follows the full
 * trace feature and runs the ETM trace settings command, button 1 follows any SWO feature and runs
 * the SWO configuration command. A button counts as enabled only while the matching trace engine
 * is the one the JTAG facade chose, and a disabled button's tooltip is a fixed resource text in
 * place of the base tool bar's.
 */
#include "frontend/JLinkTraceToolBar.h"

#include "driver/TdJtagFacade.h"
#include "driver/TdUserCommand.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"

namespace
{

constexpr uint32_t kToolBarTraceMissingText = 32466;

struct TraceToolBarButton
{
    const char* command;
    int32_t imageOff;
    int32_t imageOn;
};

constexpr TraceToolBarButton kTraceToolBarButtons[] = {{"OpenDlgEtmTraceSettings", 0, 1},
                                                       {"OpenDlgSwoConfig", 2, 3}};

} // namespace

JLinkTraceToolBar::JLinkTraceToolBar() : DbuTraceToolBar("IDR_JTAG_ETM_SWO_TOOLBAR", 2)
{
    AddFeatureButton(0, FindFeatureManager(FullTraceFeatureName(0, false)), kTraceToolBarButtons[0].imageOff,
                     kTraceToolBarButtons[0].imageOn);
    AddFeatureButton(1, FindFeatureManager("ANY_SWO_FEATURE"), kTraceToolBarButtons[1].imageOff,
                     kTraceToolBarButtons[1].imageOn);
}

void JLinkTraceToolBar::OnButton(int32_t button)
{
    if (button < 0 || button > 1)
        return;
    // Runs the command only when it is found and enabled; otherwise the press does nothing.
    TdUserCommand* command = TdFindUserCommand(kTraceToolBarButtons[button].command);
    if (command && command->IsEnabled())
        command->Execute();
}

bool JLinkTraceToolBar::GetButtonTooltip(int32_t button, std::string& text)
{
    if (IsButtonEnabled(button))
        return DbuTraceToolBar::GetButtonTooltip(button, text);
    text = LoadStr(kToolBarTraceMissingText);
    return true;
}

bool JLinkTraceToolBar::IsButtonEnabled(int32_t button)
{
    switch (button)
    {
    case 0:
        return JtagTraceEngineChosen();
    case 1:
        return JtagSwoEngineChosen();
    default:
        return false;
    }
}

/*
 * Drives the trace view's dialog bar from a static table that ties each button id to a
 * DbuTraceCommands action, its enabled question and an optional ticked question. Command and
 * UpdateCommand look the id up in the table. IdleUpdate runs UpdateCommand for each button that
 * exists on the bar, then refreshes the progress bar and the core label. Until SetListModel finds
 * trace commands, every routed button stays disabled and unticked and Command refuses it.
 */
#include "tracewindows/DbuTraceViewControls.h"

#include "kernelapi/DkExecution.h"
#include "norfra/UxListModel2.h"
#include "tracewindows/DbuTraceCommands.h"

namespace
{

using namespace TraceBarControl;

// The buttons: command, the questions that enable and tick them (null: never ticked), and
// whether the keyboard goes back to the list afterwards.
struct ButtonRoute
{
    int id;
    void (DbuTraceCommands::*action)();
    bool (DbuTraceCommands::*enabled)();
    bool (DbuTraceCommands::*checked)();
    bool refocus;
};

constexpr ButtonRoute kRoutes[] = {
    {kOnOff, &DbuTraceCommands::ToggleEnable, &DbuTraceCommands::CanEnable, &DbuTraceCommands::IsEnabled,
     false},
    {kClear, &DbuTraceCommands::Clear, &DbuTraceCommands::CanClear, nullptr, false},
    {kMixedMode, &DbuTraceCommands::ToggleMixedMode, &DbuTraceCommands::CanMixedMode,
     &DbuTraceCommands::IsMixedMode, true},
    {kBrowse, &DbuTraceCommands::ToggleBrowse, &DbuTraceCommands::CanBrowse, &DbuTraceCommands::IsBrowsing,
     true},
    {kFind, &DbuTraceCommands::Find, &DbuTraceCommands::CanFind, nullptr, false},
    {kEditFind, &DbuTraceCommands::Find, &DbuTraceCommands::CanFind, nullptr, false},
    {kSave, &DbuTraceCommands::Save, &DbuTraceCommands::CanSave, nullptr, false},
    {kSettings, &DbuTraceCommands::Settings, &DbuTraceCommands::CanSettings, nullptr, false},
    {kExpressions, &DbuTraceCommands::Expressions, &DbuTraceCommands::CanExpressions, nullptr, false},
};

const ButtonRoute* RouteOf(int id)
{
    // Linear search; the first entry with the id wins.
    for (const ButtonRoute& route : kRoutes)
        if (route.id == id)
            return &route;
    return nullptr;
}

} // namespace

DbuTraceViewControls::DbuTraceViewControls(CWnd& view, TraceDialogBar& bar, CoreLabelText coreLabel)
    : view_(view), bar_(bar), coreLabel_(coreLabel)
{
}

void DbuTraceViewControls::SetListModel(UxListModel2* model)
{
    // A model whose real model does not implement DbuTraceCommands gives a null commands_, like a
    // null model.
    commands_ = dynamic_cast<DbuTraceCommands*>(model ? model->RealModel() : nullptr);
}

void DbuTraceViewControls::InitialUpdate()
{
    // The template must be registered before Create can build the bar from kTemplate.
    TraceDialogBar::RegisterTemplate();
    // If the bar cannot be created, its buttons keep their template visibility.
    if (!bar_.Create(&view_, kTemplate, CBRS_ALIGN_TOP | CBRS_TOOLTIPS | CBRS_FLYBY, 1))
        return;
    if (CWnd* mixed = bar_.GetDlgItem(kMixedMode))
        mixed->ShowWindow(commands_ && commands_->HasMixedMode() ? SW_SHOW : SW_HIDE);
    if (CWnd* expressions = bar_.GetDlgItem(kExpressions))
        expressions->ShowWindow(commands_ && commands_->CanExpressions() ? SW_SHOW : SW_HIDE);
}

bool DbuTraceViewControls::Command(int id)
{
    const ButtonRoute* route = RouteOf(id);
    if (!route || !commands_)
        return false;
    (commands_->*route->action)();
    // Only mixed mode and browse refocus, so the list keeps the keyboard after its display
    // changes.
    if (route->refocus)
        Refocus();
    return true;
}

void DbuTraceViewControls::Refocus()
{
    // Focus moves only when it sits on a control of the bar; focus anywhere else is left alone.
    if (bar_.IsChild(CWnd::GetFocus()))
        view_.SetFocus();
}

void DbuTraceViewControls::UpdateCommand(CCmdUI& ui)
{
    const ButtonRoute* route = RouteOf(static_cast<int>(ui.Id()));
    if (!route)
        return;
    ui.Enable(commands_ && (commands_->*route->enabled)());
    // Routes without a ticked question, such as Clear, are always shown unticked.
    ui.SetCheck(commands_ && route->checked && (commands_->*route->checked)() ? BST_CHECKED : BST_UNCHECKED);
}

void DbuTraceViewControls::IdleUpdate()
{
    for (const ButtonRoute& route : kRoutes)
    {
        CWnd* button = bar_.GetDlgItem(route.id);
        if (!button)
            continue;
        // A local CCmdUI carries the result of the shared update handler so it can be applied
        // straight to the button window.
        CCmdUI ui(static_cast<UINT>(route.id));
        UpdateCommand(ui);
        button->EnableWindow(ui.Enabled());
        button->SetCheck(ui.Check());
    }
    UpdateProgress();
    UpdateCoreLabel();
}

void DbuTraceViewControls::UpdateProgress()
{
    CWnd* progress = bar_.GetDlgItem(kProgress);
    if (!progress)
        return;
    int32_t position = 0;
    int32_t maximum = 0;
    if (commands_)
        commands_->GetProgress(position, maximum);
    // A (0, 0) reading from the commands, or no commands at all, greys the progress bar out.
    progress->EnableWindow(position != 0 || maximum != 0);
    progress->SendMessage(PBM_SETRANGE32, 0, maximum);
    progress->SendMessage(PBM_SETPOS, static_cast<WPARAM>(position));
}

void DbuTraceViewControls::UpdateCoreLabel()
{
    CWnd* label = bar_.GetDlgItem(kCoreLabel);
    if (!label || !commands_)
        return;
    // A single-core target gets -1 and keeps its label. With four cores, commands reporting core 2
    // and the bar showing core 1, the label becomes coreLabel_(2).
    const int32_t core = GetCoreCount() >= 2 ? commands_->GetCore() : -1;
    // Comparing with the shown core keeps idle passes from rewriting unchanged text.
    if (core < 0 || core == bar_.ShownCore())
        return;
    bar_.SetShownCore(core);
    label->SetWindowText(coreLabel_(core));
}

#include "profiling/DbuProfilingMfcWindow.h"

#include "kernelapi/DkExecution.h"
#include "norfra/UxListModel2.h"
#include "profiling/DbuProfilingWindowProvider2.h"

using namespace ProfilingBarControl;

namespace
{

// The tool bar's controls in their order on the bar, with the names its text gives them.
struct ProfilingBarEntry
{
    int id;
    const char* name;
};
constexpr ProfilingBarEntry kBarEntries[] = {
    {kOnOff, "on/off"},      {kClear, "clear"},       {kGraph, "graph"},           {kSave, "save"},
    {kProgress, "progress"}, {kSnapshot, "snapshot"}, {kStatus, "snapshot label"},
};

} // namespace

void DbuProfilingMfcWindow::RegisterClass()
{
    UxRegisterListViewClass(
        kViewClass, [] { return std::unique_ptr<UxListWindow2>(std::make_unique<DbuProfilingMfcWindow>()); });
}

void DbuProfilingDialogBar::RegisterTemplate()
{
    AfxRegisterDialogTemplate(kTemplate,
                              {{kOnOff}, {kProgress}, {kClear}, {kSave}, {kGraph}, {kSnapshot}, {kStatus}});
}

DbuProfilingDialogBar::SnapStatus DbuProfilingDialogBar::PaintStatus(bool shown, const std::string& label)
{
    return shown ? SnapStatus{kShownBackground, UxRGB(0, 0, 0), label}
                 : SnapStatus{kButtonFace, kGreyText, label};
}

DbuProfilingMfcWindow::DbuProfilingMfcWindow() : bar_(std::make_unique<DbuProfilingDialogBar>())
{
    status_ = DbuProfilingDialogBar::PaintStatus(false, "");
}

DbuProfilingMfcWindow::~DbuProfilingMfcWindow() = default;

void DbuProfilingMfcWindow::SetListModel(UxListModel2* model)
{
    commands_ = dynamic_cast<DbuProfilerCommands*>(model ? model->RealModel() : nullptr);
}

void DbuProfilingMfcWindow::OnInitialUpdate()
{
    bar_->commands = commands_;
    DbuProfilingDialogBar::RegisterTemplate();
    if (!bar_->Create(this, kTemplate, kStyle, kOnOff))
        return;
    if (!commands_ || !commands_->IsSamplingAvailable())
        for (const int id : {kSnapshot, kStatus})
            if (CWnd* control = bar_->GetDlgItem(id))
                control->ShowWindow(SW_HIDE);
}

bool DbuProfilingMfcWindow::OnCommand(int id)
{
    if (!commands_)
        return false;
    switch (id)
    {
    case kOnOff:
        commands_->SetEnabled(!commands_->IsEnabled());
        return true;
    case kClear:
        commands_->Clear();
        return true;
    case kGraph:
        commands_->SetGraph(!commands_->IsGraph());
        return true;
    case kSave:
        commands_->SaveProfile();
        return true;
    case kSnapshot:
        commands_->ShowSnapshot(!commands_->IsSnapshotShown());
        return true;
    default:
        return false;
    }
}

void DbuProfilingMfcWindow::UpdateCommand(CCmdUI& ui)
{
    const bool enabled = commands_ && commands_->IsEnabled();
    switch (static_cast<int>(ui.Id()))
    {
    case kOnOff:
        // Profiling switches its sources, which only a stopped target lets it do.
        ui.Enable(commands_ && !IsCoreRunning(-1));
        ui.SetCheck(enabled ? BST_CHECKED : BST_UNCHECKED);
        break;
    case kClear:
    case kSave:
        ui.Enable(enabled);
        ui.SetCheck(BST_UNCHECKED);
        break;
    case kGraph:
        // The graph setting holds while profiling is off: the button shows it, greyed.
        ui.Enable(enabled);
        ui.SetCheck(commands_ && commands_->IsGraph() ? BST_CHECKED : BST_UNCHECKED);
        break;
    case kSnapshot:
        ui.Enable(commands_ && commands_->IsSnapshotAvailable());
        ui.SetCheck(commands_ && commands_->IsSnapshotShown() ? BST_CHECKED : BST_UNCHECKED);
        break;
    default:
        break;
    }
}

std::string DbuProfilingMfcWindow::ControlsText() const
{
    std::string text = "tool bar:";
    const char* separator = " ";
    for (const ProfilingBarEntry& entry : kBarEntries)
    {
        const CWnd* control = bar_->GetDlgItem(entry.id);
        if (!control || !control->IsWindowVisible())
            continue;
        text += separator;
        separator = " | ";
        if (entry.id == kProgress)
            text += std::string(entry.name) + " " + std::to_string(control->Position()) + " of " +
                    std::to_string(control->RangeHigh());
        else if (entry.id == kStatus)
            text += std::string(entry.name) + " \"" + status_.label + "\"" +
                    (status_.background == DbuProfilingDialogBar::kShownBackground ? " (black on yellow)"
                                                                                   : " (grey)");
        else
            text += std::string(control->GetCheck() == BST_CHECKED ? "[x] " : "[ ] ") + entry.name;
        if (entry.id != kStatus && !control->IsWindowEnabled())
            text += " (disabled)";
    }
    return text;
}

void DbuProfilingMfcWindow::OnIdleUpdate()
{
    for (const int id : {kOnOff, kClear, kGraph, kSave, kSnapshot})
    {
        CWnd* button = bar_->GetDlgItem(id);
        if (!button)
            continue;
        CCmdUI ui(static_cast<UINT>(id));
        UpdateCommand(ui);
        button->EnableWindow(ui.Enabled());
        button->SetCheck(ui.Check());
    }
    if (CWnd* progress = bar_->GetDlgItem(kProgress))
    {
        uint32_t done = 0;
        uint32_t total = 0;
        if (commands_)
            commands_->PollProgress(done, total);
        progress->SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
        progress->SendMessage(PBM_SETPOS, static_cast<WPARAM>(done));
        progress->EnableWindow(done != 0 || total != 0);
    }
    if (!commands_)
        return;
    const bool shown = commands_->IsSnapshotShown();
    const std::string label = commands_->GetSnapshotLabel();
    if (shown == shownCache_ && label == labelCache_)
        return;
    shownCache_ = shown;
    labelCache_ = label;
    status_ = DbuProfilingDialogBar::PaintStatus(shown, label);
    if (CWnd* field = bar_->GetDlgItem(kStatus))
        field->SetWindowText(label);
}

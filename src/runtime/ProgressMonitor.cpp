/*
 * Shows a progress dialog for a long operation in GUI mode. Step counts calls and shows nothing
 * until the delay has passed; after that, at most once per update interval, it maps the value onto
 * the bar and, when cancellable, pumps messages so a Cancel press is seen. Only VT mode gets a
 * dialog. The constructor makes the monitor current for StepCurrentProgress; Close, also run by
 * the destructor, destroys the dialog and clears that pointer.
 */
#include "runtime/ProgressMonitor.h"

#include "mfc/CDialog.h"
#include "norfra/UxUsingMode.h"
#include "win/WinTicks.h"

#include <algorithm>

namespace
{

class ProgressDialog : public CDialog
{
public:
    // Sets the bar's range to 0 through kBarRange only when the template has the progress control.
    explicit ProgressDialog(bool cancellable)
    {
        const UINT templateId =
            cancellable ? ProgressMonitor::kTemplateCancellable : ProgressMonitor::kTemplatePlain;
        Create(templateId);
        progress_ = GetDlgItem(ProgressMonitor::kProgressControlId);
        if (progress_)
            progress_->SendMessage(PBM_SETRANGE32, 0, ProgressMonitor::kBarRange);
    }

    void SetPosition(int position)
    {
        if (progress_)
            progress_->SendMessage(PBM_SETPOS, static_cast<WPARAM>(position));
    }
    bool CancelRequested() const { return cancelRequested_; }

protected:
    bool OnCommand(int id) override
    {
        if (id != IDCANCEL)
            return CDialog::OnCommand(id);
        // The operation decides when to stop; the dialog stays until it closes the monitor.
        cancelRequested_ = true;
        return true;
    }

private:
    bool cancelRequested_ = false;
    CWnd* progress_ = nullptr;
};

// The templates the language module would hold; one registered beforehand takes precedence.
void RegisterDefaultTemplates()
{
    if (!AfxHasDialogTemplate(ProgressMonitor::kTemplatePlain))
        AfxRegisterDialogTemplate(ProgressMonitor::kTemplatePlain,
                                  {{ProgressMonitor::kProgressControlId, true}});
    if (!AfxHasDialogTemplate(ProgressMonitor::kTemplateCancellable))
        AfxRegisterDialogTemplate(ProgressMonitor::kTemplateCancellable,
                                  {{ProgressMonitor::kProgressControlId, true}, {IDCANCEL, true}});
}

// The most recently constructed monitor; closing it leaves none current, even if an older monitor
// is still open.
ProgressMonitor* currentMonitor = nullptr;

} // namespace

struct ProgressMonitor::State
{
    bool guiMode = false;
    bool vtMode = false;
    bool shown = false;
    uint32_t lastTick = 0;
    uint64_t stepCounter = 0;
    int64_t low = 0;
    int64_t high = 0;
    uint64_t stepInterval = 1;
    int64_t delayMs = 0;
    bool cancellable = false;
    std::string title;
    std::unique_ptr<ProgressDialog> dialog;
};

ProgressMonitor::ProgressMonitor(const char* title, int64_t low, int64_t high, int32_t delaySeconds,
                                 int64_t stepInterval, bool cancellable)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.guiMode = UxUsingModeIsGUI();
    s.vtMode = UxUsingModeIsVT();
    s.lastTick = GetTickCount();
    s.low = low;
    s.high = high;
    // A step interval of zero or less becomes 1, so every call checks.
    s.stepInterval = stepInterval > 0 ? static_cast<uint64_t>(stepInterval) : 1;
    // Widened before multiplying, so large delays do not overflow 32 bits.
    s.delayMs = static_cast<int64_t>(delaySeconds) * 1000;
    s.cancellable = cancellable;
    s.title = title ? title : "";
    currentMonitor = this;
}

ProgressMonitor::~ProgressMonitor()
{
    Close();
}

bool ProgressMonitor::Step(int64_t value)
{
    State& s = *state_;
    if (!s.guiMode)
        return false;
    // With an interval of 10, only every tenth call reads the clock.
    if (++s.stepCounter < s.stepInterval)
        return false;
    s.stepCounter = 0;
    const uint32_t now = GetTickCount();
    // Unsigned difference: right across the wrap of the 32-bit tick count.
    const int64_t elapsed = static_cast<uint32_t>(now - s.lastTick);

    // Outside VT mode the monitor still counts as shown but has no dialog, so Step returns false
    // from then on.
    if (!s.shown && elapsed >= s.delayMs)
    {
        if (s.vtMode)
        {
            RegisterDefaultTemplates();
            s.dialog = std::make_unique<ProgressDialog>(s.cancellable);
            s.dialog->SetWindowText(s.title);
            if (!s.cancellable)
                if (CWnd* cancel = s.dialog->GetDlgItem(IDCANCEL))
                    cancel->ShowWindow(SW_HIDE);
            s.dialog->ShowWindow(SW_SHOW);
        }
        s.shown = true;
        s.lastTick = now;
    }
    if (!s.shown || elapsed <= kUpdateIntervalMs)
        return false;

    // An empty range reads as done; values outside the range draw an empty or a full bar.
    int position = kBarRange;
    // With low 0 and high 200, value 50 draws a quarter of kBarRange, and 300 is clamped to a full
    // bar.
    if (s.high > s.low)
    {
        const int64_t clamped = std::clamp(value, s.low, s.high);
        const double fraction = (static_cast<double>(clamped) - static_cast<double>(s.low)) /
                                (static_cast<double>(s.high) - static_cast<double>(s.low));
        position = static_cast<int>(fraction * kBarRange);
    }
    // The clock restarts after each update, so the next one waits a full interval.
    s.lastTick = now;
    if (!s.vtMode || !s.dialog)
        return false;
    if (s.cancellable)
    {
        // Let the dialog's Cancel button work while this thread is busy.
        while (AfxPeekMessage())
            AfxPumpMessage();
        // Once Cancel was pressed, each later update answers true without moving the bar.
        if (s.dialog->CancelRequested())
            return true;
    }
    s.dialog->SetPosition(position);
    return false;
}

void ProgressMonitor::Close()
{
    State& s = *state_;
    // Hides before destroying; Close may run again from the destructor and then finds no dialog.
    if (s.dialog)
    {
        s.dialog->ShowWindow(SW_HIDE);
        s.dialog.reset();
    }
    // Never leave the current-monitor pointer naming a monitor that is gone.
    if (currentMonitor == this)
        currentMonitor = nullptr;
}

bool ProgressMonitor::StepCurrentProgress(int64_t value)
{
    // False when no monitor is current.
    return currentMonitor ? currentMonitor->Step(value) : false;
}

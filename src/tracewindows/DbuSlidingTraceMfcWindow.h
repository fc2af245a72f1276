#pragma once
// The view of the sliding trace window: the framework's sliding list view of the window's
// model with the trace windows' dialog bar above it (DbuTraceViewControls); the core label
// reads "Core: N".
#include "mfc/CCmdUI.h"
#include "mfc/UxSlidingListWindow.h"
#include "tracewindows/DbuTraceViewControls.h"
#include "tracewindows/TraceDialogBar.h"

#include <memory>

class DbuTraceCommands;
class UxListModel2;

// The sliding view's bar: the same template and controls as the classic one.
class SlidingTraceDialogBar : public TraceDialogBar
{
};

class DbuSlidingTraceMfcWindow : public UxSlidingListWindow
{
public:
    DbuSlidingTraceMfcWindow();
    ~DbuSlidingTraceMfcWindow() override;

    void SetListModel(UxListModel2* model) override;
    void OnInitialUpdate() override { controls_.InitialUpdate(); }
    void OnIdleUpdate() { controls_.IdleUpdate(); }
    void UpdateCommand(CCmdUI& ui) { controls_.UpdateCommand(ui); }

    SlidingTraceDialogBar& Bar() { return *bar_; }
    DbuTraceCommands* Commands() const { return controls_.Commands(); }

protected:
    bool OnCommand(int id) override { return controls_.Command(id); }

private:
    std::unique_ptr<SlidingTraceDialogBar> bar_;
    DbuTraceViewControls controls_;
};

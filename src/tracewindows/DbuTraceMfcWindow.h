#pragma once
// The view of the classic trace windows: the list of a trace window's model with a dialog bar
// of command buttons above it (DbuTraceViewControls); the core label names the core in the
// host's text.
#include "mfc/CCmdUI.h"
#include "mfc/CWnd.h"
#include "tracewindows/DbuTraceViewControls.h"
#include "tracewindows/TraceDialogBar.h"

#include <memory>

class DbuTraceCommands;
class UxListModel2;

class DbuTraceMfcWindow : public CWnd
{
public:
    DbuTraceMfcWindow();
    ~DbuTraceMfcWindow() override;

    // The framework hands the view its model; a model without trace commands gets a view whose
    // buttons stay disabled.
    void SetListModel(UxListModel2* model) { controls_.SetListModel(model); }
    // Creates the dialog bar and sets which buttons show.
    void OnInitialUpdate() { controls_.InitialUpdate(); }
    // The framework's idle update of every control of the bar.
    void OnIdleUpdate() { controls_.IdleUpdate(); }
    // The update handler of one command.
    void UpdateCommand(CCmdUI& ui) { controls_.UpdateCommand(ui); }

    TraceDialogBar& Bar() { return *bar_; }
    DbuTraceCommands* Commands() const { return controls_.Commands(); }

protected:
    bool OnCommand(int id) override { return controls_.Command(id); }

private:
    std::unique_ptr<TraceDialogBar> bar_;
    DbuTraceViewControls controls_;
};

#pragma once
// The view of the classic trace windows: the list of a trace window's model with a dialog bar
// of command buttons above it. The view drives the model only through its DbuTraceCommands;
// the bar's buttons are enabled and ticked on each idle update, which also moves the progress
// bar and sets the core label.
#include "mfc/CCmdUI.h"
#include "mfc/CWnd.h"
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
    void SetListModel(UxListModel2* model);
    // Creates the dialog bar and sets which buttons show.
    void OnInitialUpdate();
    // The framework's idle update of every control of the bar.
    void OnIdleUpdate();
    // The update handler of one command.
    void UpdateCommand(CCmdUI& ui);

    TraceDialogBar& Bar() { return *bar_; }
    DbuTraceCommands* Commands() const { return commands_; }

protected:
    bool OnCommand(int id) override;

private:
    void UpdateProgress();
    void UpdateCoreLabel();

    DbuTraceCommands* commands_ = nullptr;
    std::unique_ptr<TraceDialogBar> bar_;
};

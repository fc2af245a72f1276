#pragma once
// What the two trace views do alike with their dialog bar: they drive the list model only
// through its DbuTraceCommands; the bar's buttons are enabled and ticked on each idle update,
// which also moves the progress bar and sets the core label. The views differ in their base
// view, their bar and the label's text.
#include "mfc/CCmdUI.h"
#include "mfc/CWnd.h"
#include "tracewindows/TraceDialogBar.h"

#include <cstdint>
#include <string>

class DbuTraceCommands;
class UxListModel2;

class DbuTraceViewControls
{
public:
    // The label's text for a core.
    using CoreLabelText = std::string (*)(int32_t core);

    DbuTraceViewControls(CWnd& view, TraceDialogBar& bar, CoreLabelText coreLabel);

    // Keeps the model's trace commands; a model without them leaves every button disabled.
    void SetListModel(UxListModel2* model);
    DbuTraceCommands* Commands() const { return commands_; }
    // Creates the bar in the view and sets which buttons show.
    void InitialUpdate();
    // A button's (or the Edit menu's find) command; false for any other id.
    bool Command(int id);
    // The update handler of one command.
    void UpdateCommand(CCmdUI& ui);
    // The framework's idle update of every control of the bar.
    void IdleUpdate();

private:
    void UpdateProgress();
    void UpdateCoreLabel();
    // After a button that toggles the list's display, the keyboard goes back to the list.
    void Refocus();

    CWnd& view_;
    TraceDialogBar& bar_;
    CoreLabelText coreLabel_;
    DbuTraceCommands* commands_ = nullptr;
};

/*
 * Implements the trace pipeline's window link by forwarding each call to the static operations of
 * the trace, function-trace, find and sliding windows, and installs it. InstallTraceWindows
 * registers the find dialog template and builds the find dialog helper, then hands the pipeline
 * the single link object. From that point the providers and the registry reach the windows only
 * through these forwarding methods.
 */
#include "tracewindows/DbuTraceWindows.h"

#include "trace/DbuTraceWindowLink.h"
#include "tracewindows/DbuEditorInterface.h"
#include "tracewindows/DbuSlidingTraceWindow.h"
#include "tracewindows/DbuTraceFuncListWindow.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/DbuTraceWindowFactories.h"
#include "tracewindows/TraceFindDialogHelper.h"
#include "tracewindows/TraceFindListWindow.h"

namespace
{

// Freeze and rows-changed come from a provider's worker; the windows' static operations hand
// them to the user-interface thread. The rest comes from the host's user-interface thread.
class TraceWindowsLinkImpl : public DbuTraceWindowLink
{
public:
    void FreezeTraceWindow(int32_t windowIndex, bool frozen) override
    {
        DbuTraceListWindow::FreezeWindow(windowIndex, frozen);
    }
    void FreezeFunctionTraceWindow(bool frozen) override { DbuTraceFuncListWindow::FreezeWindow(frozen); }
    void TraceRowsChanged(int32_t windowIndex, int64_t rows) override
    {
        DbuTraceListWindow::NotifyRowsChanged(windowIndex, rows);
    }
    void FunctionTraceRowsChanged(int64_t rows) override { DbuTraceFuncListWindow::NotifyRowsChanged(rows); }
    // A refresh of slot 0 also refreshes the function trace, which only slot 0 has. Every slot
    // also refreshes its find window.
    void RefreshTraceWindows(int32_t windowIndex) override
    {
        DbuTraceListWindow::RefreshTraceWindow(windowIndex);
        if (windowIndex == 0)
            DbuTraceFuncListWindow::RefreshFuncTraceWindow();
        TraceFindListWindow::RefreshFindWindow(windowIndex);
    }
    void SelectTraceRow(int32_t windowIndex, int32_t item, bool open) override
    {
        DbuTraceListWindow::SelectTraceRow(windowIndex, item, open);
    }
    void SelectFunctionTraceItem(int32_t item, bool open) override
    {
        DbuTraceFuncListWindow::SelectItem(item, open);
    }
    void ClearFindResults(DbuTraceDataProvider2& provider) override
    {
        TraceFindListWindow::ClearResults(provider);
    }
    void SetFindResults(DbuTraceDataProvider2& provider, const std::vector<int32_t>& items) override
    {
        TraceFindListWindow::SetResults(provider, items);
    }
    void RegisterWindows(int32_t windowIndex, const std::string& traceTitle, const std::string& functionTitle,
                         const std::string& findTitle) override
    {
        // Creating the factories makes each slot's set once, so later calls for the same slot keep
        // the first titles.
        CreateTraceWindowFactories(windowIndex, traceTitle, functionTitle, findTitle);
    }
    std::vector<DkLocation> SourceSelection() override { return TraceSourceSelection(); }
    void StopSlidingScans() override { DbuSlidingTraceWindow::StopSlidingScans(); }
};

} // namespace

DbuTraceWindowLink& TraceWindowsLink()
{
    // A function-local static, so there is one link per process, made on first use.
    static TraceWindowsLinkImpl link;
    return link;
}

void InstallTraceWindows()
{
    DbuTraceGenericFindDlg::RegisterTemplate();
    // Called for its side effect: it builds the process's find dialog helper now instead of at the
    // first find.
    TraceFindDialogHelper::Instance();
    SetTraceWindowLink(&TraceWindowsLink());
}

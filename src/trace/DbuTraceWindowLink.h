#pragma once
// What the trace pipeline needs of the trace windows, find in trace, the call-stack log and the
// front end's window registration, which are built after it: the trace-window subsystem
// installs its implementation of this link. Until then nothing is shown and nothing is told.
//
// The freeze and rows-changed calls come from a provider's worker thread: an implementation
// posts them to the user-interface queue and never touches a window there. Every other call
// comes from the host's threads.
#include "abi/DkLocation.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuTraceDataProvider2;

class DbuTraceWindowLink
{
public:
    virtual ~DbuTraceWindowLink() = default;

    // The trace list window of a window index (0 primary, 1 extra) and the function-trace
    // window, which belongs to the primary trace.
    virtual void FreezeTraceWindow(int32_t /*windowIndex*/, bool /*frozen*/) {}
    virtual void FreezeFunctionTraceWindow(bool /*frozen*/) {}
    // The window now has `rows` rows; -1 redraws it fully.
    virtual void TraceRowsChanged(int32_t /*windowIndex*/, int64_t /*rows*/) {}
    virtual void FunctionTraceRowsChanged(int64_t /*rows*/) {}
    // Rebuilds and redraws the trace, function-trace and find windows of a window index.
    virtual void RefreshTraceWindows(int32_t /*windowIndex*/) {}
    virtual void SelectTraceRow(int32_t /*windowIndex*/, int32_t /*item*/, bool /*open*/) {}
    virtual void SelectFunctionTraceItem(int32_t /*item*/, bool /*open*/) {}

    // Find in trace: the result list of a provider (item numbers from the oldest held item).
    virtual void ClearFindResults(DbuTraceDataProvider2& /*provider*/) {}
    virtual void SetFindResults(DbuTraceDataProvider2& /*provider*/, const std::vector<int32_t>& /*items*/) {}
    // The code locations of the source lines selected in the editor.
    virtual std::vector<DkLocation> SourceSelection() { return {}; }

    // A provider was installed for a window index: make its windows known to the framework
    // (once per process and index) with these titles; the function-trace title is empty for
    // the extra trace.
    virtual void RegisterWindows(int32_t /*windowIndex*/, const std::string& /*traceTitle*/,
                                 const std::string& /*functionTitle*/, const std::string& /*findTitle*/)
    {
    }
    // Session end, before the providers go.
    virtual void ShutdownCallStackLog() {}
    // Before sliding sources go (at session end, or replaced): nothing reads them on another
    // thread any more.
    virtual void StopSlidingScans() {}
};

// Installs the link (not owned); null restores the silent default.
void SetTraceWindowLink(DbuTraceWindowLink* link);
DbuTraceWindowLink& TraceWindowLink();

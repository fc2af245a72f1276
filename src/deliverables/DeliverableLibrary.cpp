// The library entry of each deliverable: its language module is loaded when the library is loaded and
// freed when it is unloaded; the host reaches the driver through the exports kept here (the three
// entry points, and the framework's door to its own windows and user-interface queue).
#include "abi/DkDriverFunctions.h"
#include "breakpoints/DbuBreakpointWindows.h"
#include "breakpoints/TableBreakpointServices.h"
#include "disasm/DbuKernelInstrInfoServices.h"
#include "flash/DkFlashHostCommands.h"
#include "frontend/ArmDriverSessionServices.h"
#include "frontend/TdFrontendSessionServices.h"
#include "logs/DbuLogInstallation.h"
#include "logs/DbuLogWindowSupport.h"
#include "norfra/UxHostDoor.h"
#include "power/DbuDataSampleInstallation.h"
#include "power/DbuMemUsageStarter.h"
#include "power/DbuPowerInstallation.h"
#include "profiling/DbuProfilingTraceLink.h"
#include "profiling/TdProfilingSessionServices.h"
#include "runtime/GuiModule.h"
#include "runtime/ResString.h"
#include "timeline/DbuCallStackStripe.h"
#include "timeline/DbuGraphWindow.h"
#include "timeline/DbuTimelineGraphWindowFactory.h"
#include "timeline/DbuTimelineSessionServices.h"
#include "trace/TdTraceInstallation.h"
#include "tracewindows/DbuCallStackFeed.h"
#include "tracewindows/DbuEditorInterface.h"
#include "tracewindows/DbuTraceTimeMarker.h"
#include "tracewindows/DbuTraceWindows.h"
#include "win/WinModule.h"

namespace
{

// Keeps the exports in the library although nothing inside calls them.
[[gnu::used]] void* const kExports[] = {
    reinterpret_cast<void*>(&DriverApi_5),
    reinterpret_cast<void*>(&UxStartGuiModule),
    reinterpret_cast<void*>(&UxShutDownGuiModule),
    reinterpret_cast<void*>(&UxGetHostDoor),
};

// The library's hold on its language module, taken when the library is loaded. A static
// object rather than a pair of constructor and destructor functions: its destructor runs
// before those of the static objects made while it was built (the framework's registry of
// resource modules among them), also when the process ends without unloading the library,
// where a destructor function would run after them and touch freed memory.
class LanguageModuleAttachment
{
public:
    LanguageModuleAttachment()
    {
        HMODULE own = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(this), &own);
        InitResourceModule(own);
        record_.hModule = own;
        record_.hResource = own;
        RegisterLanguageDll(record_);
    }
    ~LanguageModuleAttachment() { UnloadLanguageDll(record_); }
    LanguageModuleAttachment(const LanguageModuleAttachment&) = delete;
    LanguageModuleAttachment& operator=(const LanguageModuleAttachment&) = delete;

private:
    DbuResourceModuleRecord record_;
};

LanguageModuleAttachment attachment;

// The trace windows answer the trace pipeline from the start.
const bool traceWindowsInstalled = (InstallTraceWindows(), true);

// Every trace engine and provider; at connect the probe and the core choose the session's.
const bool traceInstalled = (InstallTrace(), true);

// The logs and profiling over the trace just installed.
const bool logsInstalled = (InstallLogs(), true);
// Profiling's function table, code coverage and manager, over the logs' services (which keep
// the trace's).
const bool profilingInstalled = (InstallProfilingOver<DbuLogSessionServices>(), true);
// The timeline's stripe kinds, registered at each session start, over all of those.
const bool timelineInstalled =
    (InstallTimelineOver<TdProfilingSessionServicesOver<DbuLogSessionServices>>(), true);
// The driver's dialogs, the user commands' runs and the ETM/SWO tool bar, and behind a front end
// apart from the host the driver's remote-call service, over all of those.
const bool frontendInstalled =
    (InstallArmDriverServiceOver<TdFrontendSessionServicesOver<
         DbuTimelineSessionServicesOver<TdProfilingSessionServicesOver<DbuLogSessionServices>>>>(),
     true);

// The host reaches the front-end connection and the driver's services by name.
const bool frontendCommandsInstalled = (InstallFrontendHostCommands(), true);

// The flash loader's description files and self test, which the host reaches by name.
const bool flashCommandsInstalled = (InstallFlashHostCommands(), true);

// Power logging: the probe side's power sampling makes the power log at session start.
const bool powerInstalled = (InstallPower(), true);
// The memory usage log of sessions whose project defines $MEMORY_USAGE$.
const bool memUsageInstalled = (InstallMemUsage(), true);

// Data sampling: each session start makes the data-sample manager over the power log's work.
const bool dataSamplingInstalled = (InstallDataSampling(), true);

// The host's wait for what the library does on its own threads also waits for the call-stack
// stripes' computations: installed after every other part of that wait, over all of them.
const bool callStackStripeWorkWatched = (DbuWatchCallStackStripeWork(), true);

// Editor windows offer to find their source line in the trace, from load to unload.
struct TraceEditorLinkInstallation
{
    TraceEditorLinkInstallation() { InstallTraceEditorLink(); }
    ~TraceEditorLinkInstallation() { RemoveTraceEditorLink(); }
    TraceEditorLinkInstallation(const TraceEditorLinkInstallation&) = delete;
    TraceEditorLinkInstallation& operator=(const TraceEditorLinkInstallation&) = delete;
};

TraceEditorLinkInstallation traceEditorLink;

// The breakpoint windows can be opened from the start.
const bool breakpointWindowsRegistered = (DbuRegisterBreakpointWindows(), true);

// Core 0's call records reach the call-stack log from the start.
const bool callStackFeedInstalled = (InstallCallStackFeed(), true);

// What the trace windows, the function trace and the call-stack log know of each traced
// address (its kind, size, branch target, source and disassembly) comes from the kernel,
// whether it starts an exception handler from the driver core, and whether it starts a function
// of the profiling function table from profiling, from load to unload.
struct InstrInfoServicesInstallation
{
    InstrInfoServicesInstallation()
    {
        services.SetFunctionStartQuery(&ProfilingFunctionStartsAt);
        SetInstrInfoServices(&services);
    }
    ~InstrInfoServicesInstallation() { SetInstrInfoServices(nullptr); }
    InstrInfoServicesInstallation(const InstrInfoServicesInstallation&) = delete;
    InstrInfoServicesInstallation& operator=(const InstrInfoServicesInstallation&) = delete;

    DbuKernelInstrInfoServices services;
};

InstrInfoServicesInstallation instrInfoServices;

// The driver core reaches the breakpoint system, built after it, through the services installed
// here, and hands it the hits of every stop.
struct BreakpointServicesInstallation
{
    BreakpointServicesInstallation()
    {
        SetBreakpointServices(&TheTableBreakpointServices());
        SetBreakHitDispatcher(&TheTableBreakHitDispatcher());
    }
    ~BreakpointServicesInstallation()
    {
        SetBreakHitDispatcher(nullptr);
        SetBreakpointServices(nullptr);
    }
    BreakpointServicesInstallation(const BreakpointServicesInstallation&) = delete;
    BreakpointServicesInstallation& operator=(const BreakpointServicesInstallation&) = delete;
};

BreakpointServicesInstallation breakpointServices;

// The graph windows' factories, made as their stripe kinds are first registered, go when the
// library is unloaded: the host opens each window by its factory's name.
struct TimelineWindowInstallation
{
    TimelineWindowInstallation()
    {
        DbuInstallGraphWindows();
        DbuSetTimeMarkerSink(&TimelineShowTimeMarker);
        DbuSetTraceTimeMarkerSink(&TimelineShowTimeMarker);
    }
    ~TimelineWindowInstallation()
    {
        DbuSetTraceTimeMarkerSink(nullptr);
        DbuSetTimeMarkerSink(nullptr);
        DbuRemoveGraphWindows();
    }
    TimelineWindowInstallation(const TimelineWindowInstallation&) = delete;
    TimelineWindowInstallation& operator=(const TimelineWindowInstallation&) = delete;
};

TimelineWindowInstallation timelineWindow;

} // namespace

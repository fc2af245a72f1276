#pragma once
// The per-core registry of trace providers: the one place where the system finds the trace of a
// core. Each of 8 cores has a primary provider (the instruction trace of the probe's trace
// engine) and an extra provider (a second source, the SWO trace), each with the feature client
// that switches its capture. Installing a provider ties it to its windows and to its saved
// settings (storage "Debug", sections "Trace1" and "Trace2"); session end stores the settings
// and shuts every provider down.
//
// Installation and session end run on the host's threads at session start and end; other
// threads (workers, the kernel's notifications) only read the table.
#include "abi/DkLocation.h"
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DbuTraceDataProvider2;

constexpr int32_t kTraceCores = 8;

// The core of the kernel's current execution context; 0 when that number is not a core of the
// session.
int32_t GetCurrentTraceCore();
DbuTraceDataProvider2* GetTraceProvider(bool extra, int32_t core);
DbuTraceDataProvider2* GetCurrentTraceProvider(bool extra);
// The switch of the provider's feature client (primary or extra, as the provider is installed).
bool IsTraceProviderEnabled(const DbuTraceDataProvider2* provider);
void SetTraceProviderEnabled(DbuTraceDataProvider2* provider, bool on);
// Whether the trace windows evaluate expressions (off: nothing switches it on).
bool TraceWindowsFlagGet();
void TraceWindowsFlagSet();
// "FULL_TRACE_PRIMARY_CORE<n>" / "FULL_TRACE_EXTRA_CORE<n>".
std::string FullTraceFeatureName(int32_t core, bool extra);
// "TRACE_FOR_TRACE_PRIMARY_CORE<n>" / "TRACE_FOR_TRACE_EXTRA_CORE<n>".
std::string TraceClientName(int32_t core, bool extra);
// Whether the kernel said trace may be shown (notification 7); the window commands wait for it.
bool IsTraceReady();
void SetTraceReady();

void RefreshTraceWindowsOfCore(int32_t windowIndex);
void OpenPrimaryTraceSettingsDialog();
void OpenExtraTraceSettingsDialog();
// Shows the primary trace at a time: selects the item in the trace and function-trace windows
// and gives its location. False when no item lies at that time.
bool TraceGoToTime(Dbu::Trace::Timestamp time, DkLocation* location);
bool TraceExtraGoToTime(uint64_t time);

// Installs the provider of its core (GetCoreIndex), which the registry owns from then on. False
// (and the provider gone) for a core outside 0..7. A provider already installed in that place is
// shut down and deleted first.
bool InstallTraceProvider(std::unique_ptr<DbuTraceDataProvider2> provider, const std::string& traceTitle,
                          const std::string& functionTitle, const std::string& findTitle);
bool InstallExtraTraceProvider(std::unique_ptr<DbuTraceDataProvider2> provider, const std::string& traceTitle,
                               const std::string& findTitle);
// The same for a further core, without windows: the settings keys carry the core number.
bool InstallTraceProviderForCore(std::unique_ptr<DbuTraceDataProvider2> provider);
bool InstallExtraTraceProviderForCore(std::unique_ptr<DbuTraceDataProvider2> provider);

// The full-trace feature managers of a core (primary and extra), made when missing, so that
// clients can ask for a core's trace before its provider is installed.
void CreateFullTraceClientManagers(int32_t core);

// Session end, in this order.
void SaveAndShutdownTraceProviders();
void DestroyTraceProviderTable();

// Diagnostics of core 0's primary provider.
void TraceReport(bool reset);
void TraceGetPcs(int32_t count, std::vector<uint32_t>& out);

// The registry's menu commands.
namespace TraceCommand
{
constexpr uint32_t kOpenTrace = 37407;
constexpr uint32_t kOpenFunctionTrace = 37416;
constexpr uint32_t kOpenExtraTrace = 37433;
constexpr uint32_t kFindSourceInTrace = 37450;
// What the open commands post to the main window.
constexpr uint32_t kShowTraceWindow = 37428;
constexpr uint32_t kShowFunctionTraceWindow = 37429;
constexpr uint32_t kShowExtraTraceWindow = 37434;
} // namespace TraceCommand

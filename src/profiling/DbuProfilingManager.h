#pragma once
// The one owner of function profiling in a session: which sources the session has (trace, PC
// sampling), the current mode and whether profiling is on in it, the settings kept from one
// session to the next, the refresh of the host's views while profiles grow, and the driver
// core's coverage and instruction-profiling channels over the instruction counts.
//
// Modes: 0 calls from trace, 1 flat from trace, 2 flat from PC sampling. Sources: 1 trace,
// 2 PC sampling.
//
// The refresh thread ("Profiler bg updater") belongs to the manager: it runs from the
// manager's making (and again from each session's start after a session's end stopped it)
// until the manager goes, which joins it.
#include "profiling/DbuConsumerProgress.h"
#include "profiling/DbuProfilerData.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DbuFlatProfiler;
class DbuInstrCountStore;
class DbuProfilingFunctionTable;
class DbuSamplingSymbiont;
struct DkLocation;

namespace Dbu::Profiling
{
class CallsProfiler;
}
namespace Dbu::Trace
{
class Timestamp;
}

class DbuProfilingManager
{
public:
    static constexpr int32_t kCallsMode = 0;
    static constexpr int32_t kFlatTraceMode = 1;
    static constexpr int32_t kSamplingMode = 2;
    static constexpr int32_t kTraceSource = 1;
    static constexpr int32_t kSamplingSource = 2;

    // What a manager works on. The process-wide one takes the process-wide profilers and tells
    // the host to refresh with kernel notification 26.
    struct Parts
    {
        DbuFlatProfiler* flat = nullptr;
        Dbu::Profiling::CallsProfiler* calls = nullptr;
        DbuProfilingFunctionTable* table = nullptr;
        std::function<void()> refreshHost;
        // The refresh thread looks for new data this often, and rests this long after a refresh.
        std::chrono::milliseconds poll{100};
        std::chrono::milliseconds pause{500};
    };

    explicit DbuProfilingManager(const Parts& parts);
    ~DbuProfilingManager();
    DbuProfilingManager(const DbuProfilingManager&) = delete;
    DbuProfilingManager& operator=(const DbuProfilingManager&) = delete;

    static DbuProfilingManager& Instance();

    // Session start, in the driver core's order.
    void Startup(uint32_t context);
    void SetDefaultMode(int32_t mode);
    void AddSource(int32_t source);
    void RegisterWindows();
    // Every kernel notification 7: the settings (once per session, starting from the default
    // mode), the cores' trace hooks; a refresh thread that a session's end stopped runs again.
    void Start();
    void Shutdown();
    // The application was downloaded: the function table is built anew from its symbols now,
    // whatever it was built from before (the program loaded before, a flash loader that ran,
    // or no program at all); the rows of the profile in force follow on the user-interface
    // thread, which the window reads them on.
    void ApplicationDownloaded();

    // The channels: "IC_FOR_CC" (coverage) and "IC_FOR_IP" (instruction profiling).
    bool EnableIcForCc(bool on);
    bool EnableIcForIp(bool on);
    void ClearInstructionCounts();
    void ClearCoverageCounts();
    // -1 (nothing written) when the location is not in the counted zone or the range runs past
    // the top of the core's 32-bit memory; else 0.
    int32_t GetCoverageFlags(const DkLocation& location, uint32_t count, uint8_t* out);
    int32_t GetInstructionCounts(const DkLocation& location, uint32_t count, uint32_t* out);
    bool IsCoverageChannelAvailable();
    bool IsProfilingChannelAvailable();
    bool IsCoverageClientOn();
    bool IsProfilingClientOn();

    bool IsEnabled();
    bool SetEnabled(bool on);
    int32_t GetMode();
    int32_t GetDefaultMode();
    bool SetMode(int32_t mode);
    bool IsSourceAvailable(int32_t source);
    bool IsModeAvailable(int32_t mode);
    bool IsSamplingAvailable();
    bool IsSamplingActive();
    bool IsGraph();
    void SetGraph(bool on);

    int32_t GetRows(std::vector<DbuProfilerData*>& out);
    void SetupColumns(std::vector<DbuProfilingColumn>& columns);
    // The window's direction: true puts the largest value first in every numeric column and
    // sorts names from A on.
    const DbuProfilerDataLess* GetSortLess(int32_t column, bool direction);
    void ClearProfile();
    void ShowFunction(const std::string& name);
    void WriteProfile(std::ostream& stream, int32_t sortColumn);
    // False (and a warning in the host's log) when the file cannot be written.
    bool WriteLogFile(const std::string& path);
    DbuPendingData HasPendingData(uint32_t windowMs);
    void SetTimeRange(const Dbu::Trace::Timestamp& start, const Dbu::Trace::Timestamp& end,
                      const std::string& label);

    // Owned from here on; a new one replaces (and deletes) the one before.
    void SetSymbiont(DbuSamplingSymbiont* symbiont);
    DbuSamplingSymbiont* GetSymbiont();
    bool IsSymbiontShown();
    void SetSymbiontShown(bool on);

    void MarkDirty();
    // The counter store while counting is on with trace as its source; null otherwise.
    DbuInstrCountStore* GetTraceHookCounters();
    void OnIdle(int32_t, int32_t) {}

    // The function names whose flat rows count nothing.
    std::set<std::string> Exclusions();

    // Kernel notifications as the subscriber hears them.
    void Notify(uint8_t code);
    // One round of the refresh thread after its wait: a refresh when something was marked
    // since; answers whether it told the host.
    bool RefreshRound();
    bool IsRefreshThreadRunning();

    // The parts' calls profiler and flat profiler.
    Dbu::Profiling::CallsProfiler& Calls();
    DbuFlatProfiler& Flat();

private:
    // The mode and the settings the project kept, once per session after Startup.
    void LoadSettings();
    // Moves profiling and the channels' counting to the mode; profiling is on afterwards when
    // `switchOn` or when it was on before.
    void SwitchMode(int32_t mode, bool switchOn);
    // Waits (bounded) until the trace of the run before a reset has reached the profilers.
    void AwaitTraceBeforeRestart();
    // While profiling is on: the current mode's profiler makes its rows anew, of the program
    // now loaded, with an empty profile (the flat rows the user excluded stay excluded), and
    // the window shows them.
    void RemakeRows();

    class Impl;
    std::unique_ptr<Impl> impl_;
};

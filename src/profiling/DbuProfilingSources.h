#pragma once
// What ties the profilers to their data sources and to the profiling window: the feature
// clients through which profiling asks for trace or PC sampling, the switch of each profiling
// mode, the column sets of the calls and flat profiles and the entries of the window's menu.
#include "profiling/DbuProfilerData.h"

#include <cstdint>
#include <string_view>
#include <vector>

class DbuFeatureClient;
class DbuFlatProfiler;

namespace Dbu::Profiling
{
class CallsProfiler;
}

// Keeps the trace of core 0 running while calls or flat-trace profiling is on.
DbuFeatureClient& GetTraceForProfilingClient();
// Keeps SWO PC sampling on while sampling profiling is on.
DbuFeatureClient& GetSamplingForProfilingClient();
// The "PC_SAMPLING" manager, made only when the session has none yet: the SWO engine's own
// manager switches the same engine and keeps the clients it already counts.
void EnsurePcSamplingFeatureManager();

// The mode switches: each answers the requested state and asks the profiling window to rebuild.
bool SwitchCallsMode(Dbu::Profiling::CallsProfiler& calls, bool on);
bool SwitchFlatTraceMode(DbuFlatProfiler& flat, bool on);
bool SwitchFlatSamplingMode(DbuFlatProfiler& flat, bool on);

void AddCallsColumns(std::vector<DbuProfilingColumn>& columns);
void AddFlatColumns(std::vector<DbuProfilingColumn>& columns);

// The profiling window's menu: a text beginning with ">" opens a submenu, "<" closes it, an
// empty text is a separator; `filtering` marks the entries of the flat modes' filter submenu.
struct DbuProfilingMenuEntry
{
    std::string_view text;
    uint32_t textId = 0; // 0: the built-in text stays
    int32_t command = 0;
    bool filtering = false;
};

namespace ProfilingMenu
{
constexpr int32_t kEnable = 0;
constexpr int32_t kCallsSource = 1;
constexpr int32_t kFlatSource = 2;
constexpr int32_t kSamplingSource = 3;
constexpr int32_t kClear = 4;
constexpr int32_t kSymbiont = 6;
constexpr int32_t kCheckAll = 7;
constexpr int32_t kUncheckAll = 8;
constexpr int32_t kLoadFilter = 9;
constexpr int32_t kSaveFilter = 10;
constexpr int32_t kSaveToFile = 11;
constexpr int32_t kShowSource = 12;

inline constexpr DbuProfilingMenuEntry kEnableGroup[] = {
    {"Enable", 25733, kEnable}, {"", 0, 0}, {"Clear", 25736, kClear}};
inline constexpr DbuProfilingMenuEntry kSeparator[] = {{"", 0, 0}};
inline constexpr DbuProfilingMenuEntry kSourceEntries[] = {{"Source: trace (calls)", 25832, kCallsSource},
                                                           {"Source: trace (flat)", 25831, kFlatSource},
                                                           {"Source: sampling", 25740, kSamplingSource}};
inline constexpr DbuProfilingMenuEntry kFilteringGroup[] = {{">Filtering", 25911, 0, true},
                                                            {"Check all", 25912, kCheckAll, true},
                                                            {"Uncheck all", 25913, kUncheckAll, true},
                                                            {"Load...", 25914, kLoadFilter, true},
                                                            {"Save...", 25915, kSaveFilter, true},
                                                            {"<", 0, 0, false}};
inline constexpr DbuProfilingMenuEntry kFileGroup[] = {{"Save to File...", 25783, kSaveToFile},
                                                       {"Show Source", 0, kShowSource}};
} // namespace ProfilingMenu

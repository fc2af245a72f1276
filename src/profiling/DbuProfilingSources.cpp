#include "profiling/DbuProfilingSources.h"

#include "driver/TdInterruptTarget.h"
#include "profiling/CallsProfiler.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuProfilingTexts.h"
#include "profiling/DbuProfilingWindowProvider2.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/PcSequenceToRawTransformer.h"

#include <memory>
#include <mutex>

namespace
{

class PcSamplingFeatureManager : public DbuFeatureManager
{
public:
    PcSamplingFeatureManager() : DbuFeatureManager("PC_SAMPLING", LoadStr(ProfilingText::kPcSamplingFeature))
    {
    }
    bool SetActive(bool on) override
    {
        SwoSetPcSamplingEnabled(on);
        return on;
    }
};

DbuFeatureClient& MakeClientOnce(std::unique_ptr<DbuFeatureClient>& client, std::once_flag& once,
                                 const std::string& category, const char* name, uint32_t text)
{
    std::call_once(once,
                   [&]
                   {
                       EnsureFeatureMaps();
                       client = std::make_unique<DbuFeatureClient>(category, name, LoadStr(text));
                   });
    return *client;
}

void AddColumn(std::vector<DbuProfilingColumn>& columns, uint32_t title, int32_t width,
               DbuProfilingColumn::Style style)
{
    columns.push_back({LoadStrW(title), width, style});
}

} // namespace

DbuFeatureClient& GetTraceForProfilingClient()
{
    static std::unique_ptr<DbuFeatureClient> client;
    static std::once_flag once;
    return MakeClientOnce(client, once, FullTraceFeatureName(0, false), "TRACE_FOR_PROF_MEGA",
                          ProfilingText::kTraceForProfiling);
}

DbuFeatureClient& GetSamplingForProfilingClient()
{
    static std::unique_ptr<DbuFeatureClient> client;
    static std::once_flag once;
    return MakeClientOnce(client, once, "PC_SAMPLING", "SAMPLING_FOR_PROFILING_MEGA",
                          ProfilingText::kSamplingForProfiling);
}

void EnsurePcSamplingFeatureManager()
{
    static std::unique_ptr<PcSamplingFeatureManager> manager;
    static std::mutex mutex;
    EnsureFeatureMaps();
    std::lock_guard lock(mutex);
    if (!manager && !FindFeatureManager("PC_SAMPLING"))
        manager = std::make_unique<PcSamplingFeatureManager>();
}

bool SwitchCallsMode(Dbu::Profiling::CallsProfiler& calls, bool on)
{
    EnablePcSequenceToRaw(on);
    calls.SetEnabled(on);
    calls.SetActive(on);
    GetTraceForProfilingClient().Request(on);
    DbuProfilingWindowProvider2::RefreshInstance(true);
    return on;
}

bool SwitchFlatTraceMode(DbuFlatProfiler& flat, bool on)
{
    flat.SetEnabled(on, false);
    flat.AttachTraceConsumer(on);
    GetTraceForProfilingClient().Request(on);
    DbuProfilingWindowProvider2::RefreshInstance(true);
    return on;
}

bool SwitchFlatSamplingMode(DbuFlatProfiler& flat, bool on)
{
    flat.AttachSamplingConsumer(on);
    flat.SetEnabled(on, true);
    GetSamplingForProfilingClient().Request(on);
    DbuProfilingWindowProvider2::RefreshInstance(true);
    return on;
}

void AddCallsColumns(std::vector<DbuProfilingColumn>& columns)
{
    using Style = DbuProfilingColumn::Style;
    AddColumn(columns, ProfilingText::kFunctionColumn, 220, Style::Name);
    AddColumn(columns, ProfilingText::kCallsColumn, 80, Style::Count);
    AddColumn(columns, ProfilingText::kFlatTimeColumn, 80, Style::Count);
    AddColumn(columns, ProfilingText::kFlatPercentColumn, 100, Style::Percent);
    AddColumn(columns, ProfilingText::kAccumulatedTimeColumn, 80, Style::Count);
    AddColumn(columns, ProfilingText::kAccumulatedPercentColumn, 100, Style::Percent);
}

void AddFlatColumns(std::vector<DbuProfilingColumn>& columns)
{
    using Style = DbuProfilingColumn::Style;
    AddColumn(columns, ProfilingText::kFunctionColumn, 220, Style::Name);
    AddColumn(columns, ProfilingText::kSampleCountColumn, 80, Style::Count);
    AddColumn(columns, ProfilingText::kSamplePercentColumn, 100, Style::Percent);
    columns.push_back({L"Address", 150, Style::Count});
}

#include "profiling/TdProfilingSessionServices.h"

#include "driver/TdApplicationDownload.h"
#include "norfra/UxBackgroundWork.h"
#include "norfra/UxHostCommands.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingManager.h"

#include "profiling/DbuProfilingTraceLink.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include <abi/DkLocation.h>

void TdProfilingServicesPart::CoverPrimaryTrace()
{
    DbuTraceDataProvider2* provider = GetTraceProvider(false, 0);
    if (!provider)
        return;
    auto coverage = std::make_unique<DbuTraceDataProviderWithCodeCoverage>(*provider);
    coverage->Coverage().Enable();
    std::lock_guard lock(mutex_);
    coverage_ = std::move(coverage);
}

void TdProfilingServicesPart::DropCoverage()
{
    std::unique_ptr<DbuTraceDataProviderWithCodeCoverage> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(coverage_);
}

int32_t TdProfilingServicesPart::SaveCoverage()
{
    std::lock_guard lock(mutex_);
    return coverage_ ? coverage_->SaveCoverage() : kNoCoverage;
}

int32_t TdProfilingServicesPart::LoadCoverage()
{
    std::lock_guard lock(mutex_);
    return coverage_ ? coverage_->LoadCoverage() : kNoCoverage;
}

namespace
{

constexpr uint32_t kCoverageChannel = 100;
constexpr uint32_t kInstructionChannel = 102;

// The work installed before profiling's (decoding trace, converting logs).
std::atomic<UxBackgroundWorkProbe> earlierWorkProbe{nullptr};
std::atomic<bool> profilingMade{false};

// A profile is shown as the user finds it once its consumers took what the trace brought.
bool AnyProfilingWorkUnderWay()
{
    const UxBackgroundWorkProbe earlier = earlierWorkProbe;
    if (earlier && earlier())
        return true;
    if (!profilingMade)
        return false;
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    return manager.IsEnabled() && manager.HasPendingData(0).pending;
}

DbuProfilingTraceLink& TheProfilingTraceLink()
{
    static DbuProfilingTraceLink link(DbuProfilingFunctionTable::Instance());
    return link;
}

} // namespace

void TdProfilingServicesPart::MakeManager()
{
    TheProfilingTraceLink().SetManager(&DbuProfilingManager::Instance());
    profiling_ = true;
    profilingMade = true;
}

void TdProfilingServicesPart::Startup(int context)
{
    MakeManager();
    DbuProfilingManager::Instance().Startup(static_cast<uint32_t>(context));
}

void TdProfilingServicesPart::AddSource(int source)
{
    DbuProfilingManager::Instance().AddSource(source);
}

void TdProfilingServicesPart::SetDefaultMode(int mode)
{
    DbuProfilingManager::Instance().SetDefaultMode(mode);
}

void TdProfilingServicesPart::RegisterWindows()
{
    DbuProfilingManager::Instance().RegisterWindows();
}

void TdProfilingServicesPart::Shutdown()
{
    if (profiling_)
        DbuProfilingManager::Instance().Shutdown();
}

void TdProfilingServicesPart::Start()
{
    if (profiling_)
        DbuProfilingManager::Instance().Start();
}

void TdProfilingServicesPart::ApplicationDownloaded()
{
    if (profiling_)
        DbuProfilingManager::Instance().ApplicationDownloaded();
}

bool TdProfilingServicesPart::IsTraceSourceReady()
{
    return profiling_ && DbuProfilingManager::Instance().IsCoverageChannelAvailable();
}

bool TdProfilingServicesPart::IsSamplingSourceReady()
{
    return profiling_ && DbuProfilingManager::Instance().IsProfilingChannelAvailable();
}

bool TdProfilingServicesPart::IsInstructionCountClientEnabled(uint32_t channel)
{
    if (!profiling_)
        return false;
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    return channel == kCoverageChannel ? manager.IsCoverageClientOn() : manager.IsProfilingClientOn();
}

int16_t TdProfilingServicesPart::ClearInstructionCounts()
{
    if (profiling_)
        DbuProfilingManager::Instance().ClearInstructionCounts();
    return 0;
}

int16_t TdProfilingServicesPart::EnableInstructionCounts(uint32_t channel, bool on)
{
    if (!profiling_)
        return -1;
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    if (channel == kCoverageChannel)
        manager.EnableIcForCc(on);
    else
        manager.EnableIcForIp(on);
    return 0;
}

int16_t TdProfilingServicesPart::ReadChannel(uint32_t channel, const DkLocation& at, uint32_t count,
                                             void* buffer)
{
    if (!profiling_)
        return -1;
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    if (channel == kCoverageChannel)
        return static_cast<int16_t>(manager.GetCoverageFlags(at, count, static_cast<uint8_t*>(buffer)));
    if (channel == kInstructionChannel)
        return static_cast<int16_t>(manager.GetInstructionCounts(at, count, static_cast<uint32_t*>(buffer)));
    return -1;
}

TdProfilingServicesPart& TdProfilingServicesPart::Instance()
{
    static TdProfilingServicesPart part;
    return part;
}

void InstallProfilingParts()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       DbuProfilingTraceLink& link = TheProfilingTraceLink();
                       SetProfilingLink(&link);
                       earlierWorkProbe = UxGetBackgroundWorkProbe();
                       UxSetBackgroundWorkProbe(&AnyProfilingWorkUnderWay);
                       Dbu::Trace::TimepieceRegistry::AddClockChangedHook(&NotifyCpuClockChanged);
                       TdProfilingServicesPart& part = TdProfilingServicesPart::Instance();
                       UxRegisterHostCommand("coverage.save", [&part] { return part.SaveCoverage(); });
                       UxRegisterHostCommand("coverage.load", [&part] { return part.LoadCoverage(); });
                       AddApplicationDownloadHook(
                           [] { TdProfilingServicesPart::Instance().ApplicationDownloaded(); });
                   });
}

void InstallProfiling()
{
    InstallProfilingOver<TdTraceSessionServices>();
}

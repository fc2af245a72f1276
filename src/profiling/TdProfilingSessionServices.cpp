#include "profiling/TdProfilingSessionServices.h"

#include "norfra/UxHostCommands.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingTraceLink.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"

void TdProfilingSessionServices::CreateMtbTraceProvider()
{
    DropCoverage();
    TdTraceSessionServices::CreateMtbTraceProvider();
    CoverPrimaryTrace();
}

void TdProfilingSessionServices::CreateEtm3TraceProvider()
{
    DropCoverage();
    TdTraceSessionServices::CreateEtm3TraceProvider();
    CoverPrimaryTrace();
}

void TdProfilingSessionServices::CreateEtmTraceProvider()
{
    DropCoverage();
    TdTraceSessionServices::CreateEtmTraceProvider();
    CoverPrimaryTrace();
}

void TdProfilingSessionServices::DestroyTraceProviderTable()
{
    DropCoverage();
    TdTraceSessionServices::DestroyTraceProviderTable();
}

void TdProfilingSessionServices::CoverPrimaryTrace()
{
    DbuTraceDataProvider2* provider = GetTraceProvider(false, 0);
    if (!provider)
        return;
    auto coverage = std::make_unique<DbuTraceDataProviderWithCodeCoverage>(*provider);
    coverage->Coverage().Enable();
    std::lock_guard lock(mutex_);
    coverage_ = std::move(coverage);
}

void TdProfilingSessionServices::DropCoverage()
{
    std::unique_ptr<DbuTraceDataProviderWithCodeCoverage> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(coverage_);
}

int32_t TdProfilingSessionServices::SaveCoverage()
{
    std::lock_guard lock(mutex_);
    return coverage_ ? coverage_->SaveCoverage() : kNoCoverage;
}

int32_t TdProfilingSessionServices::LoadCoverage()
{
    std::lock_guard lock(mutex_);
    return coverage_ ? coverage_->LoadCoverage() : kNoCoverage;
}

void InstallProfiling(TdProfilingSessionServices& services)
{
    static DbuProfilingTraceLink link(DbuProfilingFunctionTable::Instance());
    SetProfilingLink(&link);
    SetSessionServices(&services);
    Dbu::Trace::TimepieceRegistry::SetClockChangedHook(&NotifyCpuClockChanged);
    UxRegisterHostCommand("coverage.save", [&services] { return services.SaveCoverage(); });
    UxRegisterHostCommand("coverage.load", [&services] { return services.LoadCoverage(); });
}

#include "profiling/DbuProfilingTraceLink.h"

#include "profiling/CallsProfiler.h"
#include "profiling/DbuCodeCoverage.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuInstrCountStore.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingManager.h"

DbuProfilingTraceLink::DbuProfilingTraceLink(DbuProfilingFunctionTable& table) : table_(table) {}

uint32_t DbuProfilingTraceLink::FindFunction(uint64_t address)
{
    return table_.FunctionIdAt(address);
}

std::string DbuProfilingTraceLink::FunctionName(uint32_t identifier)
{
    return table_.FunctionName(identifier);
}

void DbuProfilingTraceLink::BuildFunctionTable()
{
    table_.Build();
}

std::unique_ptr<DbuCodeCoverageApi> DbuProfilingTraceLink::CreateCodeCoverage()
{
    return std::make_unique<DbuCodeCoverage>(false);
}

void DbuProfilingTraceLink::MarkProfileDirty()
{
    if (DbuProfilingManager* manager = manager_.load())
        manager->MarkDirty();
}

void DbuProfilingTraceLink::OnPrimaryTrace(int32_t core, const Dbu::Trace::PcSequence& items,
                                           const Dbu::Trace::RawBatch& records)
{
    DbuProfilingManager* manager = manager_.load();
    if (!manager)
        return;
    if (DbuInstrCountStore* counters = manager->GetTraceHookCounters())
        counters->CountSequence(items);
    if (manager->Flat().IsTraceConsumerAttached())
        manager->Flat().Count(items);
    Dbu::Profiling::CallsProfiler& calls = manager->Calls();
    if (core == 0 && calls.WasActivated() && calls.IsEnabled())
    {
        Dbu::Trace::RawBatch batch(records);
        calls.Consume(&batch);
    }
}

void DbuProfilingTraceLink::SetManager(DbuProfilingManager* manager)
{
    manager_ = manager;
}

bool ProfilingFunctionStartsAt(uint64_t address)
{
    return DbuProfilingFunctionTable::Instance().FunctionIdAt(address) != 0;
}

#include "profiling/DbuProfilingTraceLink.h"

#include "profiling/DbuCodeCoverage.h"
#include "profiling/DbuProfilingFunctionTable.h"

DbuProfilingTraceLink::DbuProfilingTraceLink(DbuProfilingFunctionTable& table) : table_(table) {}

uint32_t DbuProfilingTraceLink::FindFunction(uint64_t address)
{
    const DbuProfilingFunctionTable::Entry* entry = table_.FindFunction(address);
    return entry ? entry->id : 0;
}

std::string DbuProfilingTraceLink::FunctionName(uint32_t identifier)
{
    const DbuProfilingFunctionTable::Entry* entry = table_.FindById(identifier);
    return entry ? entry->qualifiedName : std::string();
}

void DbuProfilingTraceLink::BuildFunctionTable()
{
    table_.Build();
}

std::unique_ptr<DbuCodeCoverageApi> DbuProfilingTraceLink::CreateCodeCoverage()
{
    return std::make_unique<DbuCodeCoverage>(false);
}

bool ProfilingFunctionStartsAt(uint64_t address)
{
    return DbuProfilingFunctionTable::Instance().FindFunction(address) != nullptr;
}

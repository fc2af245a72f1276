#pragma once
// Profiling as the trace pipeline reaches it: the profiling function table (for call decoding
// and the call-stack log's names) and the code-coverage store that a trace provider carries.
#include "trace/DbuProfilingLink.h"

class DbuProfilingFunctionTable;

class DbuProfilingTraceLink : public DbuProfilingLink
{
public:
    explicit DbuProfilingTraceLink(DbuProfilingFunctionTable& table);

    uint32_t FindFunction(uint64_t address) override;
    std::string FunctionName(uint32_t identifier) override;
    void BuildFunctionTable() override;
    std::unique_ptr<DbuCodeCoverageApi> CreateCodeCoverage() override;

private:
    DbuProfilingFunctionTable& table_;
};

// Whether a function of the process-wide function table starts at the address: what the
// instruction information marks as a function entry.
bool ProfilingFunctionStartsAt(uint64_t address);

#pragma once
// Profiling as the trace pipeline reaches it: the profiling function table (for call decoding
// and the call-stack log's names) and the code-coverage store that a trace provider carries.
#include "trace/DbuProfilingLink.h"

#include <atomic>

class DbuProfilingFunctionTable;
class DbuProfilingManager;

class DbuProfilingTraceLink : public DbuProfilingLink
{
public:
    explicit DbuProfilingTraceLink(DbuProfilingFunctionTable& table);

    uint32_t FindFunction(uint64_t address) override;
    std::string FunctionName(uint32_t identifier) override;
    void BuildFunctionTable() override;
    std::unique_ptr<DbuCodeCoverageApi> CreateCodeCoverage() override;
    void MarkProfileDirty() override;
    // The classic trace hook's feed: the instruction counts while they count trace, the flat
    // profiler while its trace consumer is attached, and, for core 0, the calls profiler while
    // it is on (records that arrive while it is off are stale for the next profile).
    void OnPrimaryTrace(int32_t core, const Dbu::Trace::PcSequence& items,
                        const Dbu::Trace::RawBatch& records) override;

    // The session's profiling manager (not owned); null: nothing is fed.
    void SetManager(DbuProfilingManager* manager);

private:
    DbuProfilingFunctionTable& table_;
    std::atomic<DbuProfilingManager*> manager_{nullptr};
};

// Whether a function of the process-wide function table starts at the address: what the
// instruction information marks as a function entry.
bool ProfilingFunctionStartsAt(uint64_t address);

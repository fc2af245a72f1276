#pragma once
// What the trace pipeline needs of function profiling and code coverage, which are built
// after it: profiling installs its implementation of this link at start-up. Until then the
// defaults answer: no function table, no coverage collected, nothing to tell.
//
// The pipeline calls the link from its worker threads; an implementation is thread-safe.
#include "trace/PcSequence.h"
#include "trace/Raw.h"

#include <cstdint>
#include <memory>
#include <string>

// The code-coverage store: addresses seen executing while it collects.
class DbuCodeCoverage
{
public:
    virtual ~DbuCodeCoverage() = default;
    virtual bool IsCollecting() const = 0;
    // Marks `count` consecutive addresses from `start` as covered (only while collecting).
    virtual void AddRange(uint64_t start, uint64_t count) = 0;
};

class DbuProfilingLink
{
public:
    virtual ~DbuProfilingLink() = default;

    // New trace arrived: the profile needs refreshing (when profiling is on).
    virtual void MarkProfileDirty() {}
    // Commits the flat profiler's pending sampling state before a batch of PC samples.
    virtual void CommitPendingSamples() {}
    // The identifier of the profiling function-table entry covering the address; 0 for none.
    virtual uint32_t FindFunction(uint64_t /*address*/) { return 0; }
    virtual std::string FunctionName(uint32_t /*identifier*/) { return {}; }
    // Rebuilds the function table from the debugger's function symbols.
    virtual void BuildFunctionTable() {}
    // A new coverage store (one that never collects by default).
    virtual std::unique_ptr<DbuCodeCoverage> CreateCodeCoverage();
    // A primary fragment as trace items, with the call records decoded from it: instruction
    // counts, flat profiling, the call-stack log and the calls profiler feed on these. Called
    // on the provider's worker thread, before the fragment is stored.
    virtual void OnPrimaryTrace(int32_t /*core*/, const Dbu::Trace::PcSequence& /*items*/,
                                const Dbu::Trace::RawBatch& /*records*/)
    {
    }
};

// Installs the link (not owned); null restores the defaults.
void SetProfilingLink(DbuProfilingLink* link);
DbuProfilingLink& ProfilingLink();

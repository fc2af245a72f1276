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

// The code-coverage store: the executed code addresses as merged ranges, kept while it is
// enabled, saved to and loaded from a session file the user picks. Its owner serialises the
// calls: the store itself takes no lock.
class DbuCodeCoverageApi
{
public:
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool IsEnabled() const = 0;
    // Marks `count` consecutive addresses from `start` as covered (only while enabled); 0.
    virtual int16_t AddRange(uint64_t start, uint64_t count) = 0;
    // False while disabled.
    virtual bool IsCovered(uint64_t address) const = 0;
    // Forgets every range (only while enabled); 0.
    virtual int16_t Clear() = 0;
    // Through the file dialogs, enabled or not: 0 when done or cancelled, -1 when the file cannot
    // be used.
    virtual int16_t Save() = 0;
    virtual int16_t Load() = 0;
    virtual ~DbuCodeCoverageApi() = default;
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
    // Builds the function table from the debugger's function symbols unless it is built.
    virtual void BuildFunctionTable() {}
    // A new coverage store, disabled (one that can never be enabled by default).
    virtual std::unique_ptr<DbuCodeCoverageApi> CreateCodeCoverage();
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

#pragma once
// What the trace pipeline needs of the call-stack log, which is built after it: the log
// installs its implementation of this sink. Until then call records go nowhere.
#include "trace/Raw.h"

#include <cstdint>

class DbuCallStackSink
{
public:
    virtual ~DbuCallStackSink() = default;

    // The call records decoded from one fragment of a core's primary trace, whose addresses lie
    // in `codeZone`. Called on the provider's worker thread, before the fragment is stored.
    virtual void OnPrimaryTrace(int32_t /*core*/, int32_t /*codeZone*/,
                                const Dbu::Trace::RawBatch& /*records*/)
    {
    }
    // Session end: the providers are stopped and about to go.
    virtual void Shutdown() {}
};

// Installs the sink (not owned); null restores the silent default.
void SetCallStackSink(DbuCallStackSink* sink);
DbuCallStackSink& CallStackSink();

#include "trace/DbuCallStackSink.h"

#include <atomic>

namespace
{

std::atomic<DbuCallStackSink*> installed{nullptr};

} // namespace

void SetCallStackSink(DbuCallStackSink* sink)
{
    installed = sink;
}

DbuCallStackSink& CallStackSink()
{
    static DbuCallStackSink silent;
    DbuCallStackSink* sink = installed;
    return sink ? *sink : silent;
}

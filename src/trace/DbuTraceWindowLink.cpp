#include "trace/DbuTraceWindowLink.h"

#include <atomic>

namespace
{

std::atomic<DbuTraceWindowLink*> installed{nullptr};

} // namespace

void SetTraceWindowLink(DbuTraceWindowLink* link)
{
    installed = link;
}

DbuTraceWindowLink& TraceWindowLink()
{
    static DbuTraceWindowLink silent;
    DbuTraceWindowLink* link = installed;
    return link ? *link : silent;
}

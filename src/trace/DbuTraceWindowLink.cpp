/*
 * Keeps the installed window link in an atomic pointer, and hands out a static link that does
 * nothing while none is installed.
 */
#include "trace/DbuTraceWindowLink.h"

#include <atomic>

namespace
{

std::atomic<DbuTraceWindowLink*> installedTraceWindowLink{nullptr};

} // namespace

void SetTraceWindowLink(DbuTraceWindowLink* link)
{
    installedTraceWindowLink = link;
}

DbuTraceWindowLink& TraceWindowLink()
{
    static DbuTraceWindowLink silent;
    DbuTraceWindowLink* link = installedTraceWindowLink;
    return link ? *link : silent;
}

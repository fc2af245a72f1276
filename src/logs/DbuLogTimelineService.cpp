/*
 * Keeps the installed timeline service in one atomic pointer, read and replaced from any thread.
 */
#include "logs/DbuLogTimelineService.h"

#include <atomic>

namespace
{
std::atomic<DbuLogTimelineService*> installedTimelineService{nullptr};
}

DbuLogTimelineService* DbuFindLogTimelineService()
{
    return installedTimelineService.load();
}

void DbuSetLogTimelineService(DbuLogTimelineService* service)
{
    installedTimelineService.store(service);
}

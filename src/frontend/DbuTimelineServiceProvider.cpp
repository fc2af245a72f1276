#include "frontend/DbuTimelineServiceProvider.h"

#include "frontend/DbuTimelineService.h"
#include "kernelapi/DkNotifications.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksTraceLog.h"

DbuTimelineServiceProvider& DbuTimelineServiceProvider::Instance()
{
    // The host's service tables are made first, so that they are still there when the provider
    // withdraws its service from them.
    VksRegisteredServices();
    static DbuTimelineServiceProvider provider;
    NotifyServicesChanged();
    return provider;
}

DbuTimelineServiceProvider::DbuTimelineServiceProvider()
{
    LogTrace("Created service provider: DbuTimelineServiceProvider");
}

void* DbuTimelineServiceProvider::GetService()
{
    if (!service_)
    {
        service_ = new DbuTimelineService();
        LogTrace("Created service: DbuTimelineService");
    }
    return static_cast<DkService*>(service_);
}

DbuTimelineServiceProvider::~DbuTimelineServiceProvider()
{
    if (!service_)
        return;
    VksUnregisterService(service_);
    delete service_;
}

#pragma once
// Publishes the timeline service to the host: made once, from the driver's initialisation behind a
// front end apart from the host; the service is made when the host first collects the driver's
// services, and lives as long as the library: the provider withdraws it from the host and deletes
// it when the library goes.
#include "kernelapi/DkServiceProvider.h"

class DbuTimelineService;

class DbuTimelineServiceProvider : public DkServiceProvider
{
public:
    // The process-wide provider, made on the first call; every call tells the host that the
    // driver's services changed.
    static DbuTimelineServiceProvider& Instance();

    // The service (a DbuTimelineService as a DkService), made on the first call.
    void* GetService() override;

    ~DbuTimelineServiceProvider() override;

private:
    DbuTimelineServiceProvider();

    DbuTimelineService* service_ = nullptr;
};

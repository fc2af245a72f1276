#pragma once
// How a deliverable publishes the driver's remote-call service and the timeline service: at driver
// initialisation behind a front end apart from the host, before any log is made, so that the logs'
// keepers find the timeline service once the host has collected it. It goes over the services the
// deliverable installed before it.
#include "driver/TdSessionServices.h"
#include "frontend/ArmDriverServiceProvider.h"
#include "frontend/DbuTimelineServiceProvider.h"

template <class Base> class ArmDriverSessionServicesOver : public Base
{
public:
    void PublishRemoteServices() override
    {
        Base::PublishRemoteServices();
        ArmDriverServiceProvider::Instance();
        DbuTimelineServiceProvider::Instance();
    }
    void EndRemoteServices() override
    {
        ArmDriverServiceProvider::EndService();
        Base::EndRemoteServices();
    }
};

template <class Base> void InstallArmDriverServiceOver()
{
    static ArmDriverSessionServicesOver<Base> services;
    SetSessionServices(&services);
}

// The host's commands of the front-end connection, reached through the library's door:
// "frontend.connect" (argument: the port), "frontend.announce" (the driver, a line end, the
// processor), "frontend.close" (status 0 when it was open), "frontend.connected" (status 0 while
// connected) and "services.collect" (what the
// host does when the driver says its services changed).
void InstallFrontendHostCommands();

#pragma once
// How a deliverable puts the timeline into its sessions: each session start registers the
// stripe kinds its data gives. The timeline's part goes over the services the deliverable
// installed before it, so that each subsystem keeps its own answers.
#include "driver/TdSessionServices.h"
#include "timeline/StripeFactoryBase.h"

template <class Base> class DbuTimelineSessionServicesOver : public Base
{
public:
    // Data, interrupt, call stack, power, event, state.
    void RegisterTimelineStripes(const bool (&flags)[6]) override
    {
        DbuRegisterTimelineStripes({flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]});
    }
};

// Installs the timeline's session services over `Base` (the services installed so far); the
// deliverable calls it once when it is loaded, after the subsystems `Base` serves.
template <class Base> void InstallTimelineOver()
{
    static DbuTimelineSessionServicesOver<Base> services;
    SetSessionServices(&services);
}

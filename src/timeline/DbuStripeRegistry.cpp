// The stripe kinds' factories and when each is entered into its window kind's list.
#include "timeline/DbuCallStackStripe.h"
#include "timeline/DbuDataStripe.h"
#include "timeline/DbuEventStripe.h"
#include "timeline/DbuLogStripeKinds.h"
#include "timeline/DbuMemUsageStripe.h"
#include "timeline/DbuStateStripe.h"
#include "timeline/DbuTimelineGraphWindowFactory.h"
#include "timeline/StripeFactoryBase.h"

namespace
{

// Each stripe kind has one factory object at file scope, passed by reference to the registration
// calls below.
StripeFactory<DbuDataStripe> dataStripeFactory;
StripeFactory<DbuInterruptStripe> interruptStripeFactory;
StripeFactory<DbuCallStackStripe> callStackStripeFactory;
StripeFactory<DbuPowerLogStripe> powerLogStripeFactory;
StripeFactory<DbuEventStripe> eventStripeFactory;
StripeFactory<DbuUnitStripe> unitStripeFactory;
StripeFactory<DbuMemUsageStripe> memUsageStripeFactory;
StripeFactory<DbuDataSampleStripe> dataSampleStripeFactory;
StripeFactory<DbuPowerSampleStripe> powerSampleStripeFactory;

} // namespace

// The timeline list is cleared first, then only the selected kinds are registered, in table order.
// The memory-usage and sampled kinds are absent from this table; the two functions below handle
// them.
void DbuRegisterTimelineStripes(const TimelineStripeSelection& selection)
{
    ClearTimelineStripeFactories();
    const struct
    {
        bool wanted;
        StripeFactoryBase& factory;
    } kinds[] = {
        {selection.data, dataStripeFactory},           {selection.interrupt, interruptStripeFactory},
        {selection.callStack, callStackStripeFactory}, {selection.power, powerLogStripeFactory},
        {selection.event, eventStripeFactory},         {selection.state, unitStripeFactory},
    };
    // With nothing selected the list stays empty and the timeline window factory is not ensured.
    bool any = false;
    for (const auto& kind : kinds)
        any = any || kind.wanted;
    if (!any)
        return;
    for (const auto& kind : kinds)
        if (kind.wanted)
            RegisterTimelineStripeFactory(kind.factory);
    DbuEnsureTimelineWindowFactory();
}

// Only the exact texts "DataSample" and "PowerSample" register a factory. Any other section
// returns before the sampled window factory is ensured.
void RegisterSampledStripes(std::string_view section)
{
    // The section is the caller's settings section named by its text, whatever storage holds it.
    if (section == "DataSample")
        RegisterSampledStripeFactory(dataSampleStripeFactory);
    else if (section == "PowerSample")
        RegisterSampledStripeFactory(powerSampleStripeFactory);
    else
        return;
    DbuEnsureSampledWindowFactory();
}

void RegisterMemUsageStripe(std::string_view section)
{
    // Any section but "MemUsage" registers nothing and leaves the real-time window factory
    // untouched.
    if (section != "MemUsage")
        return;
    RegisterRealTimeStripeFactory(memUsageStripeFactory);
    DbuEnsureRealTimeWindowFactory();
}

/*
 * Keeps the three stripe-factory lists as function-local statics made on first use, and sends
 * every registration through one append that skips duplicates.
 */
#include "timeline/StripeFactoryBase.h"

#include <algorithm>

namespace
{

void StripeRegistryAppend(DbuStripeFactoryList& list, StripeFactoryBase& factory)
{
    // Pointer identity decides duplicates, so a factory registered twice keeps its first position.
    if (std::find(list.begin(), list.end(), &factory) == list.end())
        list.push_back(&factory);
    // Windows are marked even when nothing was added.
    DbuMarkAllGraphWindowsForRebuild();
}

} // namespace

DbuStripeFactoryList& TimelineStripeFactories()
{
    static DbuStripeFactoryList factories;
    return factories;
}

DbuStripeFactoryList& SampledStripeFactories()
{
    static DbuStripeFactoryList factories;
    return factories;
}

DbuStripeFactoryList& RealTimeStripeFactories()
{
    static DbuStripeFactoryList factories;
    return factories;
}

void RegisterTimelineStripeFactory(StripeFactoryBase& factory)
{
    StripeRegistryAppend(TimelineStripeFactories(), factory);
}

void RegisterSampledStripeFactory(StripeFactoryBase& factory)
{
    StripeRegistryAppend(SampledStripeFactories(), factory);
}

void RegisterRealTimeStripeFactory(StripeFactoryBase& factory)
{
    StripeRegistryAppend(RealTimeStripeFactories(), factory);
}

void ClearTimelineStripeFactories()
{
    // Only the timeline list is emptied; the sampled and real-time lists keep their entries.
    TimelineStripeFactories().clear();
    DbuMarkAllGraphWindowsForRebuild();
}

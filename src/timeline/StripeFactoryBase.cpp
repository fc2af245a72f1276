#include "timeline/StripeFactoryBase.h"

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

void RegisterTimelineStripeFactory(std::unique_ptr<StripeFactoryBase> factory)
{
    TimelineStripeFactories().push_back(std::move(factory));
    DbuMarkAllGraphWindowsForRebuild();
}

void RegisterSampledStripeFactory(std::unique_ptr<StripeFactoryBase> factory)
{
    SampledStripeFactories().push_back(std::move(factory));
    DbuMarkAllGraphWindowsForRebuild();
}

void RegisterRealTimeStripeFactory(std::unique_ptr<StripeFactoryBase> factory)
{
    RealTimeStripeFactories().push_back(std::move(factory));
    DbuMarkAllGraphWindowsForRebuild();
}

void ClearTimelineStripeFactories()
{
    TimelineStripeFactories().clear();
    SampledStripeFactories().clear();
    RealTimeStripeFactories().clear();
    DbuMarkAllGraphWindowsForRebuild();
}

#pragma once
// What a graph window needs of a stripe kind's factory, and the three process-wide lists of
// factories, one per window kind. Registering or clearing marks every open graph window for a
// rebuild of its stripes.
#include "timeline/DbuGraphWindow.h"

#include <memory>
#include <string>
#include <vector>

class StripeFactoryBase
{
public:
    virtual ~StripeFactoryBase() = default;
    virtual std::unique_ptr<DbuGraphWindow::Stripe> Create(DbuGraphWindow& window) = 0;
    // The kind's key.
    virtual std::string GetName() const = 0;
    // The kind's menu label.
    virtual std::wstring GetDescription() const = 0;
};

using DbuStripeFactoryList = std::vector<std::unique_ptr<StripeFactoryBase>>;

DbuStripeFactoryList& TimelineStripeFactories();
DbuStripeFactoryList& SampledStripeFactories();
DbuStripeFactoryList& RealTimeStripeFactories();

void RegisterTimelineStripeFactory(std::unique_ptr<StripeFactoryBase> factory);
void RegisterSampledStripeFactory(std::unique_ptr<StripeFactoryBase> factory);
void RegisterRealTimeStripeFactory(std::unique_ptr<StripeFactoryBase> factory);
// Empties all three lists.
void ClearTimelineStripeFactories();

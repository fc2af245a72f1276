#pragma once
// The stripe kinds a graph window can show: each kind is published by one static factory, and
// the factories sit in three process-wide lists, one per kind of graph window, entered when the
// data behind the kind becomes available in the session. The lists point to the factories and
// own none of them. Registering or clearing marks every open graph window for a rebuild of its
// stripes. UI thread only.
#include "timeline/DbuGraphWindow.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class StripeFactoryBase
{
public:
    virtual ~StripeFactoryBase() = default;
    // A new stripe of the kind on the window; the caller owns it.
    virtual std::unique_ptr<DbuGraphWindow::Stripe> Create(DbuGraphWindow& window) = 0;
    // The kind's key: unique within a list, kept in the window's saved view.
    virtual std::string GetName() const = 0;
    // The kind's label in the window's context menu.
    virtual std::wstring GetDescription() const = 0;
};

// The factory of stripe class T, which names its kind with the static `Key()` and
// `Description()` its own GetKey and GetDescription answer, so that a stripe and its factory
// always agree.
template <class T> class StripeFactory final : public StripeFactoryBase
{
public:
    std::unique_ptr<DbuGraphWindow::Stripe> Create(DbuGraphWindow& window) override
    {
        return std::make_unique<T>(window);
    }
    std::string GetName() const override { return T::Key(); }
    std::wstring GetDescription() const override { return T::Description(); }
};

using DbuStripeFactoryList = std::vector<StripeFactoryBase*>;

DbuStripeFactoryList& TimelineStripeFactories();
DbuStripeFactoryList& SampledStripeFactories();
DbuStripeFactoryList& RealTimeStripeFactories();

// Each appends the factory at the end of its list; a factory already in the list stays where it
// is, so a kind registered again by a later session or start is offered once.
void RegisterTimelineStripeFactory(StripeFactoryBase& factory);
void RegisterSampledStripeFactory(StripeFactoryBase& factory);
void RegisterRealTimeStripeFactory(StripeFactoryBase& factory);
// Empties the timeline's list (a session start fills it again).
void ClearTimelineStripeFactories();

// Which timeline stripe kinds a session's data gives, in the order they are offered.
struct TimelineStripeSelection
{
    bool data = false;
    bool interrupt = false;
    bool callStack = false;
    bool power = false;
    bool event = false;
    bool state = false;
};

// A session start's kinds: the timeline's list is emptied and filled from the selection; the
// first selection with any kind makes the timeline window's factory, which later sessions reuse.
void DbuRegisterTimelineStripes(const TimelineStripeSelection& selection);
// A sampling start's kind by its settings section ("DataSample" or "PowerSample"), and the
// memory-usage start's ("MemUsage"); the first registration makes the window's factory. Any
// other section registers nothing.
void RegisterSampledStripes(std::string_view section);
void RegisterMemUsageStripe(std::string_view section);

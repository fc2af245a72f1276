/*
 * Keeps a registry, keyed by each kind's settings section, of functions that find a log's stripe
 * content on a core, with the event log's finder present from first use. DbuSetStripeContentFinder
 * adds an entry or replaces an existing one. A log stripe's Initialize looks up its kind and
 * attaches whatever the finder returns for the window's current core.
 */
#include "timeline/DbuLogStripeKinds.h"

#include "logs/DbuEventLogManager.h"
#include "logs/DbuStripeContent.h"
#include "runtime/ResString.h"

#include <map>
#include <string>
#include <utility>

namespace
{

DbuStripeContentApi* LogStripeEventContent(int core)
{
    DbuEventLogManager* manager = DbuEventLogManagerForCore(core);
    return manager ? manager->GetStripeContent() : nullptr;
}

std::map<std::string, DbuStripeContentFinder>& LogStripeFinders()
{
    // A function-local static is built on its first call, so installing a finder from another
    // file's static initializer still finds the map constructed.
    static std::map<std::string, DbuStripeContentFinder> finders{
        {kDbuEventStripeKind.section, &LogStripeEventContent}};
    return finders;
}

} // namespace

void DbuSetStripeContentFinder(const DbuLogStripeKindRow& kind, DbuStripeContentFinder finder)
{
    LogStripeFinders()[kind.section] = finder;
}

DbuLogStripe::DbuLogStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind)
    : DbuStripe(window, Description(kind)), kind_(kind)
{
}

DbuLogStripe::DbuLogStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind, std::wstring title)
    : DbuStripe(window, std::move(title)), kind_(kind)
{
}

bool DbuLogStripe::Initialize()
{
    const auto found = LogStripeFinders().find(kind_.section);
    // A missing entry or a null finder attaches null, and IsAttached then decides the answer.
    AttachContent(found != LogStripeFinders().end() && found->second ? found->second(Window().CurrentCore())
                                                                     : nullptr);
    return IsAttached();
}

std::wstring DbuLogStripe::Description(const DbuLogStripeKindRow& kind)
{
    return kind.literalTitle ? std::wstring(kind.literalTitle) : LoadStrW(kind.titleText);
}

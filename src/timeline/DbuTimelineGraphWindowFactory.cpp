#include "timeline/DbuTimelineGraphWindowFactory.h"

#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxCommandTarget.h"
#include "norfra/UxDockWindows.h"
#include "norfra/UxFontDb.h"
#include "norfra/UxHostTexts.h"
#include "norfra/UxText.h"
#include "timeline/DbuRealTimelineGraphWindow.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "timeline/StripeFactoryBase.h"

#include <memory>

namespace
{

struct GraphWindowFactories
{
    // The factories are command targets and docking-window factories: the lists they leave when
    // they go must outlive them.
    GraphWindowFactories()
    {
        UxPrepareCommandTargets();
        UxPersistentDockWndFactory::PrepareRegistry();
    }
    std::unique_ptr<DbuTimelineGraphWindowFactory> timeline;
    std::unique_ptr<DbuWallTimelineGraphWindowFactory> sampled;
    std::unique_ptr<DbuRealTimelineGraphWindowFactory> realTime;
};

GraphWindowFactories& GraphWindowFactoryInstances()
{
    static GraphWindowFactories factories;
    return factories;
}

} // namespace

std::unique_ptr<DbuGraphWindow> DbuTimelineGraphWindowFactory::MakeWindow()
{
    auto window = std::make_unique<DbuTimelineGraphWindow>();
    window->OnInitialUpdate();
    return window;
}

bool DbuTimelineGraphWindowFactory::IsOwnWindow(const DbuGraphWindow& window) const
{
    return dynamic_cast<const DbuTimelineGraphWindow*>(&window) != nullptr;
}

void DbuEnsureTimelineWindowFactory()
{
    auto& factory = GraphWindowFactoryInstances().timeline;
    if (!factory)
        factory = std::make_unique<DbuTimelineGraphWindowFactory>(
            DbuTimelineGraphWindowFactory::kCommandId, DbuTimelineGraphWindowFactory::kPreferredPosition,
            std::vector<std::string>{});
}

void DbuEnsureSampledWindowFactory()
{
    auto& factory = GraphWindowFactoryInstances().sampled;
    if (!factory)
        factory = std::make_unique<DbuWallTimelineGraphWindowFactory>();
}

void DbuEnsureRealTimeWindowFactory()
{
    auto& factory = GraphWindowFactoryInstances().realTime;
    if (!factory)
        factory = std::make_unique<DbuRealTimelineGraphWindowFactory>();
}

void DbuInstallGraphWindows()
{
    // What a graph window joins or reaches while it goes (the kernel's subscribers, the font
    // database's listeners, the desktop, the command targets, the list of graph windows) is made
    // before any factory, so that it outlives the windows the factories close at unload.
    {
        const DkNotifySubscriber early;
    }
    UxFontDb::Instance();
    UxDesktop::Instance();
    UxPersistentDockWndFactory::Find(std::string());
    bool enabled = false;
    bool checked = false;
    UxQueryCommand(0, enabled, checked);
    DbuAllGraphWindows();
    GraphWindowFactoryInstances();
    // The kinds a session offers each graph window: key and label, one a line; the timeline's
    // under "timeline stripes", the others' followed by the window's name.
    const auto publishKinds = [](const std::string& name, DbuStripeFactoryList& (*list)())
    {
        UxPublishHostText(name,
                          [list]
                          {
                              std::string text;
                              for (const StripeFactoryBase* factory : list())
                                  text += factory->GetName() + "\t" + UxU2M(factory->GetDescription()) + "\n";
                              return text;
                          });
    };
    publishKinds("timeline stripes", &TimelineStripeFactories);
    publishKinds(std::string("timeline stripes ") + DbuRealTimelineGraphWindowFactory::kName,
                 &RealTimeStripeFactories);
    publishKinds(std::string("timeline stripes ") + DbuWallTimelineGraphWindowFactory::kName,
                 &SampledStripeFactories);
}

void DbuRemoveGraphWindows()
{
    GraphWindowFactories& factories = GraphWindowFactoryInstances();
    factories.timeline.reset();
    factories.sampled.reset();
    factories.realTime.reset();
}

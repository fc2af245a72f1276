#include "timeline/DbuTimelineGraphWindowFactory.h"

#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxFontDb.h"
#include "timeline/DbuTimelineGraphWindow.h"

#include <memory>

namespace
{

std::unique_ptr<DbuTimelineGraphWindowFactory>& TimelineFactoryInstance()
{
    static std::unique_ptr<DbuTimelineGraphWindowFactory> factory;
    return factory;
}

} // namespace

DbuTimelineGraphWindowFactory::DbuTimelineGraphWindowFactory(uint32_t commandId, int preferredPosition,
                                                             std::vector<std::string> neighbours)
    : UxPersistentDockWndFactory(kName, kTitleText), commandId_(commandId),
      preferredPosition_(preferredPosition), neighbours_(std::move(neighbours))
{
}

std::unique_ptr<UxDockedWindow> DbuTimelineGraphWindowFactory::CreateDockedWindow()
{
    auto window = std::make_unique<DbuTimelineGraphWindow>();
    window->OnInitialUpdate();
    return window;
}

bool DbuTimelineGraphWindowFactory::SaveContent(UxContentStorage& storage, UxDockedWindow& window)
{
    auto* timeline = dynamic_cast<DbuTimelineGraphWindow*>(&window);
    if (!timeline)
        return false;
    timeline->SaveViewState(storage);
    return true;
}

bool DbuTimelineGraphWindowFactory::RestoreContent(const UxContentStorage& storage, UxDockedWindow& window)
{
    auto* timeline = dynamic_cast<DbuTimelineGraphWindow*>(&window);
    if (!timeline)
        return false;
    timeline->RestoreViewState(storage);
    return true;
}

bool DbuTimelineGraphWindowFactory::GetPreferedPosition(int& position, std::vector<std::string>& windows,
                                                        int& x, int& y) const
{
    position = preferredPosition_;
    windows.insert(windows.end(), neighbours_.begin(), neighbours_.end());
    x = 0;
    y = 0;
    return true;
}

void DbuInstallTimelineWindow()
{
    // What a graph window joins or reaches while it goes (the kernel's subscribers, the font
    // database's listeners, the desktop, the list of graph windows) is made before the factory,
    // so that it outlives the windows the factory closes while the library unloads.
    {
        const DkNotifySubscriber early;
    }
    UxFontDb::Instance();
    UxDesktop::Instance();
    DbuAllGraphWindows();
    if (!TimelineFactoryInstance())
        TimelineFactoryInstance() = std::make_unique<DbuTimelineGraphWindowFactory>(
            DbuTimelineGraphWindowFactory::kCommandId, DbuTimelineGraphWindowFactory::kPreferredPosition,
            std::vector<std::string>{});
}

void DbuRemoveTimelineWindow()
{
    TimelineFactoryInstance().reset();
}

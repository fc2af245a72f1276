#include "breakpoints/DbuBreakpointWindows.h"

#include "breakpoints/DbuPhysicalBreakpointsWindow.h"
#include "breakpoints/DbuUserBreakpointWindow.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "mfc/DfListWindows.h"
#include "norfra/UxDockWindows.h"
#include "norfra/UxIdleChore.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <iterator>

namespace
{
constexpr uint32_t kTextBreakpointsTitle = 25638;
constexpr uint32_t kTextPhysicalTitle = 25941;
constexpr uint32_t kTextDescriptionColumn = 25960;
constexpr int32_t kPhysicalWindowId = 37451;
constexpr int32_t kBreakpointsWindowId = 37406;
constexpr int32_t kBreakpointWindowsPosition = 3;
} // namespace

DbuBreakpointWindowFactory::DbuBreakpointWindowFactory() : title_(LoadStr(kTextBreakpointsTitle))
{
    UxAddListModelFactory(this);
}

DbuBreakpointWindowFactory::~DbuBreakpointWindowFactory()
{
    UxRemoveListModelFactory(this);
}

UxListModel2* DbuBreakpointWindowFactory::CreateModel()
{
    return new DbuUserBreakpointWindow;
}

DbuPhysicalBreaksWindowFactory::DbuPhysicalBreaksWindowFactory()
{
    UxAddListModelFactory(this);
}

DbuPhysicalBreaksWindowFactory::~DbuPhysicalBreaksWindowFactory()
{
    UxRemoveListModelFactory(this);
}

std::string DbuPhysicalBreaksWindowFactory::GetTitle() const
{
    return LoadStr(kTextPhysicalTitle);
}

UxUniversalListModel* DbuPhysicalBreaksWindowFactory::CreateUniversalModel()
{
    return new DbuPhysicalBreakpointsWindow;
}

DbuOfflineWindowFactory::DbuOfflineWindowFactory(UxListModelFactory& modelFactory, int32_t windowId,
                                                 std::string viewName, const void*, int32_t,
                                                 std::vector<std::string> neighbours)
    : UxListWindowFactory2(modelFactory, windowId, std::move(neighbours)),
      DkNotifySubscriber(DkSubscribeLater{}), modelName_(modelFactory.GetName()),
      viewName_(std::move(viewName))
{
    Subscribe();
}

DbuOfflineWindowFactory::~DbuOfflineWindowFactory()
{
    Unsubscribe();
}

void DbuOfflineWindowFactory::Notify(uint8_t code)
{
    if (code == kCodePluginsUnloading)
    {
        UxDesktop& desktop = UxDesktop::Instance();
        if (desktop.HasWindowsFromFactory(modelName_))
            desktop.CloseWindowsFromFactory(modelName_);
    }
    else if (code == kCodeSessionEnding)
        closed_ = true;
}

void DbuRegisterBreakpointWindows()
{
    // The factories close their open windows when they go at unload, and a closing window
    // leaves the kernel's notifications; so the framework's registries and the subscriber list
    // must outlive the factories: using them first makes them older.
    UxListModelFactoryNames();
    UxOpenListWindowNames();
    UxListWindowFactory2::Find({});
    UxIdleChoreCount();
    {
        const DkNotifySubscriber first;
    }
    static DbuPhysicalBreaksWindowFactory physical;
    static DbuBreakpointWindowFactory user;
    static const UxListWinFactorySpec physicalSpec(DbuPhysicalBreaksWindowFactory::kName, kPhysicalWindowId,
                                                   "", GetResourceModule(), kBreakpointWindowsPosition);
    static const UxListWinFactorySpec userSpec(DbuBreakpointWindowFactory::kName, kBreakpointsWindowId,
                                               "IP_VIEW_DBU_BREAKPOINTS", GetResourceModule(),
                                               kBreakpointWindowsPosition);
    const std::vector<std::string> neighbours{DbuBreakpointWindowFactory::kName,
                                              DbuPhysicalBreaksWindowFactory::kName};
    if (UxUsingModeIsVT())
        static const DbuOfflineWindowFactory offline(user, kBreakpointsWindowId, "IP_VIEW_DBU_BREAKPOINTS",
                                                     GetResourceModule(), kBreakpointWindowsPosition,
                                                     neighbours);
    DfRegisterListModelFactory(&physical, &neighbours);
    SetPhysicalBreaksRefresh(&DbuPhysicalBreakpointsWindow::NotifyTableChanged);
}

void BreakpointWindowListSpec(UxListModel2::ListSpec& spec, const uint8_t (&flags)[4])
{
    spec = UxListModel2::ListSpec{};
    std::copy(std::begin(flags), std::end(flags), spec.flags);
    spec.background = UxColor::kBreakpointFamilyBg;
}

int32_t BreakpointWindowColumns(std::vector<UxColumnHeader>& headers, const wchar_t* firstTitle,
                                int32_t firstWidth, int32_t descriptionWidth)
{
    headers.clear();
    UxColumnHeader first;
    first.title = firstTitle;
    first.width = firstWidth;
    headers.push_back(first);
    UxColumnHeader text;
    text.title = UxM2U(LoadStr(kTextDescriptionColumn));
    text.width = descriptionWidth;
    headers.push_back(text);
    return static_cast<int32_t>(headers.size());
}

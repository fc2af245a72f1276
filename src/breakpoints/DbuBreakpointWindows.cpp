#include "breakpoints/DbuBreakpointWindows.h"

#include "breakpoints/DbuPhysicalBreakpointsWindow.h"
#include "breakpoints/DbuUserBreakpointWindow.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowRegistry.h"
#include "runtime/ResString.h"

namespace
{
constexpr uint32_t kTextBreakpointsTitle = 25638;
constexpr uint32_t kTextPhysicalTitle = 25941;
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

void DbuRegisterBreakpointWindows()
{
    // The factories close their open windows when they go at unload, and a closing window
    // leaves the kernel's notifications; so the framework's registries and the subscriber list
    // must outlive the factories: using them first makes them older.
    UxListModelFactoryNames();
    UxOpenListWindowNames();
    {
        const DkNotifySubscriber first;
    }
    static DbuPhysicalBreaksWindowFactory physical;
    static DbuBreakpointWindowFactory user;
    SetPhysicalBreaksRefresh(&DbuPhysicalBreakpointsWindow::NotifyTableChanged);
}

#include "tracewindows/DbuTraceWindowFactories.h"

#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowRegistry.h"
#include "runtime/UxUniversalFlatWrapper.h"
#include "tracewindows/DbuTraceFuncListWindow.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/TraceFindListWindow.h"

#include <memory>
#include <new>

namespace
{

template <typename Window, typename... Args> UxListModel2* NewModel(Args... args)
{
    return new (std::nothrow) Window(args...);
}

template <typename Window, typename... Args> UxUniversalListModel* NewUniversal(Args... args)
{
    auto* window = new (std::nothrow) Window(args...);
    if (!window)
        return nullptr;
    auto* wrapper = new (std::nothrow) UxUniversalFlatWrapper<Window>(window);
    if (!wrapper)
        window->Detach();
    return wrapper;
}

} // namespace

DbuTraceListWindowFactory::DbuTraceListWindowFactory(int32_t slot, std::string name, std::string title)
    : DbuNamedListModelFactory(std::move(name), std::move(title)), slot_(slot)
{
    DbuTraceListWindow::SetWindowName(slot_, Name());
    UxAddListModelFactory(this);
}

DbuTraceListWindowFactory::~DbuTraceListWindowFactory()
{
    UxRemoveListModelFactory(this);
}

UxListModel2* DbuTraceListWindowFactory::CreateModel()
{
    return NewModel<DbuTraceListWindow>(slot_);
}

UxUniversalListModel* DbuTraceListWindowFactory::CreateUniversalModel()
{
    return NewUniversal<DbuTraceListWindow>(slot_);
}

DbuTraceFindListWindowFactory::DbuTraceFindListWindowFactory(int32_t slot, std::string name,
                                                             std::string title)
    : DbuNamedListModelFactory(std::move(name), std::move(title)), slot_(slot)
{
    TraceFindListWindow::SetWindowName(slot_, Name());
    UxAddListModelFactory(this);
}

DbuTraceFindListWindowFactory::~DbuTraceFindListWindowFactory()
{
    UxRemoveListModelFactory(this);
}

UxListModel2* DbuTraceFindListWindowFactory::CreateModel()
{
    return NewModel<TraceFindListWindow>(slot_);
}

UxUniversalListModel* DbuTraceFindListWindowFactory::CreateUniversalModel()
{
    return NewUniversal<TraceFindListWindow>(slot_);
}

DbuTraceFuncListWindowFactory::DbuTraceFuncListWindowFactory(std::string name, std::string title)
    : DbuNamedListModelFactory(std::move(name), std::move(title))
{
    DbuTraceFuncListWindow::SetWindowName(Name());
    UxAddListModelFactory(this);
}

DbuTraceFuncListWindowFactory::~DbuTraceFuncListWindowFactory()
{
    UxRemoveListModelFactory(this);
}

UxListModel2* DbuTraceFuncListWindowFactory::CreateModel()
{
    return NewModel<DbuTraceFuncListWindow>();
}

UxUniversalListModel* DbuTraceFuncListWindowFactory::CreateUniversalModel()
{
    return NewUniversal<DbuTraceFuncListWindow>();
}

void CreateTraceWindowFactories(int32_t slot, const std::string& traceTitle, const std::string& functionTitle,
                                const std::string& findTitle)
{
    // The factories close their open windows when they go at exit; the process-wide tables a
    // window uses as it goes must be made first, so that they are destroyed after them.
    UxOpenListWindowNames();
    {
        DkNotifySubscriber warmUp;
    }
    if (slot == 0)
    {
        static DbuTraceListWindowFactory trace(0, "Driver-Trace", traceTitle);
        static DbuTraceFuncListWindowFactory functions("Function-Trace", functionTitle);
        static DbuTraceFindListWindowFactory find(0, "Find-In-Trace", findTitle);
    }
    else if (slot == 1)
    {
        static DbuTraceListWindowFactory trace(1, "Extra-Trace", traceTitle);
        static DbuTraceFindListWindowFactory find(1, "Find-In-Trace-Extra", findTitle);
    }
}

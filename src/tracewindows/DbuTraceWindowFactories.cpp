/*
 * Creates and registers the list-model factories of the trace, function-trace and find windows for
 * a provider slot, along with the host's window descriptions they open into.
 * CreateTraceWindowFactories is the entry point. It first makes sure the process-wide tables exist
 * and builds the window specs once. Then, for slot 0, it makes the trace, function-trace and find
 * factories, and for slot 1 the extra trace and its find factory, all as function-local statics
 * that are made once and destroyed at exit. Each factory records its name for its window class and
 * adds itself, and each CreateModel builds a new window for the factory's slot.
 */
#include "tracewindows/DbuTraceWindowFactories.h"

#include "kernelapi/DkNotifySubscriber.h"
#include "mfc/DfListWindows.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxListWindowRegistry.h"
#include "runtime/ResString.h"
#include "runtime/UxUniversalFlatWrapper.h"
#include "tracewindows/DbuTraceFuncListWindow.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/TraceFindListWindow.h"

#include <memory>
#include <new>

namespace
{

// Allocates with nothrow, so a failed allocation hands null to the framework instead of throwing.
template <typename Window, typename... Args> UxListModel2* NewModel(Args... args)
{
    return new (std::nothrow) Window(args...);
}

// When the window is made but the wrapper cannot be, the window is detached and null is returned.
// Otherwise the returned wrapper holds the window.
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

// How the host shows each trace window: its window id, its view and where it prefers to go.
struct TraceWindowSpecRow
{
    const char* name;
    int32_t windowId;
    const char* view;
    int32_t position;
};

// The sliding windows reuse the window ids of the trace, find and function-trace windows under
// their own names. They prefer position 0, where all the others prefer 3.
constexpr TraceWindowSpecRow kTraceWindowSpecs[] = {
    {"Driver-Trace", 37428, "DbuTraceMfcWindow", 3},
    {"Find-In-Trace", 37424, "", 3},
    {"Function-Trace", 37429, "DbuTraceMfcWindow", 3},
    {"Extra-Trace", 37434, "DbuTraceMfcWindow", 3},
    {"Find-In-Trace-Extra", 37439, "", 3},
    {"SlidingTraceWindow", 37428, "DbuSlidingTraceMfcWindow", 0},
    {"Find-In-Sliding-Trace", 37424, "", 0},
    {"Sliding-Function-Trace", 37429, "", 0},
};

} // namespace

void MakeTraceWindowSpecs()
{
    // Made once, after the framework's table they enter, so that they leave it before it goes.
    UxListWindowFactory2::Find({});
    // The lambda runs on the first call only, and later calls find the vector already built.
    static const std::vector<std::unique_ptr<UxListWinFactorySpec>> specs = []
    {
        std::vector<std::unique_ptr<UxListWinFactorySpec>> made;
        for (const TraceWindowSpecRow& row : kTraceWindowSpecs)
            made.push_back(std::make_unique<UxListWinFactorySpec>(row.name, row.windowId, row.view,
                                                                  GetResourceModule(), row.position));
        return made;
    }();
}

void RegisterTraceWindowFactory(UxListModelFactory& factory, bool findWindow)
{
    // Static lists, so the pointers handed to the registration below point to objects that last
    // for the rest of the process.
    static const std::vector<std::string> traceNeighbours{"Driver-Trace", "Function-Trace", "Extra-Trace"};
    static const std::vector<std::string> findNeighbours{"Find-In-Trace", "Find-In-Trace-Extra"};
    DfRegisterListModelFactory(&factory, findWindow ? &findNeighbours : &traceNeighbours);
}

DbuTraceListWindowFactory::DbuTraceListWindowFactory(int32_t slot, std::string name, std::string title)
    : DbuNamedListModelFactory(std::move(name), std::move(title)), slot_(slot)
{
    // The name is recorded for the window class before the factory is added, so any window the
    // framework opens through it can already look the name up.
    DbuTraceListWindow::SetWindowName(slot_, Name());
    UxAddListModelFactory(this);
}

DbuTraceListWindowFactory::~DbuTraceListWindowFactory()
{
    // For the static factories made below, this runs at process exit.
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
        // A subscriber made and destroyed at once, so that whatever process-wide state a
        // subscriber relies on is built now, before the static factories, and is therefore
        // destroyed after them.
        DkNotifySubscriber warmUp;
    }
    MakeTraceWindowSpecs();
    // Slots other than 0 and 1 make no factories. Each static is constructed on the first call for
    // its slot only, so the titles of that first call are the ones kept.
    if (slot == 0)
    {
        static DbuTraceListWindowFactory trace(0, "Driver-Trace", traceTitle);
        static DbuTraceFuncListWindowFactory functions("Function-Trace", functionTitle);
        static DbuTraceFindListWindowFactory find(0, "Find-In-Trace", findTitle);
        // Registration runs on every call for the slot, each time with the same factory objects.
        RegisterTraceWindowFactory(trace, false);
        RegisterTraceWindowFactory(functions, false);
        RegisterTraceWindowFactory(find, true);
    }
    else if (slot == 1)
    {
        static DbuTraceListWindowFactory trace(1, "Extra-Trace", traceTitle);
        static DbuTraceFindListWindowFactory find(1, "Find-In-Trace-Extra", findTitle);
        RegisterTraceWindowFactory(trace, false);
        RegisterTraceWindowFactory(find, true);
    }
}

/*
 * Three list-model factories, one per sliding window kind. Each adds itself to the framework's
 * registry when constructed, removes itself when destroyed, and hands out a newly allocated window
 * for every model request. The find factory holds a window index, which it names in the find
 * window table before registering and passes to each find window it makes.
 * CreateSlidingTraceWindowFactories builds all three as function-local statics, so later calls
 * construct nothing and the first call's titles stay.
 */
#include "tracewindows/DbuSlidingTraceWindowFactories.h"

#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowRegistry.h"
#include "tracewindows/DbuSlidingTraceFindWindow.h"
#include "tracewindows/DbuSlidingTraceFuncWindow.h"
#include "tracewindows/DbuSlidingTraceWindow.h"
#include "tracewindows/DbuTraceWindowFactories.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <new>

DbuSlidingTraceWindowFactory::DbuSlidingTraceWindowFactory(std::string name, std::string title)
    : DbuNamedListModelFactory(std::move(name), std::move(title))
{
    UxAddListModelFactory(this);
}

DbuSlidingTraceWindowFactory::~DbuSlidingTraceWindowFactory()
{
    UxRemoveListModelFactory(this);
}

UxListModel2* DbuSlidingTraceWindowFactory::CreateModel()
{
    // Each creation call returns a new window, never a shared one; with nothrow new, a failed
    // allocation gives null instead of throwing.
    return new (std::nothrow) DbuSlidingTraceWindow();
}

UxSlidingListModel* DbuSlidingTraceWindowFactory::GetSlidingProvider()
{
    return new (std::nothrow) DbuSlidingTraceWindow();
}

DbuSlidingTraceFuncWindowFactory::DbuSlidingTraceFuncWindowFactory(std::string name, std::string title)
    : DbuNamedListModelFactory(std::move(name), std::move(title))
{
    UxAddListModelFactory(this);
}

DbuSlidingTraceFuncWindowFactory::~DbuSlidingTraceFuncWindowFactory()
{
    UxRemoveListModelFactory(this);
}

UxListModel2* DbuSlidingTraceFuncWindowFactory::CreateModel()
{
    return new (std::nothrow) DbuSlidingTraceFuncWindow();
}

UxSlidingListModel* DbuSlidingTraceFuncWindowFactory::GetSlidingProvider()
{
    return new (std::nothrow) DbuSlidingTraceFuncWindow();
}

DbuSlidingTraceFindWindowFactory::DbuSlidingTraceFindWindowFactory(int32_t windowIndex, std::string name,
                                                                   std::string title)
    : DbuNamedListModelFactory(std::move(name), std::move(title)), windowIndex_(windowIndex)
{
    // The index's window name is set before the factory enters the registry, and the result sets
    // are emptied only after it is there.
    DbuSlidingTraceFindWindow::SetWindowName(windowIndex_, Name());
    UxAddListModelFactory(this);
    DbuSlidingTraceFindWindow::ResetAllResultSets();
}

DbuSlidingTraceFindWindowFactory::~DbuSlidingTraceFindWindowFactory()
{
    UxRemoveListModelFactory(this);
}

UxListModel2* DbuSlidingTraceFindWindowFactory::CreateModel()
{
    return new (std::nothrow) DbuSlidingTraceFindWindow(windowIndex_);
}

UxSlidingListModel* DbuSlidingTraceFindWindowFactory::GetSlidingProvider()
{
    return new (std::nothrow) DbuSlidingTraceFindWindow(windowIndex_);
}

void CreateSlidingTraceWindowFactories(const std::string& traceTitle, const std::string& functionTitle,
                                       const std::string& findTitle)
{
    // The factories close their open windows when they go at exit; the process-wide tables a
    // window uses as it goes must be made first, so that they are destroyed after them.
    UxOpenListWindowNames();
    DbuSlidingTraceFindWindow::ResultSet(0, 0);
    {
        // Constructed and dropped at once, only for the process-wide state a subscriber sets up.
        DkNotifySubscriber warmUp;
    }
    static DbuSlidingTraceWindowFactory trace(TraceWindowText::kSlidingTraceWindow, traceTitle);
    static DbuSlidingTraceFuncWindowFactory functions(TraceWindowText::kSlidingFunctionTraceWindow,
                                                      functionTitle);
    static DbuSlidingTraceFindWindowFactory find(0, TraceWindowText::kSlidingFindWindow, findTitle);
    // The window specs are made after all three factories exist and before any of them is
    // registered.
    MakeTraceWindowSpecs();
    RegisterTraceWindowFactory(trace, false);
    RegisterTraceWindowFactory(functions, false);
    RegisterTraceWindowFactory(find, true);
}

#include "power/DbuMemUsageStarter.h"

#include "breakpoints/DbpBreakpointPersistence.h"
#include "logs/DbuLogWindowFactories.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxProcessMemory.h"
#include "power/DbuMemUsageManager.h"
#include "power/DbuMemUsageWindowProvider.h"
#include "runtime/DbuMessages.h"
#include "timeline/DbuMemUsageStripe.h"
#include "timeline/StripeFactoryBase.h"

#include <memory>
#include <mutex>
#include <string>

namespace
{

constexpr uint8_t kMemUsageStartNotification = 7;
constexpr uint32_t kMemUsageFigureUnreadable = 26097;

// The library's memory usage state. The manager is made and deleted on the threads that start
// and end sessions; the mutex guards the pointers for the readers on other threads.
struct MemUsageLibraryState
{
    std::mutex mutex;
    // "$MEMORY_USAGE$" expanded at the last session's start.
    bool enabled = false;
    // A manager was made in this session. Cleared at the session's end, which deletes the
    // manager, so that the next session makes its own.
    bool started = false;
    std::unique_ptr<DbuMemUsageStarter> starter;
    std::unique_ptr<DbuMemUsageManager> manager;
};

MemUsageLibraryState& TheMemUsageState()
{
    static MemUsageLibraryState state;
    return state;
}

DbuLogManager* MemUsageStripeManager()
{
    return GetMemUsageManager();
}

UxFlatListWindowProvider* MemUsageStripeWindow()
{
    return GetMemUsageWindowProvider();
}

void MemUsageStartManager()
{
    MemUsageLibraryState& state = TheMemUsageState();
    DbuMemUsageManager* manager = nullptr;
    {
        std::lock_guard lock(state.mutex);
        if (state.started)
            return;
        state.manager = std::make_unique<DbuMemUsageManager>();
        state.started = true;
        manager = state.manager.get();
    }
    manager->Start();
    manager->Publish();
    if (DbuLogWindowsWanted())
    {
        DbuRegisterMemUsageWindow();
        RegisterMemUsageStripe("MemUsage");
    }
}

} // namespace

DbuMemUsageStarter::~DbuMemUsageStarter()
{
    Unsubscribe();
}

void DbuMemUsageStarter::Notify(uint8_t code)
{
    if (code == kMemUsageStartNotification)
        MemUsageStartManager();
}

void DbuMemUsageSessionStart()
{
    std::string text = "$MEMORY_USAGE$";
    std::string error;
    const bool defined = UxExpandSingleArgVars(text, false, error);
    uint64_t bytes = 0;
    // A figure that cannot be read would give a log of nothing: say so once, and sample nothing.
    const bool readable = defined && UxGetProcessMemoryUsage(bytes);
    if (defined && !readable)
        ReportWarningRes(kMemUsageFigureUnreadable);
    MemUsageLibraryState& state = TheMemUsageState();
    std::lock_guard lock(state.mutex);
    state.enabled = readable;
    if (state.enabled && !state.starter)
        state.starter = std::make_unique<DbuMemUsageStarter>();
}

int DbuMemUsageSessionEnd()
{
    MemUsageLibraryState& state = TheMemUsageState();
    std::unique_ptr<DbuMemUsageManager> manager;
    std::unique_ptr<DbuMemUsageStarter> starter;
    {
        std::lock_guard lock(state.mutex);
        manager = std::move(state.manager);
        starter = std::move(state.starter);
        state.started = false;
    }
    // Outside the lock: the sampler's thread ends and the keeper's updater finishes first.
    if (manager)
    {
        manager->StopSampling();
        manager->Shutdown();
    }
    return 0;
}

DbuMemUsageManager* GetMemUsageManager()
{
    MemUsageLibraryState& state = TheMemUsageState();
    std::lock_guard lock(state.mutex);
    return state.manager.get();
}

void InstallMemUsage()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       SetMemoryUsageHooks({&DbuMemUsageSessionStart, &DbuMemUsageSessionEnd});
                       DbuSetMemUsageStripeLink({&MemUsageStripeManager, &MemUsageStripeWindow});
                   });
}

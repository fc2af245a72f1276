#include "driver/TdApplicationDownload.h"

#include <mutex>
#include <vector>

namespace
{

struct ApplicationDownloadHooks
{
    std::mutex mutex;
    std::vector<TdApplicationDownloadHook> hooks;
};

ApplicationDownloadHooks& Hooks()
{
    static ApplicationDownloadHooks hooks;
    return hooks;
}

} // namespace

void AddApplicationDownloadHook(TdApplicationDownloadHook hook)
{
    ApplicationDownloadHooks& all = Hooks();
    std::lock_guard lock(all.mutex);
    all.hooks.push_back(hook);
}

void RunApplicationDownloadHooks()
{
    std::vector<TdApplicationDownloadHook> hooks;
    {
        ApplicationDownloadHooks& all = Hooks();
        std::lock_guard lock(all.mutex);
        hooks = all.hooks;
    }
    for (const TdApplicationDownloadHook hook : hooks)
        hook();
}

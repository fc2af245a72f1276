/*
 * Keeps the two host services cached: Ensure checks the cached pointers against the services still
 * registered, and looks both up again when either was withdrawn or never found; the accessors read
 * them under the same lock.
 */
#include "mfc/DfHostServices.h"

#include "veskservices/VksDialogService.h"
#include "veskservices/VksFrontendService.h"

#include <algorithm>

bool DfServiceCache::Ensure()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (found_)
    {
        // A host that withdrew a service it registered leaves nothing for the cache to call.
        const std::vector<DkService*> registered = VksRegisteredServices();
        const auto still = [&](DkService* service)
        { return std::find(registered.begin(), registered.end(), service) != registered.end(); };
        if (still(frontend_) && still(dialogs_))
            return true;
        // Both are cleared first because FindHostService leaves its argument untouched on a miss,
        // so a withdrawn pointer would otherwise survive.
        frontend_ = nullptr;
        dialogs_ = nullptr;
    }
    FindHostService(frontend_, VksFrontendService::kServiceId);
    FindHostService(dialogs_, VksDialogService::kServiceId);
    found_ = frontend_ && dialogs_;
    return found_;
}

VksFrontendService* DfServiceCache::Frontend()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return frontend_;
}

VksDialogService* DfServiceCache::Dialogs()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return dialogs_;
}

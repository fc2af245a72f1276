#pragma once
// How the facade finds the host's services, and the per-unit cache of the two it talks to a front
// end apart from the host through.
#include "abi/DkService.h"
#include "veskservices/VksHostServices.h"

#include <cstring>
#include <mutex>

class VksDialogService;
class VksFrontendService;

// Finds the first registered service whose type id is `serviceId` (exact bytes). True with the
// service in `found` when it is of class T; false, `found` untouched, when no service has that id
// or the one that has it is of another class (a service that cannot serve the caller is not
// found).
template <class T> bool FindHostService(T*& found, const char* serviceId)
{
    if (!serviceId)
        return false;
    for (DkService* service : VksRegisteredServices())
    {
        if (std::strcmp(service->GetServiceTypeId(), serviceId) != 0)
            continue;
        T* typed = dynamic_cast<T*>(service);
        if (!typed)
            return false;
        found = typed;
        return true;
    }
    return false;
}

// The front-end connection and dialog service a unit of the facade uses, looked up on its first
// remote operation. A look-up that missed either is made again at the next use, so a front end
// that registers its services late is still found; once both are found they are kept while the
// host keeps them registered. Callers on any thread: a second caller waits while a look-up runs.
class DfServiceCache
{
public:
    // Looks the services up unless both are known; true when both are.
    bool Ensure();
    VksFrontendService* Frontend();
    VksDialogService* Dialogs();

private:
    std::recursive_mutex mutex_;
    bool found_ = false;
    VksFrontendService* frontend_ = nullptr;
    VksDialogService* dialogs_ = nullptr;
};

/*
 * Keeps the host's table of registered services and the list of provider objects, both behind one
 * mutex in a function-local static made on first use. Registration refuses null, a service already
 * entered and one whose type id is taken, so the first service of a type keeps it. Providers join
 * and leave the list from their own constructors and destructors. Collection copies that list
 * under the lock, then asks each provider outside it and registers what it hands out.
 */
#include "veskservices/VksHostServices.h"

#include "abi/DkService.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

struct VksServiceTables
{
    std::mutex mutex;
    std::vector<DkService*> services;
    std::vector<VksServiceProvider*> providers;
};

// Made on the first call, so a static constructor that registers a service or a provider finds the
// tables ready.
VksServiceTables& ServiceTables()
{
    static VksServiceTables tables;
    return tables;
}

// Compares the type ids' text, not their pointers: two services whose ids are equal strings in
// different buffers are of one type.
bool SameTypeId(const DkService* a, const DkService* b)
{
    return std::strcmp(a->GetServiceTypeId(), b->GetServiceTypeId()) == 0;
}

} // namespace

bool VksRegisterService(DkService* service)
{
    if (!service)
        return false;
    auto& tables = ServiceTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // Refuses the same pointer and also any other service whose type id matches, so the one
    // registered first is never displaced.
    for (const DkService* known : tables.services)
        if (known == service || SameTypeId(known, service))
            return false;
    tables.services.push_back(service);
    return true;
}

bool VksUnregisterService(DkService* service)
{
    auto& tables = ServiceTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // Only this exact pointer is removed; another service of the same type id is not looked for.
    const auto found = std::find(tables.services.begin(), tables.services.end(), service);
    if (found == tables.services.end())
        return false;
    tables.services.erase(found);
    return true;
}

std::vector<DkService*> VksRegisteredServices()
{
    auto& tables = ServiceTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // A copy, so the caller can walk it after the lock is let go while others register or
    // withdraw.
    return tables.services;
}

VksServiceProvider::VksServiceProvider()
{
    auto& tables = ServiceTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    tables.providers.push_back(this);
}

VksServiceProvider::~VksServiceProvider()
{
    auto& tables = ServiceTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    tables.providers.erase(std::remove(tables.providers.begin(), tables.providers.end(), this),
                           tables.providers.end());
}

size_t VksCollectProviderServices()
{
    std::vector<VksServiceProvider*> providers;
    {
        auto& tables = ServiceTables();
        std::lock_guard<std::mutex> lock(tables.mutex);
        providers = tables.providers;
    }
    // A provider makes its service on request, outside the lock: making one may look services up.
    size_t registered = 0;
    // Nulls, repeats and taken type ids are not counted: three providers, one answering null and
    // one a type already registered, answer 1.
    for (VksServiceProvider* provider : providers)
        if (DkService* service = provider->GetService(); service && VksRegisterService(service))
            ++registered;
    return registered;
}

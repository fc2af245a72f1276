/*
 * Keeps one process-wide map from an owner module to its resource module, guarded by a single
 * mutex that every function locks. Registering overwrites, unregistering erases, and a lookup
 * answers null for an owner never recorded.
 */
#include "norfra/UxResourceModuleHandle.h"

#include <map>
#include <mutex>

namespace
{

struct ResourceModules
{
    std::mutex mutex;
    std::map<HMODULE, HMODULE> byOwner;
};

ResourceModules& Modules()
{
    // A function-local static is built on first use, so registration works before or during other
    // static initialization.
    static ResourceModules registry;
    return registry;
}

} // namespace

void UxRegisterResourceModuleHandle(HMODULE ownerModule, HMODULE resourceModule)
{
    auto& registry = Modules();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.byOwner[ownerModule] = resourceModule;
}

void UxUnregisterResourceModuleHandle(HMODULE ownerModule)
{
    auto& registry = Modules();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.byOwner.erase(ownerModule);
}

HMODULE UxRegisteredResourceModule(HMODULE ownerModule)
{
    auto& registry = Modules();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.byOwner.find(ownerModule);
    return found == registry.byOwner.end() ? nullptr : found->second;
}

#include "breakpoints/DbpCategoryRegistry.h"

#include "breakpoints/DbpStandardCategories.h"
#include "breakpoints/TdArmBpCategory.h"

#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkUserBreakpoints.h"

#include <map>
#include <mutex>
#include <vector>

namespace
{

struct Entry
{
    Dbp::BreakpointCategoryFactoryBase* factory = nullptr;
    DkUserBreakCategoryProvider* category = nullptr;
};

struct Registry
{
    std::recursive_mutex mutex;
    std::map<std::string, Entry> entries;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void RegisterBreakpointCategoryFactory(Dbp::BreakpointCategoryFactoryBase& factory, const std::string& name)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.entries.emplace(name, Entry{&factory, nullptr});
}

// Creating a category a second time would register a second object of the same kind with the
// kernel and lose the first.
void CreateBreakpointCategory(const std::string& name)
{
    Registry& registry = TheRegistry();
    Dbp::LinkStandardCategories();
    LinkArmDataCategories();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entries.find(name);
    if (it == registry.entries.end() || it->second.category)
        return;
    it->second.category = it->second.factory->Create();
}

void DestroyBreakpointCategories()
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto& [name, entry] : registry.entries)
    {
        if (!entry.category)
            continue;
        std::vector<DkUserBreakpointBase*> breakpoints;
        GetCategoryUserBreakpoints(*entry.category, breakpoints);
        for (DkUserBreakpointBase* breakpoint : breakpoints)
            entry.category->DeleteBreakpoint(breakpoint);
        delete entry.category;
        entry.category = nullptr;
    }
}

DkUserBreakCategoryProvider* FindBreakpointCategory(const std::string& name)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.entries.find(name);
    return it == registry.entries.end() ? nullptr : it->second.category;
}

DkUserBreakCategoryProvider* FindBreakpointCategoryById(const std::string& id)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto& [name, entry] : registry.entries)
        if (entry.category && entry.category->GetName() == id)
            return entry.category;
    return nullptr;
}

void GetAllBreakpointCategories(std::vector<DkUserBreakCategoryProvider*>& categories)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& [name, entry] : registry.entries)
        if (entry.category)
            categories.push_back(entry.category);
}

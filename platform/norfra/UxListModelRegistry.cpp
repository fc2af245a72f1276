/*
 * Keeps one process-wide table from name to list-model factory behind a mutex. Adding refuses a
 * name already taken, look-ups copy the pointer out under the lock, and removal goes in three
 * steps: it finds the factory's name under the lock, closes that name's window with the lock
 * released, then erases the entry only if it still maps to the same factory.
 */
#include "norfra/UxListModelRegistry.h"

#include "norfra/UxListModelFactory.h"
#include "norfra/UxListWindowRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace
{

// A function-local static is built on first use, so a registration made from another file's static
// initialiser still finds the map constructed.
std::map<std::string, UxListModelFactory*>& Factories()
{
    static std::map<std::string, UxListModelFactory*> factories;
    return factories;
}

std::mutex& FactoriesMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool UxAddListModelFactory(UxListModelFactory* factory)
{
    if (!factory)
        return false;
    return UxAddListModelFactory(factory, factory->GetName());
}

bool UxAddListModelFactory(UxListModelFactory* factory, const std::string& name)
{
    if (!factory)
        return false;
    std::lock_guard<std::mutex> lock(FactoriesMutex());
    // emplace leaves an existing entry untouched and reports false in .second, so the first
    // factory keeps the name.
    return Factories().emplace(name, factory).second;
}

bool UxRemoveListModelFactory(UxListModelFactory* factory)
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(FactoriesMutex());
        const auto& factories = Factories();
        // The factory is looked up by value, not by name, so this is a linear scan of the table.
        const auto it = std::find_if(factories.begin(), factories.end(),
                                     [factory](const auto& entry) { return entry.second == factory; });
        if (it == factories.end())
            return false;
        name = it->first;
    }
    // The open window's model came from this factory's code; it must not outlive it. Closed
    // outside the lock: the model may look factories up while it detaches.
    UxCloseListWindow(name);
    std::lock_guard<std::mutex> lock(FactoriesMutex());
    auto& factories = Factories();
    const auto it = factories.find(name);
    // Checked again because the lock was released while the window closed: the entry may be gone
    // or now belong to another factory, and only this factory's own entry is erased. The answer is
    // still true in those cases.
    if (it != factories.end() && it->second == factory)
        factories.erase(it);
    return true;
}

UxListModelFactory* UxFindListModelFactory(const std::string& name)
{
    std::lock_guard<std::mutex> lock(FactoriesMutex());
    const auto& factories = Factories();
    const auto it = factories.find(name);
    return it == factories.end() ? nullptr : it->second;
}

std::vector<std::string> UxListModelFactoryNames()
{
    std::lock_guard<std::mutex> lock(FactoriesMutex());
    std::vector<std::string> names;
    // std::map iterates in key order, which is why the names come out sorted.
    for (const auto& entry : Factories())
        names.push_back(entry.first);
    return names;
}

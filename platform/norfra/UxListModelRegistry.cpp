#include "norfra/UxListModelRegistry.h"

#include "norfra/UxListModelFactory.h"
#include "norfra/UxListWindowRegistry.h"

#include <map>

namespace
{

std::map<std::string, UxListModelFactory*>& Factories()
{
    static std::map<std::string, UxListModelFactory*> factories;
    return factories;
}

} // namespace

bool UxAddListModelFactory(UxListModelFactory* factory)
{
    if (!factory)
        return false;
    return Factories().emplace(factory->GetName(), factory).second;
}

bool UxRemoveListModelFactory(UxListModelFactory* factory)
{
    auto& factories = Factories();
    for (auto it = factories.begin(); it != factories.end(); ++it)
    {
        if (it->second != factory)
            continue;
        // The open window's model came from this factory's code; it must not outlive it.
        UxCloseListWindow(it->first);
        factories.erase(it);
        return true;
    }
    return false;
}

UxListModelFactory* UxFindListModelFactory(const std::string& name)
{
    const auto& factories = Factories();
    const auto it = factories.find(name);
    return it == factories.end() ? nullptr : it->second;
}

std::vector<std::string> UxListModelFactoryNames()
{
    std::vector<std::string> names;
    for (const auto& entry : Factories())
        names.push_back(entry.first);
    return names;
}

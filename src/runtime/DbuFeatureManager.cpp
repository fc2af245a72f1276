#include "runtime/DbuFeatureManager.h"

#include "runtime/DbuFeatureMaps.h"
#include "runtime/DbuMessages.h"

#include <mutex>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

namespace DbuFeatureMaps
{

Tables& TheTables()
{
    static Tables tables;
    return tables;
}

namespace
{
// A mapping that held its feature on counts in the manager; when it goes (replaced or removed)
// the count must go with it, or the engine would never be switched off. Called outside the
// maps' lock: the manager may switch its engine.
void GiveUpHold(const std::string& categoryKey, const FeatureMapping& mapping)
{
    if (!mapping.on)
        return;
    if (DbuFeatureManager* manager = FindFeatureManager(categoryKey))
        manager->ReleaseHold();
}
} // namespace

void Register(DbuFeatureClientBack* client, const std::string& categoryKey, const std::string& name,
              const std::string& displayText)
{
    FeatureMapping replaced;
    {
        Tables& tables = TheTables();
        std::lock_guard lock(tables.mutex);
        auto& category = tables.mappings[categoryKey];
        auto existing = category.find(name);
        if (existing == category.end())
        {
            category.emplace(name, FeatureMapping{client, name, displayText, false});
            return;
        }
        replaced = existing->second;
        existing->second = FeatureMapping{client, name, displayText, false};
    }
    GiveUpHold(categoryKey, replaced);
}

void Unregister(const std::string& categoryKey, const std::string& name, const DbuFeatureClientBack* owner)
{
    FeatureMapping removed;
    {
        Tables& tables = TheTables();
        std::lock_guard lock(tables.mutex);
        auto category = tables.mappings.find(categoryKey);
        if (category == tables.mappings.end())
            return;
        auto mapping = category->second.find(name);
        if (mapping == category->second.end())
            return;
        // A client whose name was taken over by a newer registration leaves that one alone.
        if (owner != nullptr && mapping->second.client != owner)
            return;
        removed = mapping->second;
        category->second.erase(mapping);
    }
    GiveUpHold(categoryKey, removed);
}

bool IsMappingOn(const std::string& categoryKey, const std::string& name)
{
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    auto& category = tables.mappings[categoryKey];
    auto found = category.find(name);
    return found != category.end() && found->second.on;
}

} // namespace DbuFeatureMaps

namespace
{

// The on flag of a client's mapping under a category: false when there is none.
bool LookUpMapping(const std::string& categoryKey, const std::string& clientName, bool& on)
{
    DbuFeatureMaps::Tables& tables = DbuFeatureMaps::TheTables();
    std::lock_guard lock(tables.mutex);
    auto& category = tables.mappings[categoryKey];
    auto found = category.find(clientName);
    if (found == category.end())
        return false;
    on = found->second.on;
    return true;
}

void SetMappingOn(const std::string& categoryKey, const std::string& clientName, bool on)
{
    DbuFeatureMaps::Tables& tables = DbuFeatureMaps::TheTables();
    std::lock_guard lock(tables.mutex);
    auto& category = tables.mappings[categoryKey];
    auto found = category.find(clientName);
    if (found != category.end())
        found->second.on = on;
}

// The clients mapped under a category, as they stand: they are asked for their entries after the
// maps' lock is given back.
std::vector<DbuFeatureClientBack*> ClientsOf(const std::string& categoryKey)
{
    std::vector<DbuFeatureClientBack*> clients;
    DbuFeatureMaps::Tables& tables = DbuFeatureMaps::TheTables();
    std::lock_guard lock(tables.mutex);
    auto category = tables.mappings.find(categoryKey);
    if (category == tables.mappings.end())
        return clients;
    for (const auto& [name, mapping] : category->second)
        if (mapping.client != nullptr)
            clients.push_back(mapping.client);
    return clients;
}

} // namespace

DbuFeatureManager::DbuFeatureManager(const std::string& categoryKey, const std::string& displayName)
    : categoryKey(categoryKey), displayName(displayName)
{
    DbuFeatureMaps::Tables& tables = DbuFeatureMaps::TheTables();
    std::lock_guard lock(tables.mutex);
    tables.managers[categoryKey] = this;
}

DbuFeatureManager::~DbuFeatureManager()
{
    DbuFeatureMaps::Tables& tables = DbuFeatureMaps::TheTables();
    std::lock_guard lock(tables.mutex);
    auto entry = tables.managers.find(categoryKey);
    // A newer manager of the same key stays registered.
    if (entry != tables.managers.end() && entry->second == this)
        tables.managers.erase(entry);
}

size_t DbuFeatureManager::CollectEntries(std::vector<FeatureMapping>& entries)
{
    for (DbuFeatureClientBack* client : ClientsOf(categoryKey))
        if (client != this)
            client->CollectEntries(entries);
    return entries.size();
}

// The engine is switched outside the maps' lock; the mapping's flag is set once it answered.
bool DbuFeatureManager::Request(const std::string& clientName, bool on)
{
    bool mappingOn = false;
    if (!LookUpMapping(categoryKey, clientName, mappingOn))
        return false;
    if (on && !mappingOn)
    {
        const int32_t held = referenceCount.load() + 1;
        if (held == 1)
            active.store(SetActive(true));
        if (active.load())
        {
            SetMappingOn(categoryKey, clientName, true);
            referenceCount.store(held);
        }
    }
    else if (!on && mappingOn)
    {
        const int32_t held = referenceCount.load() - 1;
        if (held > 0)
        {
            SetMappingOn(categoryKey, clientName, false);
            referenceCount.store(held);
        }
        else
        {
            active.store(SetActive(false));
            // An engine that refuses to stop keeps its last client on.
            if (!active.load())
            {
                SetMappingOn(categoryKey, clientName, false);
                referenceCount.store(held);
            }
        }
    }
    return referenceCount.load() > 0;
}

bool DbuFeatureManager::IsClientOn(const std::string& clientName) const
{
    return DbuFeatureMaps::IsMappingOn(categoryKey, clientName);
}

void DbuFeatureManager::ReleaseHold()
{
    if (referenceCount.load() <= 0)
        return;
    const int32_t held = referenceCount.load() - 1;
    // The mapping is gone whatever the engine answers, so the count follows it.
    if (held == 0)
        active.store(SetActive(false));
    referenceCount.store(held);
}

DbuFeatureManager* FindFeatureManager(const std::string& categoryKey)
{
    DbuFeatureMaps::Tables& tables = DbuFeatureMaps::TheTables();
    std::lock_guard lock(tables.mutex);
    auto found = tables.managers.find(categoryKey);
    return found == tables.managers.end() ? nullptr : found->second;
}

void EnsureFeatureMaps()
{
    DbuFeatureMaps::TheTables();
}

bool RequestFeature(const std::string& categoryKey, const std::string& clientName, bool on)
{
    DbuFeatureManager* manager = FindFeatureManager(categoryKey);
    return manager != nullptr && manager->Request(clientName, on);
}

void RegisterFeatureMapping(DbuFeatureClientBack* client, const std::string& categoryKey,
                            const std::string& name, const std::string& displayText)
{
    DbuFeatureMaps::Register(client, categoryKey, name, displayText);
}

void UnregisterFeatureMapping(const std::string& categoryKey, const std::string& name)
{
    DbuFeatureMaps::Unregister(categoryKey, name, nullptr);
}

namespace
{
void WriteEntry(std::ostream& stream, const char* indent, const FeatureMapping& entry)
{
    stream << indent << (entry.on ? "ON " : "OFF") << " " << entry.displayText << " (" << entry.name << ")\n";
}
} // namespace

namespace
{
struct CategoryAsListed
{
    std::string key;
    std::vector<FeatureMapping> mappings;
};

// The maps as they stand, so that the dump asks managers and clients for their texts and entries
// outside the maps' lock.
struct MapsAsListed
{
    std::vector<CategoryAsListed> categories;
    // The managers of keys without a category entry.
    std::vector<std::pair<std::string, DbuFeatureManager*>> otherManagers;
};

MapsAsListed ListMaps()
{
    MapsAsListed listed;
    DbuFeatureMaps::Tables& tables = DbuFeatureMaps::TheTables();
    std::lock_guard lock(tables.mutex);
    for (const auto& [categoryKey, byName] : tables.mappings)
    {
        CategoryAsListed& category = listed.categories.emplace_back();
        category.key = categoryKey;
        for (const auto& [name, mapping] : byName)
            category.mappings.push_back(mapping);
    }
    for (const auto& [categoryKey, manager] : tables.managers)
        if (tables.mappings.count(categoryKey) == 0)
            listed.otherManagers.emplace_back(categoryKey, manager);
    return listed;
}
} // namespace

void DumpFeatureMappings(std::ostream& stream)
{
    const MapsAsListed listed = ListMaps();
    stream << "All " << listed.categories.size() << " currently defined feature mappings:\n";
    int number = 0;
    for (const CategoryAsListed& category : listed.categories)
    {
        DbuFeatureManager* manager = FindFeatureManager(category.key);
        stream << ++number << " Category: " << (manager ? manager->DisplayName() : std::string("<undefined>"))
               << " (" << category.key << ")\n";
        for (const FeatureMapping& mapping : category.mappings)
        {
            WriteEntry(stream, "    ", mapping);
            if (mapping.client == nullptr)
                continue;
            std::vector<FeatureMapping> collected;
            mapping.client->CollectEntries(collected);
            for (const auto& entry : collected)
                if (entry.name != mapping.name)
                    WriteEntry(stream, "      ", entry);
        }
    }
    stream << "All additional currently existing feature managers:\n";
    number = 0;
    for (const auto& [categoryKey, manager] : listed.otherManagers)
    {
        stream << ++number << " Mgr: '" << manager->DisplayName() << "'"
               << " (" << categoryKey << ")"
               << " " << (manager->IsOn() ? "ON" : "OFF") << "\n";
        std::vector<FeatureMapping> collected;
        manager->CollectEntries(collected);
        for (const auto& entry : collected)
            WriteEntry(stream, "    ", entry);
    }
}

void LogFeatureMappings()
{
    std::ostringstream dump;
    dump << "\n";
    DumpFeatureMappings(dump);
    WriteHostLog(1, dump.str());
}

#include "runtime/DbuFeatureManager.h"

#include "runtime/DbuFeatureMaps.h"
#include "runtime/DbuMessages.h"

#include <ostream>
#include <sstream>

namespace DbuFeatureMaps
{

std::map<std::string, DbuFeatureManager*>& Managers()
{
    static std::map<std::string, DbuFeatureManager*> managers;
    return managers;
}

std::map<std::string, MappingsByName>& Mappings()
{
    static std::map<std::string, MappingsByName> mappings;
    return mappings;
}

namespace
{
// A mapping that held its feature on counts in the manager; when it goes (replaced or removed)
// the count must go with it, or the engine would never be switched off.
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
    auto& category = Mappings()[categoryKey];
    auto existing = category.find(name);
    if (existing != category.end())
    {
        const FeatureMapping replaced = existing->second;
        existing->second = FeatureMapping{client, name, displayText, false};
        GiveUpHold(categoryKey, replaced);
        return;
    }
    category.emplace(name, FeatureMapping{client, name, displayText, false});
}

void Unregister(const std::string& categoryKey, const std::string& name, const DbuFeatureClientBack* owner)
{
    auto category = Mappings().find(categoryKey);
    if (category == Mappings().end())
        return;
    auto mapping = category->second.find(name);
    if (mapping == category->second.end())
        return;
    // A client whose name was taken over by a newer registration leaves that one alone.
    if (owner != nullptr && mapping->second.client != owner)
        return;
    const FeatureMapping removed = mapping->second;
    category->second.erase(mapping);
    GiveUpHold(categoryKey, removed);
}

} // namespace DbuFeatureMaps

DbuFeatureManager::DbuFeatureManager(const std::string& categoryKey, const std::string& displayName)
    : categoryKey(categoryKey), displayName(displayName)
{
    DbuFeatureMaps::Managers()[categoryKey] = this;
}

DbuFeatureManager::~DbuFeatureManager()
{
    auto& managers = DbuFeatureMaps::Managers();
    auto entry = managers.find(categoryKey);
    // A newer manager of the same key stays registered.
    if (entry != managers.end() && entry->second == this)
        managers.erase(entry);
}

size_t DbuFeatureManager::CollectEntries(std::vector<FeatureMapping>& entries)
{
    auto category = DbuFeatureMaps::Mappings().find(categoryKey);
    if (category == DbuFeatureMaps::Mappings().end())
        return entries.size();
    for (auto& [name, mapping] : category->second)
        if (mapping.client != nullptr && mapping.client != this)
            mapping.client->CollectEntries(entries);
    return entries.size();
}

bool DbuFeatureManager::Request(const std::string& clientName, bool on)
{
    auto& category = DbuFeatureMaps::Mappings()[categoryKey];
    auto found = category.find(clientName);
    if (found == category.end())
        return false;
    FeatureMapping& mapping = found->second;
    if (on && !mapping.on)
    {
        const int32_t held = referenceCount + 1;
        if (held == 1)
            active = SetActive(true);
        if (active)
        {
            mapping.on = true;
            referenceCount = held;
        }
    }
    else if (!on && mapping.on)
    {
        const int32_t held = referenceCount - 1;
        if (held > 0)
        {
            mapping.on = false;
            referenceCount = held;
        }
        else
        {
            active = SetActive(false);
            // An engine that refuses to stop keeps its last client on.
            if (!active)
            {
                mapping.on = false;
                referenceCount = held;
            }
        }
    }
    return referenceCount > 0;
}

bool DbuFeatureManager::IsClientOn(const std::string& clientName) const
{
    auto& category = DbuFeatureMaps::Mappings()[categoryKey];
    auto found = category.find(clientName);
    return found != category.end() && found->second.on;
}

void DbuFeatureManager::ReleaseHold()
{
    if (referenceCount <= 0)
        return;
    const int32_t held = referenceCount - 1;
    // The mapping is gone whatever the engine answers, so the count follows it.
    if (held == 0)
        active = SetActive(false);
    referenceCount = held;
}

DbuFeatureManager* FindFeatureManager(const std::string& categoryKey)
{
    auto& managers = DbuFeatureMaps::Managers();
    auto found = managers.find(categoryKey);
    return found == managers.end() ? nullptr : found->second;
}

void EnsureFeatureMaps()
{
    DbuFeatureMaps::Managers();
    DbuFeatureMaps::Mappings();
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

void DumpFeatureMappings(std::ostream& stream)
{
    auto& mappings = DbuFeatureMaps::Mappings();
    stream << "All " << mappings.size() << " currently defined feature mappings:\n";
    int number = 0;
    for (auto& [categoryKey, byName] : mappings)
    {
        DbuFeatureManager* manager = FindFeatureManager(categoryKey);
        stream << ++number << " Category: " << (manager ? manager->DisplayName() : std::string("<undefined>"))
               << " (" << categoryKey << ")\n";
        for (auto& [name, mapping] : byName)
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
    for (auto& [categoryKey, manager] : DbuFeatureMaps::Managers())
    {
        if (mappings.count(categoryKey) != 0)
            continue;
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

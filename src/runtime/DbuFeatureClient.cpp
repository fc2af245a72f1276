#include "runtime/DbuFeatureClient.h"

#include "runtime/DbuFeatureManager.h"
#include "runtime/DbuFeatureMaps.h"

DbuFeatureClient::DbuFeatureClient(const std::string& categoryKey, const std::string& name,
                                   const std::string& displayText)
    : categoryKey(categoryKey), name(name), displayText(displayText)
{
    DbuFeatureMaps::Register(this, categoryKey, name, displayText);
}

DbuFeatureClient::~DbuFeatureClient()
{
    if (!categoryKey.empty())
        DbuFeatureMaps::Unregister(categoryKey, name, this);
}

size_t DbuFeatureClient::CollectEntries(std::vector<FeatureMapping>& entries)
{
    const bool on = DbuFeatureMaps::IsMappingOn(categoryKey, name);
    entries.push_back(FeatureMapping{this, name, displayText, on});
    return entries.size();
}

bool DbuFeatureClient::Request(bool on)
{
    DbuFeatureManager* manager = FindFeatureManager(categoryKey);
    return manager != nullptr && manager->Request(name, on);
}

bool DbuFeatureClient::IsOn() const
{
    DbuFeatureManager* manager = FindFeatureManager(categoryKey);
    return manager != nullptr && manager->IsClientOn(name);
}

bool DbuFeatureClient::IsManagerActive() const
{
    DbuFeatureManager* manager = FindFeatureManager(categoryKey);
    return manager != nullptr && manager->IsActive();
}

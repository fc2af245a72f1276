#pragma once
// The process-wide feature maps shared by managers and clients (not for other subsystems).
#include "runtime/DbuFeatureClientBack.h"

#include <map>
#include <string>

class DbuFeatureManager;

namespace DbuFeatureMaps
{
using MappingsByName = std::map<std::string, FeatureMapping>;

std::map<std::string, DbuFeatureManager*>& Managers();
// A category is entered as soon as a client registers under it or anyone looks it up.
std::map<std::string, MappingsByName>& Mappings();
// Replaces a mapping, giving up the hold of the one it replaces.
void Register(DbuFeatureClientBack* client, const std::string& categoryKey, const std::string& name,
              const std::string& displayText);
// Removes a mapping when `owner` is null or still owns it, giving up its hold.
void Unregister(const std::string& categoryKey, const std::string& name, const DbuFeatureClientBack* owner);
} // namespace DbuFeatureMaps

#pragma once
// The process-wide feature maps shared by managers and clients (not for other subsystems).
//
// The maps are read from any thread (a log's updater asks whether its graph is on while the host
// destroys another log's keeper), so one mutex guards both maps and every mapping's on flag. It
// is the innermost lock of all: nothing is called under it, neither a manager's engine nor a
// client, so it cannot take part in a lock-order inversion with the locks those hold.
#include "runtime/DbuFeatureClientBack.h"

#include <map>
#include <mutex>
#include <string>

class DbuFeatureManager;

namespace DbuFeatureMaps
{
using MappingsByName = std::map<std::string, FeatureMapping>;

struct Tables
{
    std::mutex mutex;
    std::map<std::string, DbuFeatureManager*> managers;
    // A category is entered as soon as a client registers under it or anyone looks it up.
    std::map<std::string, MappingsByName> mappings;
};

// Made at first use and destroyed at library unload; every access holds its mutex.
Tables& TheTables();
// Replaces a mapping, giving up the hold of the one it replaces.
void Register(DbuFeatureClientBack* client, const std::string& categoryKey, const std::string& name,
              const std::string& displayText);
// Removes a mapping when `owner` is null or still owns it, giving up its hold.
void Unregister(const std::string& categoryKey, const std::string& name, const DbuFeatureClientBack* owner);
// The on flag of a mapping; false when there is none (the category is entered all the same).
bool IsMappingOn(const std::string& categoryKey, const std::string& name);
} // namespace DbuFeatureMaps

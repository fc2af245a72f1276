#pragma once
// A switchable analysis feature: the manager counts the clients that hold it on, switches its
// engine on at the first and off at the last, and refuses a client when the engine cannot be
// switched on. Requests come from the host's threads; any thread may find a manager and ask
// whether it, or one of its clients, is on.
#include "runtime/DbuFeatureClientBack.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>

class DbuFeatureManager : public virtual DbuFeatureClientBack
{
public:
    // Enters itself as the manager of the category, replacing any manager there.
    DbuFeatureManager(const std::string& categoryKey, const std::string& displayName);
    // Leaves the category only when it is still its manager.
    ~DbuFeatureManager() override;
    DbuFeatureManager(const DbuFeatureManager&) = delete;
    DbuFeatureManager& operator=(const DbuFeatureManager&) = delete;

    virtual bool IsOn() const { return referenceCount.load() > 0; }
    virtual std::string DisplayName() const { return displayName; }
    // Switches the engine; answers its resulting state (true: on).
    virtual bool SetActive(bool on) = 0;

    size_t CollectEntries(std::vector<FeatureMapping>& entries) override;

    const std::string& Category() const { return categoryKey; }
    bool IsActive() const { return active.load(); }
    int32_t Count() const { return referenceCount.load(); }
    // Turns a client's mapping on or off; answers whether any client holds the feature on.
    bool Request(const std::string& clientName, bool on);
    bool IsClientOn(const std::string& clientName) const;
    // A mapping that held the feature on is going away: give up its hold.
    void ReleaseHold();

private:
    std::atomic<int32_t> referenceCount{0};
    std::atomic<bool> active{false};
    std::string categoryKey;
    std::string displayName;
};

DbuFeatureManager* FindFeatureManager(const std::string& categoryKey);
// Makes the process-wide maps of managers and mappings now. An object that lives until the
// process ends and holds managers or clients calls it while it is made: objects made after the
// maps are destroyed before them at exit, so its holdings still find the maps they leave.
void EnsureFeatureMaps();
bool RequestFeature(const std::string& categoryKey, const std::string& clientName, bool on);
// Registers a further mapping of one object; a mapping of that name is replaced.
void RegisterFeatureMapping(DbuFeatureClientBack* client, const std::string& categoryKey,
                            const std::string& name, const std::string& displayText);
void UnregisterFeatureMapping(const std::string& categoryKey, const std::string& name);
void DumpFeatureMappings(std::ostream& stream);
// Writes a line feed and the dump to the host log as information.
void LogFeatureMappings();

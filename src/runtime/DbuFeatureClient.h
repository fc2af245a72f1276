#pragma once
// A party that can want a feature: registered under the feature's category with a name of its
// own, it asks the category's manager to turn the feature on or off for it.
#include "runtime/DbuFeatureClientBack.h"

#include <string>

class DbuFeatureClient : public virtual DbuFeatureClientBack
{
public:
    // Registers nothing.
    DbuFeatureClient() = default;
    DbuFeatureClient(const std::string& categoryKey, const std::string& name, const std::string& displayText);
    // Removes its mapping, giving up the feature when it held it on.
    ~DbuFeatureClient() override;
    DbuFeatureClient(const DbuFeatureClient&) = delete;
    DbuFeatureClient& operator=(const DbuFeatureClient&) = delete;

    size_t CollectEntries(std::vector<FeatureMapping>& entries) override;

    // False when the category has no manager.
    bool Request(bool on);
    bool IsOn() const;
    bool IsManagerActive() const;

    const std::string& Category() const { return categoryKey; }
    const std::string& Name() const { return name; }

private:
    std::string categoryKey;
    std::string name;
    std::string displayText;
};

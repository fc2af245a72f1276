#pragma once
// The common base of feature managers and feature clients: both can list the feature mappings
// they stand for.
#include <string>
#include <vector>

class DbuFeatureClientBack;

// One client's registration under a feature category.
struct FeatureMapping
{
    DbuFeatureClientBack* client = nullptr; // not owned
    std::string name;
    std::string displayText;
    bool on = false;
};

class DbuFeatureClientBack
{
public:
    virtual ~DbuFeatureClientBack() = default;
    // Appends this object's entries; answers the vector's size afterwards.
    virtual size_t CollectEntries(std::vector<FeatureMapping>& entries) = 0;
};

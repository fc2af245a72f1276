#include "norfra/UxArgVarExpander.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

// Recursive: a provider may expand further variables while it is being asked.
struct Providers
{
    std::recursive_mutex mutex;
    std::vector<UxArgVarExpander*> living;
};

Providers& ArgVarProviders()
{
    static Providers providers;
    return providers;
}

void Enter(UxArgVarExpander* expander)
{
    auto& registry = ArgVarProviders();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    registry.living.push_back(expander);
}

} // namespace

UxArgVarExpander::UxArgVarExpander()
{
    Enter(this);
}

UxArgVarExpander::UxArgVarExpander(const UxArgVarExpander&)
{
    Enter(this);
}

UxArgVarExpander::~UxArgVarExpander()
{
    auto& registry = ArgVarProviders();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    registry.living.erase(std::remove(registry.living.begin(), registry.living.end(), this),
                          registry.living.end());
}

bool UxArgVarExpander::ExpandWithProviders(std::string& text)
{
    auto& registry = ArgVarProviders();
    // Held while a provider answers, so that no provider is destroyed in the middle of it.
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    for (auto provider = registry.living.rbegin(); provider != registry.living.rend(); ++provider)
    {
        std::string candidate = text;
        if ((*provider)->Expand(candidate))
        {
            text = candidate;
            return true;
        }
    }
    return false;
}

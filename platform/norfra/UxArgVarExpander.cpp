#include "norfra/UxArgVarExpander.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
struct Expanders
{
    std::mutex mutex;
    std::vector<UxArgVarExpander*> living;
};

Expanders& Registry()
{
    static Expanders expanders;
    return expanders;
}

void Enter(UxArgVarExpander* expander)
{
    auto& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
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
    auto& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.living.erase(std::remove(registry.living.begin(), registry.living.end(), this),
                          registry.living.end());
}

bool UxExpandArgVar(std::string& text)
{
    auto& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (UxArgVarExpander* expander : registry.living)
        if (expander->Expand(text))
            return true;
    return false;
}

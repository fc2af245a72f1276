/*
 * Holds the host component registry and the position-history database as function-local statics.
 * The registry stores raw pointers without adding references; only a lookup adds one, which the
 * caller must release.
 */
#include "norfra/UxTextEditor.h"

#include <map>

namespace
{
std::map<std::string, UxUnknown*>& Components()
{
    static std::map<std::string, UxUnknown*> components;
    return components;
}
} // namespace

void UxRegisterComponent(const std::string& name, UxUnknown* component)
{
    Components()[name] = component;
}

void UxUnregisterComponent(const std::string& name)
{
    Components().erase(name);
}

UxUnknown* UxLookupComponent(const std::string& name)
{
    auto found = Components().find(name);
    // A name registered with null answers null, just like an unknown name.
    if (found == Components().end() || !found->second)
        return nullptr;
    found->second->AddRef();
    return found->second;
}

void UxPositionHistory::RecordCurrentPosition()
{
    ++recorded_;
}

int32_t UxPositionHistory::Recorded() const
{
    return recorded_;
}

UxPositionHistoryDB& UxPositionHistoryDB::Instance()
{
    static UxPositionHistoryDB db;
    return db;
}

UxPositionHistory& UxPositionHistoryDB::GetHistory(const std::string& name)
{
    // operator[] creates an empty history on first request, so every name ever asked for appears
    // in Names() afterwards.
    return histories_[name];
}

std::vector<std::string> UxPositionHistoryDB::Names() const
{
    std::vector<std::string> names;
    for (const auto& [name, history] : histories_)
        names.push_back(name);
    return names;
}

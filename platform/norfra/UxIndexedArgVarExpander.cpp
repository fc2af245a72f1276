#include "norfra/UxIndexedArgVarExpander.h"

#include <map>
#include <mutex>

namespace
{

struct ArgVarTable
{
    std::mutex mutex;
    std::map<std::string, std::map<std::string, std::string>> groups;
};

ArgVarTable& Table()
{
    static ArgVarTable table;
    return table;
}

} // namespace

void UxIndexedArgVarExpander::Set(const std::string& group, const std::string& name, const std::string& value)
{
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.groups[group][name] = value;
}

void UxIndexedArgVarExpander::Remove(const std::string& group, const std::string& name)
{
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.groups.find(group);
    if (found == table.groups.end())
        return;
    found->second.erase(name);
    if (found->second.empty())
        table.groups.erase(found);
}

std::vector<std::string> UxIndexedArgVarExpander::GetIndex(const std::string& group)
{
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::vector<std::string> names;
    const auto found = table.groups.find(group);
    if (found != table.groups.end())
        for (const auto& entry : found->second)
            names.push_back(entry.first);
    return names;
}

bool UxIndexedArgVarExpander::Find(const std::string& name, std::string& value)
{
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& group : table.groups)
    {
        const auto found = group.second.find(name);
        if (found != group.second.end())
        {
            value = found->second;
            return true;
        }
    }
    return false;
}

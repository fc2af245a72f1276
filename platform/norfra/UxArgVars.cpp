/*
 * Keeps the host's argument variables in one process-wide table of groups, each group mapping
 * names to values. It expands "$NAME$" occurrences in a text from that table. Defining, expanding
 * and listing each hold the table's mutex for their whole run, so they can be called from
 * different threads.
 */
#include "norfra/UxArgVars.h"

#include <map>
#include <mutex>

namespace
{

struct ArgVarTable
{
    std::mutex lock;
    std::map<std::string, std::map<std::string, std::string>> groups;
};

ArgVarTable& Table()
{
    // A function-local static is built on first use, so a caller during static initialisation
    // still finds it.
    static ArgVarTable table;
    return table;
}

bool Lookup(ArgVarTable& table, const std::string& name, std::string& value)
{
    // Groups are visited in sorted group-name order, so when two groups define the same name, the
    // group whose name sorts first wins.
    for (const auto& [group, variables] : table.groups)
    {
        const auto found = variables.find(name);
        if (found != variables.end())
        {
            value = found->second;
            return true;
        }
    }
    return false;
}

} // namespace

void UxDefineArgVar(const std::string& group, const std::string& name, const std::string& value)
{
    ArgVarTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.groups[group][name] = value;
}

bool UxExpandSingleArgVars(std::string& text, bool /*quiet*/, std::string& error)
{
    ArgVarTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    std::string result;
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t open = text.find('$', pos);
        // A '$' with no later '$' ends the scan, and the rest, lone mark included, is copied as it
        // stands: "a$X$b$c" with X = 1 gives "a1b$c".
        const size_t close = open == std::string::npos ? std::string::npos : text.find('$', open + 1);
        if (close == std::string::npos)
        {
            result.append(text, pos, std::string::npos);
            break;
        }
        result.append(text, pos, open - pos);
        // The text between the marks is the name, and its characters are not checked; "$$" looks
        // up the empty name.
        const std::string name = text.substr(open + 1, close - open - 1);
        std::string value;
        if (!Lookup(table, name, value))
        {
            error = "Unknown argument variable $" + name + "$";
            return false;
        }
        result += value;
        pos = close + 1;
    }
    // The result replaces the text only on success; a failure returns before this line, so the
    // text stays as it was.
    text.swap(result);
    return true;
}

std::vector<std::string> UxIndexedArgVarExpander::GetIndex(const std::string& group)
{
    ArgVarTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<std::string> names;
    const auto found = table.groups.find(group);
    if (found != table.groups.end())
    {
        for (const auto& entry : found->second)
            names.push_back(entry.first);
    }
    return names;
}

#pragma once
// The host's argument variables ("$PROJ_DIR$" and their kin), kept in named groups. The host
// fills the table; UxExpandSingleArgVars reads it. Names are stored without the dollar signs.
#include <string>
#include <vector>

class UxIndexedArgVarExpander
{
public:
    // Sets variable `name` of `group` to `value`, replacing an earlier value.
    static void Set(const std::string& group, const std::string& name, const std::string& value);
    // Removes variable `name` from `group`; nothing happens when it is not there.
    static void Remove(const std::string& group, const std::string& name);
    // The names of the group's variables in sorted order; empty for an unknown group.
    static std::vector<std::string> GetIndex(const std::string& group);
    // The value of `name`, looked up in the groups in the order of their names.
    static bool Find(const std::string& name, std::string& value);
};

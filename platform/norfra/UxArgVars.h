#pragma once
// The framework's argument variables ("$PROJ_DIR$" and the like) and their groups. The host
// defines them; a variable not defined does not expand.
#include <string>
#include <vector>

// Defines or replaces the variable `name` (without the "$" marks) in `group`; the group of
// the user's own variables is "userArgVars".
void UxDefineArgVar(const std::string& group, const std::string& name, const std::string& value);

// Replaces every "$NAME$" of a defined variable in `text`. Answers false, leaving `text`
// alone and naming the variable in `error`, when a "$NAME$" is not defined; the flag asks
// for nothing more on this system.
bool UxExpandSingleArgVars(std::string& text, bool quiet, std::string& error);

class UxIndexedArgVarExpander
{
public:
    // The names of a group's variables in sorted order.
    static std::vector<std::string> GetIndex(const std::string& group);
};

/*
 * Scans a text once, left to right. Each "$NAME$" is replaced by asking the expander providers
 * first and the indexed table second.
 */
#include "norfra/UxExpandSingleArgVars.h"

#include "norfra/UxArgVarExpander.h"
#include "norfra/UxIndexedArgVarExpander.h"

namespace
{

bool IsNameChar(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// The length of the variable at `start` ("$NAME$"), or 0 when none starts there.
size_t VariableLength(const std::string& text, size_t start)
{
    size_t end = start + 1;
    while (end < text.size() && IsNameChar(text[end]))
        ++end;
    // Rejects "$$" (an empty name), a name that runs to the end of the text, and a name ending on
    // any character but '$'. For example, "$AB$" at 0 gives end 3 and length 4.
    if (end == start + 1 || end >= text.size() || text[end] != '$')
        return 0;
    return end - start + 1;
}

bool ExpandVariable(const std::string& variable, std::string& value)
{
    value = variable;
    if (UxArgVarExpander::ExpandWithProviders(value))
        return true;
    // The providers see the whole "$NAME$", while the table is asked with the marks stripped.
    return UxIndexedArgVarExpander::Find(variable.substr(1, variable.size() - 2), value);
}

} // namespace

bool UxExpandSingleArgVars(std::string& text, bool keepUnknown, std::string& errorText)
{
    std::string expanded;
    expanded.reserve(text.size());
    size_t position = 0;
    while (position < text.size())
    {
        // A '$' that starts no variable is copied alone: in "$$A$" the first mark stays and "$A$"
        // is then expanded.
        const size_t length = text[position] == '$' ? VariableLength(text, position) : 0;
        if (length == 0)
        {
            expanded.push_back(text[position++]);
            continue;
        }
        const std::string variable = text.substr(position, length);
        std::string value;
        if (ExpandVariable(variable, value))
            expanded += value;
        else if (keepUnknown)
            expanded += variable;
        else
        {
            errorText = "Unknown argument variable " + variable;
            return false;
        }
        position += length;
    }
    // A failure returns before this swap, so `text` changes only when every variable was handled.
    text.swap(expanded);
    return true;
}

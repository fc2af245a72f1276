#pragma once
// Host argument variables that the driver publishes: each expander answers for one variable
// while it exists; the host asks them when it expands a project script's text.
#include <string>

class UxArgVarExpander
{
public:
    UxArgVarExpander();
    UxArgVarExpander(const UxArgVarExpander&);
    UxArgVarExpander& operator=(const UxArgVarExpander&) = default;
    virtual ~UxArgVarExpander();
    // Replaces the text and answers true when the text is this expander's variable.
    virtual bool Expand(std::string& text) = 0;
};

// Asks every living expander in turn; answers whether one replaced the text.
bool UxExpandArgVar(std::string& text);

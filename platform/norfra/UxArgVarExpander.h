#pragma once
// A provider of argument variables inside a library: while an instance lives, the framework
// asks it, before its own table, for every variable it expands.
#include <string>

class UxArgVarExpander
{
public:
    UxArgVarExpander();
    // A copy is a provider of its own, registered for its own life.
    UxArgVarExpander(const UxArgVarExpander&);
    UxArgVarExpander& operator=(const UxArgVarExpander&) { return *this; }
    virtual ~UxArgVarExpander();

    // `text` holds one variable with its dollar signs ("$NAME$"). Replace it by the value and
    // answer true, or answer false and leave it alone.
    virtual bool Expand(std::string& text) = 0;

    // Asks the living providers, the newest first, to expand `text`.
    static bool ExpandWithProviders(std::string& text);
};

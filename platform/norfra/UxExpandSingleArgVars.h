#pragma once
// Expansion of the host's argument variables in a text.
#include <string>

// Replaces every variable "$NAME$" (NAME of letters, digits and "_") in `text` by its value:
// first from the living UxArgVarExpander providers, then from the host's table. One pass: a
// value that itself holds a variable is not expanded again. A variable that nothing expands
// fails the call, leaves `text` unchanged and describes the failure in `errorText`, unless
// `keepUnknown` is set, which leaves such variables as they stand.
bool UxExpandSingleArgVars(std::string& text, bool keepUnknown, std::string& errorText);

#pragma once
// A macro file as the stand-in runs it: a sequence of calls `__name(argument, ...);` with
// string and number literals, symbols and expressions as arguments. Comments are // and /* */.
#include "kernel/model/KsInteractionModel.h"

#include <string>
#include <vector>

struct KsMacroStatement
{
    KsMacroCall call;
    uint32_t line = 0;
};

// The calls of the text, or false with an error text ("line 3: expected ')'").
bool KsParseMacroText(const std::string& text, std::vector<KsMacroStatement>& statements, std::string& error);

#pragma once
// A macro file as the stand-in runs it: a sequence of calls `__name(argument, ...);` with
// string and number literals, symbols and expressions as arguments. Comments are // and /* */.
#include "kernel/model/KsInteractionModel.h"

#include <functional>
#include <string>
#include <vector>

struct KsMacroStatement
{
    KsMacroCall call;
    uint32_t line = 0;
};

// The calls of the text, or false with an error text ("line 3: expected ')'").
bool KsParseMacroText(const std::string& text, std::vector<KsMacroStatement>& statements, std::string& error);

class KernelSim;

// Loads a macro file and runs its calls in order (what Macro_LoadFile does): 0, or -1 with an
// error text. The first call that cannot be made or fails stops the file; the calls before it
// have run. `interrupted`, asked before each call, stops the file there when it answers true (a
// user's break: a file may hold any number of calls).
int32_t KsLoadMacroFile(KernelSim& sim, const std::string& file, std::string& error,
                        const std::function<bool()>& interrupted = {});

#pragma once
// The breakpoint system's macro functions for the host's macro language: a log breakpoint set
// from a setup macro, the clearing of breakpoints that setup macros made, and two questions to
// the user. The driver registers them with its other macro functions.
#include "kernelapi/DkMacros.h"

#include <cstdint>
#include <string>

namespace Dbp
{

class BpDescriptor;

struct MacroFunctionRow
{
    const char* name;
    const char* arguments;
    uint32_t argumentCount;
    DkMacroFunction function;
};

DkStatus SetLogBreakMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);
DkStatus ClearBreakMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);
DkStatus MessageBoxYesNoMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);
DkStatus MessageBoxYesCancelMacro(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);

inline constexpr MacroFunctionRow kBreakpointMacroFunctions[] = {
    {"__setLogBreak", "(location, message, msg_type, condition, cond_type)", 5, &SetLogBreakMacro},
    {"__clearBreak", "(id)", 1, &ClearBreakMacro},
    {"__messageBoxYesNo", "(string, string)", 2, &MessageBoxYesNoMacro},
    {"__messageBoxYesCancel", "(string, string)", 2, &MessageBoxYesCancelMacro},
};

// Creates a breakpoint with the descriptor's settings in the created category of that key and
// enables it; its kernel id, remembered as made by a setup macro, or 0 when the category is
// missing, the creation fails or the breakpoint cannot be enabled.
uint32_t NewMacroBreakpoint(const std::string& categoryKey, const BpDescriptor& descriptor);

} // namespace Dbp

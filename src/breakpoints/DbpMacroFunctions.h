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

// Trace start and stop at a location, and data log in its three sizes ("RW" or "WR", "R", "W"
// as the second argument). Complete, but entered in no macro table of the driver: a table that
// wants them registers these rows.
DkStatus MacroSetTraceStartBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);
DkStatus MacroSetTraceStopBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);
DkStatus MacroSetDataLogBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);
DkStatus MacroSetDataLogSmallBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);
DkStatus MacroSetDataLogTinyBreak(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);

class UserBreakpoint;

// A breakpoint with the descriptor's settings, registered in the created category of that key
// (the kernel is told); null when that category was not created or the descriptor is not its
// type. A macro cannot create a breakpoint of a category the driver did not create.
UserBreakpoint* NewBreakpointFromDescriptor(const std::string& categoryKey, const BpDescriptor& descriptor);

// The same, then enabled: its kernel id, remembered as made by a setup macro, or 0 when nothing
// was created or the breakpoint cannot be enabled (it then stays registered and disabled).
uint32_t CreateMacroBreakpoint(const std::string& categoryKey, const BpDescriptor& descriptor);

} // namespace Dbp

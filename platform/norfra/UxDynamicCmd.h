#pragma once
// Dynamic commands: the framework hands out process-wide command ids for commands that a
// library adds at run time; each id maps back to the library and the library's own local id.
#include "win/WinModule.h"

#include <cstdint>

// First and last id handed out; text ids of the libraries stay below this range.
constexpr uint32_t kUxFirstDynamicCmd = 0xE000;
constexpr uint32_t kUxLastDynamicCmd = 0xEFFF;

// Hands out a fresh id for `module`'s command `localId`; 0 when the range is used up.
uint32_t UxAddDynamicCmd(HMODULE module, uint32_t localId);
// Withdraws an id handed out by UxAddDynamicCmd.
void UxRemoveDynamicCmd(uint32_t id);
// The module whose dynamic command `id` is, or null when `id` is no dynamic command.
HMODULE UxDynamicCmdModule(uint32_t id);
// The module-local id of dynamic command `id`; `id` itself when it is no dynamic command.
uint32_t UxDynamicCmd2ModuleLocal(uint32_t id);

#pragma once
// Dynamic libraries of the platform layer: loading by full path, resolving a name, freeing,
// and the file name of a loaded module. A module handle stands for one loaded object.
#include <cstdint>

struct WinModule;
using HMODULE = WinModule*;

// Flags of GetModuleHandleExA.
constexpr uint32_t GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr uint32_t GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Loads the library at `path`, which must be absolute: a bare or relative name would let the
// search path or the working directory decide which code runs. Null on failure.
HMODULE LoadLibraryA(const char* path);

// The address of the exported `name` defined in `module` itself; a name that only one of the
// module's dependencies defines is not the module's and answers null.
void* GetProcAddress(HMODULE module, const char* name);

// Releases one reference taken by LoadLibraryA; false when the platform refuses.
bool FreeLibrary(HMODULE module);

// Writes the module's full file name (the running program's for a null module) into `buffer`
// (full also for a module loaded by a relative name)
// of `size` characters. Answers the length written without the terminator; when the name does
// not fit it is cut to size - 1 characters and the answer is `size`. 0 on failure.
uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size);

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `nameOrAddress` is an address inside the module
// wanted; otherwise it is a module's file name, or null for the running program. Without
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module gains a reference that FreeLibrary
// releases. False when no loaded module matches.
bool GetModuleHandleExA(uint32_t flags, const char* nameOrAddress, HMODULE* module);

#pragma once
// The framework's registry of language modules: which module holds the resources of which
// library, so that the framework's own windows load a library's texts and templates from it.
#include "win/WinModule.h"

// Records `resourceModule` as the resource module of `ownerModule`, replacing an earlier one.
void UxRegisterResourceModuleHandle(HMODULE ownerModule, HMODULE resourceModule);
// Forgets the resource module of `ownerModule`; nothing happens when none is recorded.
void UxUnregisterResourceModuleHandle(HMODULE ownerModule);
// The resource module recorded for `ownerModule`, or null.
HMODULE UxRegisteredResourceModule(HMODULE ownerModule);

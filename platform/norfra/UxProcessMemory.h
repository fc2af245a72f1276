#pragma once
// The host process's memory figure, in bytes: what the framework reports of the process's use
// of memory (on this host its resident set).
#include <cstdint>

// False when the figure cannot be read.
bool UxGetProcessMemoryUsage(uint64_t& bytes);

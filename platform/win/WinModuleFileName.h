#pragma once
// The file name of the process's main module (the executable, not a loaded library).
#include <cstddef>

// Writes the zero-terminated path into `buffer`. Returns its length without the terminator;
// `size` when the buffer was too small (the text is then cut); 0 on failure.
size_t WinGetMainModuleFileName(char* buffer, size_t size);

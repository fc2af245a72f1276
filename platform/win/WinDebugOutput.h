#pragma once
// The standard error stream and the debugger output channel of the platform layer.
#include <string>

// Writes a line to the debug output channel (standard error on this platform).
void OutputDebugStringA(const char* text);

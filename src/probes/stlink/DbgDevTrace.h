#pragma once
// The device layer's diagnostics go to this hook; in this system it discards them.
void DbgTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

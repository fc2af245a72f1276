#pragma once
// Shows an internal inconsistency of the driver as a fatal message and raises the driver's
// error exception; never returns.
#include <cstdint>
#include <string>

// The text of the report: the source file is named without its folders.
std::string FormatInternalError(const char* sourcePath, int line, const char* function,
                                const char* diagnostic, unsigned long p0, unsigned long p1);

[[noreturn]] void ReportInternalError(const char* sourcePath, int line, const char* function,
                                      const char* diagnostic, unsigned long p0, unsigned long p1);

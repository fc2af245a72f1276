/*
 * Defines the diagnostics hook as a function that ignores its format and arguments.
 */
#include "stlink/DbgDevTrace.h"

void DbgTrace(const char*, ...) {}

/*
 * Forwards the query to WinGetProcessResidentBytes and passes on its figure and result.
 */
#include "norfra/UxProcessMemory.h"

#include "win/WinProcessMemory.h"

bool UxGetProcessMemoryUsage(uint64_t& bytes)
{
    return WinGetProcessResidentBytes(bytes);
}

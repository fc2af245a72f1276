/*
 * Reads the executable's path through the /proc/self/exe link straight into the caller's buffer.
 */
#include "win/WinModuleFileName.h"

#include <unistd.h>

size_t WinGetMainModuleFileName(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const ssize_t length = readlink("/proc/self/exe", buffer, size);
    if (length <= 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    // readlink adds no terminator, so a result that fills the buffer may be cut and its last byte
    // becomes the terminator.
    if (static_cast<size_t>(length) >= size)
    {
        buffer[size - 1] = '\0';
        return size;
    }
    buffer[length] = '\0';
    return static_cast<size_t>(length);
}

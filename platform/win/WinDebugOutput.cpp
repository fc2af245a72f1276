/*
 * Writes the text to standard error unchanged and adds no newline; null writes nothing.
 */
#include "win/WinDebugOutput.h"

#include <cstdio>

void OutputDebugStringA(const char* text)
{
    if (text)
        std::fputs(text, stderr);
}

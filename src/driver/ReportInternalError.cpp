#include "driver/ReportInternalError.h"

#include "runtime/DbuMessages.h"

#include <cstdio>
#include <string>

namespace
{

// Only the file's own name: the build machine's folders mean nothing to the user. Either
// separator ends a folder name.
const char* FileNameOf(const char* path)
{
    if (!path)
        return "";
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/')
            name = at + 1;
    return name;
}

} // namespace

std::string FormatInternalError(const char* sourcePath, int line, const char* function,
                                const char* diagnostic, unsigned long p0, unsigned long p1)
{
    char text[2048];
    std::snprintf(text, sizeof text,
                  "INTERNAL ERROR\n\nFile: %s, Line %d\nFunction: %s\nDiagnostic: %s\nP0: %lu\nP1: %lu\n\n"
                  "Please contact Zel support for help",
                  FileNameOf(sourcePath), line, function ? function : "", diagnostic ? diagnostic : "", p0,
                  p1);
    return text;
}

void ReportInternalError(const char* sourcePath, int line, const char* function, const char* diagnostic,
                         unsigned long p0, unsigned long p1)
{
    ThrowError(FormatInternalError(sourcePath, line, function, diagnostic, p0, p1));
}

#pragma once
// Reports a warning composed from a text id and its cited arguments.
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <cstdint>

template <typename... Args> void ReportDdfWarning(uint32_t id, const Args&... args)
{
    ResFormat format(id);
    (format % ... % args);
    ReportWarning(format.Str());
}

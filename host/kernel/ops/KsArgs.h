#pragma once
// How the stand-in records a location argument: "<zone>:0x<address>", or null.
#include "abi/DkLocation.h"
#include "kernel/KsRecorder.h"

#include <cstdio>

inline KsArg Loc(const DkLocation* location)
{
    if (!location)
        return KsArg::Ptr(nullptr);
    char text[40];
    std::snprintf(text, sizeof text, "%u:0x%llx", location->zone,
                  static_cast<unsigned long long>(location->address));
    return KsArg::Str(text);
}

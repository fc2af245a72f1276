#pragma once
// What the store tells a window about one display line or item. The meaning of `line` and
// `index` depends on the operation that fills it (see DbuTraceStore).
#include "abi/DkLocation.h"

#include <cstdint>

struct TraceEntryRecord
{
    uint64_t line = 0;
    int32_t index = 0;
    DkLocation location{};
    bool isSource = false;
    bool isItemLine = false;
    bool isCode = false;
    bool stripe = false;
    bool continuesPrevious = false;
};

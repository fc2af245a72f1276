#pragma once
// The driver side of the physical breakpoint table: setting and clearing one physical
// breakpoint in the probe, arbitrating between code breakpoints of different methods at one
// address, listing what is set, and translating a location for the current core. Each runs
// inside its own guard.
//
// The set-break table holds the physical breakpoints the driver asked the probe for. Of the
// code entries at one address (any method, hardware, software) at most one is set, preferring
// hardware, then any, then software.
#include "abi/DkLocation.h"
#include "driver/TdBreakRecord.h"

#include <cstdint>
#include <string>
#include <vector>

int16_t TranslateLocation(DkLocation& location);
int16_t DbtSetPhysicalBreak(const TdBreakRecord& record, uint32_t count);
int16_t DbtClearPhysicalBreak(const TdBreakRecord& record, uint32_t count);

struct TdPhysicalBreakUsage
{
    DkLocation location{};
    uint32_t type = 0;
    std::string kind;
    std::string detail;
};
int16_t ListPhysicalBreakUsage(std::vector<TdPhysicalBreakUsage>& rows);

// What the set-break table holds, in table order.
struct TdSetBreakEntry
{
    DkLocation location{};
    uint32_t type = 0;
    uint32_t handle = 0;
    bool set = false;
};
std::vector<TdSetBreakEntry> SetBreakTableEntries();

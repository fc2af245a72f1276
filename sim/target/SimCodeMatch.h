#pragma once
// An instruction address a comparator halts the core on (FPB breakpoints, DWT PC matches).
#include <cstdint>

struct SimCodeMatch
{
    uint32_t address;
    uint32_t ignoreMask; // address bits the comparison leaves out
    int dwtIndex;        // the DWT comparator that matched; -1: an FPB breakpoint
};

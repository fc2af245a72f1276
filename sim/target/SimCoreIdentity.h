#pragma once
// The identity a core type shows a debugger: CPUID and the peripheral IDs of its debug
// components and ROM table.
#include "target/SimBoardConfig.h"

#include <array>
#include <cstdint>

struct SimComponentId
{
    // PID0..PID4 as the component's ID registers hold them, one byte each.
    std::array<uint8_t, 5> pid;
    // Component class in CID1 bits 7:4 (1 = ROM table, 14 = generic IP).
    uint8_t componentClass;
};

struct SimCoreIdentity
{
    SimCoreType core;
    uint32_t cpuId;
    SimComponentId romTable;
    SimComponentId scs;
    SimComponentId itm;
    SimComponentId dwt;
    SimComponentId fpb;
    SimComponentId tpiu;
};

inline constexpr std::array<SimCoreIdentity, 3> kSimCoreIdentities{{
    {SimCoreType::CortexM3,
     0x412FC231,
     {{0x00, 0xB4, 0x0B, 0x00, 0x04}, 1},
     {{0x00, 0xB0, 0x0B, 0x00, 0x04}, 14},
     {{0x01, 0xB0, 0x3B, 0x00, 0x04}, 14},
     {{0x02, 0xB0, 0x3B, 0x00, 0x04}, 14},
     {{0x03, 0xB0, 0x2B, 0x00, 0x04}, 14},
     {{0x23, 0xB9, 0x0B, 0x00, 0x04}, 14}},
    {SimCoreType::CortexM4,
     0x410FC241,
     {{0xC4, 0xB4, 0x0B, 0x00, 0x04}, 1},
     {{0x0C, 0xB0, 0x0B, 0x00, 0x04}, 14},
     {{0x01, 0xB0, 0x3B, 0x00, 0x04}, 14},
     {{0x02, 0xB0, 0x3B, 0x00, 0x04}, 14},
     {{0x03, 0xB0, 0x2B, 0x00, 0x04}, 14},
     {{0xA1, 0xB9, 0x0B, 0x00, 0x04}, 14}},
    // The Cortex-M0+ has neither ITM nor TPIU; the board answers their IDs as the other cores'.
    {SimCoreType::CortexM0Plus,
     0x410CC601,
     {{0xC0, 0xB4, 0x0B, 0x00, 0x04}, 1},
     {{0x08, 0xB0, 0x0B, 0x00, 0x04}, 14},
     {{0x01, 0xB0, 0x3B, 0x00, 0x04}, 14},
     {{0x0A, 0xB0, 0x0B, 0x00, 0x04}, 14},
     {{0x0B, 0xB0, 0x0B, 0x00, 0x04}, 14},
     {{0xA1, 0xB9, 0x0B, 0x00, 0x04}, 14}},
}};

inline const SimCoreIdentity& SimIdentityOf(SimCoreType core)
{
    for (const auto& identity : kSimCoreIdentities)
        if (identity.core == core)
            return identity;
    return kSimCoreIdentities[1];
}

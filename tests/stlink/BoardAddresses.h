#pragma once
// Places on the simulated board that the ST-LINK tests reach through the probe.
#include <cstdint>

inline constexpr uint32_t kRam = 0x20000000;
inline constexpr uint32_t kFpComp0 = 0xE0002008;
inline constexpr uint32_t kSystCsr = 0xE000E010;

// A Thumb loop placed in RAM: adds r0, #1 ; adds r1, #1 ; b back to the start.
inline constexpr uint32_t kRamCode = 0x20008000;
inline constexpr uint16_t kRamLoop[] = {0x3001, 0x3101, 0xE7FC};

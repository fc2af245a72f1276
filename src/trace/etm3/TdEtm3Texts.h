#pragma once
// Text ids of the ETMv3 engine's messages (resources/ENU/etm3.txt).
#include <cstdint>

inline constexpr uint32_t kTextEtm3Reading = 32416;
inline constexpr uint32_t kTextEtm3FlushFailed = 32417;
inline constexpr uint32_t kTextEtm3StartFailed = 32418;
inline constexpr uint32_t kTextEtm3NoSynchronisation = 32421;

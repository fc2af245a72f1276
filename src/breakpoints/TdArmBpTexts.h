#pragma once
// Text ids of the ARM data, data-log and trace breakpoint kinds (resources/ENU/armbreaks.txt;
// the access texts are the driver's).
#include <cstdint>

namespace TdArmBpText
{
constexpr uint32_t DefaultSize = 25613;
constexpr uint32_t AccessFetch = 32287;
constexpr uint32_t AccessRead = 32288;
constexpr uint32_t AccessWrite = 32289;
constexpr uint32_t AccessReadWrite = 32292;
constexpr uint32_t DataCategory = 32401;
constexpr uint32_t DataLogCategory = 32402;
constexpr uint32_t TraceStartCategory = 32426;
constexpr uint32_t AccessCycleCount = 32427;
constexpr uint32_t TraceStopCategory = 32428;
constexpr uint32_t TraceFilterCategory = 32429;
constexpr uint32_t DataMaskNotByteHalfWord = 32645;
} // namespace TdArmBpText

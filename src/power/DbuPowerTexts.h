#pragma once
// The power subsystem's texts: ids of the language module's texts.
#include <cstdint>

namespace DbuPowerText
{
// Written to the debug log when a sample halts the target: above or below its threshold.
constexpr uint32_t kHaltAbove = 25942;
constexpr uint32_t kHaltBelow = 25943;
// The power keepers' feature clients: the log and its timeline graph, per flavour.
constexpr uint32_t kPowerLogClient = 25846;
constexpr uint32_t kPowerGraphClient = 25847;
constexpr uint32_t kPowerSampleClient = 26015;
constexpr uint32_t kPowerSampleGraphClient = 26018;
} // namespace DbuPowerText

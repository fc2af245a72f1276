#pragma once
// The call-stack log's texts: ids of the language module's texts.
#include <cstdint>

namespace CallStackText
{
// The title of the call-stack log's feature client.
constexpr uint32_t kFeatureTitle = 25817;
// The name of a frame whose function is not known.
constexpr uint32_t kUnknownFrame = 25818;
// Column titles of the log's text: time, cycles, function, duration, duration in cycles.
constexpr uint32_t kTimeColumn = 25747;
constexpr uint32_t kCyclesColumn = 25748;
constexpr uint32_t kFunctionColumn = 26083;
constexpr uint32_t kDurationColumn = 26084;
constexpr uint32_t kDurationCyclesColumn = 26085;
} // namespace CallStackText

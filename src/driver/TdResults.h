#pragma once
// The results most of the driver's operations answer where the caller only tells success from
// failure.
#include <cstdint>

namespace TdResult
{

constexpr int16_t kOk = 0;
constexpr int16_t kFailed = -1;

// The level of the driver's error messages.
constexpr int kErrorLevel = 2;

} // namespace TdResult

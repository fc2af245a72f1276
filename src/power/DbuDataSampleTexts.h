#pragma once
// Data sampling's texts: ids of the language module's texts.
#include <cstdint>

namespace DbuDataSampleText
{
// The manager's warnings; each takes the expression, or the most expressions sampled at a time.
constexpr uint32_t kNotAPlace = 25991;
constexpr uint32_t kNotAnInteger = 25994;
constexpr uint32_t kNotAnIntegerKind = 25995;
constexpr uint32_t kTooManySampled = 25996;
// The keeper's feature clients and DataSample.log.
constexpr uint32_t kGraphClient = 25987;
constexpr uint32_t kLogClient = 25988;
constexpr uint32_t kSaveTitle = 25783;
constexpr uint32_t kTimeUnit = 26013;
constexpr uint32_t kHaltMark = 26098;
// The list window.
constexpr uint32_t kListTitle = 25989;
constexpr uint32_t kLogOff = 25809;
constexpr uint32_t kEnable = 26007;
constexpr uint32_t kClear = 26008;
constexpr uint32_t kHex = 26009;
constexpr uint32_t kOpenSetup = 26011;
constexpr uint32_t kTimeColumn = 26012;
// The set-up window.
constexpr uint32_t kEmptyPeriod = 25992;
constexpr uint32_t kRemove = 25997;
constexpr uint32_t kRemoveAll = 25998;
constexpr uint32_t kExpressionColumn = 25999;
constexpr uint32_t kAddressColumn = 26000;
constexpr uint32_t kSizeColumn = 26001;
constexpr uint32_t kPeriodColumn = 26002;
constexpr uint32_t kNewRow = 26003;
constexpr uint32_t kInvalidEntry = 26004;
constexpr uint32_t kPeriodRounded = 26005;
constexpr uint32_t kSetupTitle = 26006;
constexpr uint32_t kNoDropWhileRunning = 26020;
} // namespace DbuDataSampleText

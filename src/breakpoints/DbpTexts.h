#pragma once
// Text ids of the user breakpoints (resources/ENU/breakpoints.txt).
#include <cstdint>

namespace Dbp
{

constexpr uint32_t kTextAction = 25603;
constexpr uint32_t kTextConditionHolds = 25605;
constexpr uint32_t kTextConditionChanged = 25606;
constexpr uint32_t kTextSkipCount = 25607;
constexpr uint32_t kTextCodeCategory = 25608;
constexpr uint32_t kTextSize = 25609;
constexpr uint32_t kTextTask = 25610;
constexpr uint32_t kTextHit = 25614;
constexpr uint32_t kTextDataCategory = 25616;
constexpr uint32_t kTextDataImmCategory = 25618;
constexpr uint32_t kTextLogCategory = 25619;
constexpr uint32_t kTextEditCaption = 25634;
constexpr uint32_t kTextSimpleCodeCategory = 25705;
constexpr uint32_t kTextTraceStartCategory = 25712;
constexpr uint32_t kTextTraceStopCategory = 25713;
constexpr uint32_t kTextBadLocation = 25723;
constexpr uint32_t kTextNoLocation = 25724;
constexpr uint32_t kTextNotUnsigned = 25725;
constexpr uint32_t kTextDataLogCategory = 26046;
constexpr uint32_t kTextEmptyLocation = 26063;
constexpr uint32_t kTextInvalidSettings = 26064;

} // namespace Dbp

#pragma once
// Ids of the texts of the driver's menu and of its messages in the language module.
#include <cstdint>

namespace TdMenuText
{
// The menu's entries, in the order the menu shows them.
constexpr uint32_t MenuTitle = 33100;
constexpr uint32_t Watchpoints = 33101;
constexpr uint32_t VectorCatch = 33102;
constexpr uint32_t TraceSettings = 33103;
constexpr uint32_t TraceSave = 33104;
constexpr uint32_t SwoConfig = 33105;
constexpr uint32_t SwoTraceWindowSettings = 33106;
constexpr uint32_t SwoTraceSave = 33107;
constexpr uint32_t StepInterruptsDisabled = 33108;
constexpr uint32_t LeaveTargetRunning = 33109;
constexpr uint32_t ReleaseOnGo = 33110;
constexpr uint32_t SecureDevice = 33111;
// Messages: %1% the user command's name; the probe driver's result.
constexpr uint32_t DialogNotAvailable = 33120;
constexpr uint32_t CommandNotRegistered = 33121;
constexpr uint32_t NoTraceSettingsDialog = 33122;
constexpr uint32_t SecureDeviceFailed = 33123;
} // namespace TdMenuText

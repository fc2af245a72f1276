#pragma once
// Ids of the ST-LINK probe driver's texts in the language module.
#include <cstdint>

namespace TdStText
{
constexpr uint32_t ResetStrategyBad = 31848;
constexpr uint32_t ResetStrategyDelay = 31849;
constexpr uint32_t DebugApBad = 31854;
constexpr uint32_t CommunicationLogFile = 31886;
constexpr uint32_t AdaptiveClock = 31891;
constexpr uint32_t ResetAfterConnect = 31895;
constexpr uint32_t SpeedRequested = 31901;
constexpr uint32_t ResetDone = 31903;
constexpr uint32_t NotOpened = 32476;
constexpr uint32_t LibraryMissing = 32477;
constexpr uint32_t CommunicationFailed = 32478;
constexpr uint32_t ProbeError = 32479;
constexpr uint32_t TargetNoAnswer = 32480;
constexpr uint32_t FirmwareTooOld = 32481;
constexpr uint32_t FirmwareOld = 32482;
constexpr uint32_t ResetTimeout = 32483;
constexpr uint32_t StillInReset = 32484;
constexpr uint32_t NotHaltedAfterReset = 32485;
constexpr uint32_t NoResetPin = 32486;
constexpr uint32_t ProbeInUse = 32487;
constexpr uint32_t SpeedUnsupported = 32662;
constexpr uint32_t NoResetAtInit = 32673;
constexpr uint32_t BreakNoComparator = 32756;
constexpr uint32_t BreakMemoryUnreadable = 32757;
constexpr uint32_t BreakRefused = 32758;
} // namespace TdStText

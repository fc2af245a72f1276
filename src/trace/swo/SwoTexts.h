#pragma once
// Ids of the SWO trace's texts in the language module.
#include <cstdint>

namespace SwoText
{
constexpr uint32_t kLogFileNotOpened = 32370; // %1% the path
constexpr uint32_t kDataLost = 32672;
// Column titles: item, raw bytes, cycles, kind, value, details; then the list's title.
constexpr uint32_t kFirstColumn = 32373;
constexpr uint32_t kTitle = 32379;
constexpr uint32_t kUnknownPacket = 32380;
constexpr uint32_t kOverflow = 32381;
constexpr uint32_t kSynchronisation = 32382;
constexpr uint32_t kTimestampTc0 = 32383;
constexpr uint32_t kTimestamp = 32384;
constexpr uint32_t kTimestampTc2 = 32385;
constexpr uint32_t kTimestampTc3 = 32386;
constexpr uint32_t kExtension = 32387;
constexpr uint32_t kEventCounters = 32388;
constexpr uint32_t kException = 32389; // to 32392: function 0, entry, exit, return
constexpr uint32_t kPcSampleSleeping = 32393;
constexpr uint32_t kDataValue = 32394;
constexpr uint32_t kWrite = 32395;
constexpr uint32_t kRead = 32396;
constexpr uint32_t kComparator = 32397;
constexpr uint32_t kDataAddress = 32398;
constexpr uint32_t kDataPc = 32399;
constexpr uint32_t kTraceWindowTitle = 32413;
constexpr uint32_t kFindWindowTitle = 32414;
} // namespace SwoText

#pragma once
// The log framework's texts: ids of the language module's texts.
#include <cstdint>

namespace DbuLogText
{
// The save dialog's title and purpose, and its file filter.
constexpr uint32_t kSaveTitle = 25783;
constexpr uint32_t kSaveFilter = 25715;
// "Cannot open ..." with the file's path.
constexpr uint32_t kCannotOpenFile = 25932;
// The first column title of a saved log: its times in seconds, or in cycles.
constexpr uint32_t kTimeColumn = 25747;
constexpr uint32_t kCyclesColumn = 25748;
// The event log's feature clients: the log and its timeline graph.
constexpr uint32_t kEventLogClient = 25922;
constexpr uint32_t kEventGraphClient = 25925;
// The last line of a summary file: the time it was saved, in seconds or in cycles.
constexpr uint32_t kSavedAtTime = 25770;
constexpr uint32_t kSavedAtCycles = 25771;
// The event log's file: its column titles and the row of an overflow.
constexpr uint32_t kStatusColumn = 25772;
constexpr uint32_t kPcColumn = 25773;
constexpr uint32_t kOverflowRow = 25767;
// The event summary's client and the lines of its file.
constexpr uint32_t kEventSummaryClient = 25928;
constexpr uint32_t kCountLine = 25759;
constexpr uint32_t kAverageValueLine = 25937;
constexpr uint32_t kMinimumValueLine = 25938;
constexpr uint32_t kMaximumValueLine = 25939;
constexpr uint32_t kAverageIntervalLine = 25930;
constexpr uint32_t kMinimumIntervalLine = 25765;
constexpr uint32_t kMaximumIntervalLine = 25766;
constexpr uint32_t kFlagClearLine = 25769;
constexpr uint32_t kOverflowLine = 25768;
} // namespace DbuLogText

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
// The data log: its file's columns and its feature clients.
constexpr uint32_t kDataSourceColumn = 25774;
constexpr uint32_t kDataAccessColumn = 25775;
constexpr uint32_t kDataValueColumn = 25776;
constexpr uint32_t kAddressColumn = 25750;
constexpr uint32_t kDataLogClient = 25806;
constexpr uint32_t kDataSummaryClient = 25807;
constexpr uint32_t kDataGraphClient = 25808;
// The data summary's lines of a source.
constexpr uint32_t kAccessesLine = 25752;
constexpr uint32_t kReadsLine = 25753;
constexpr uint32_t kWritesLine = 25754;
constexpr uint32_t kNoValueLine = 26062;
// The interrupt and state logs: the columns of their files, the row of an address the producer
// could not tell, the lines of their summaries and the debug log's break messages.
constexpr uint32_t kTypeColumn = 25801;
constexpr uint32_t kAddressUnavailable = 25882;
constexpr uint32_t kFirstEnterLine = 25760;
constexpr uint32_t kTimeInsideLine = 25761;
constexpr uint32_t kCyclesInsideLine = 25762;
constexpr uint32_t kShareInsideLine = 26048;
constexpr uint32_t kBreakOnEnter = 26079;
constexpr uint32_t kBreakOnLeave = 26080;
constexpr uint32_t kBreakOnChange = 26081;
constexpr uint32_t kInterruptLogClient = 25814;
constexpr uint32_t kInterruptGraphClient = 25816;
constexpr uint32_t kStateLogClient = 26034;
constexpr uint32_t kStateGraphClient = 26036;
} // namespace DbuLogText

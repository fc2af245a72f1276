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
} // namespace DbuLogText

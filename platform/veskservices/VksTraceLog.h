#pragma once
// The services library's own trace log: one line per event worth knowing when a front end and
// the host disagree (a service made, a frame dropped). Kept in memory, the newest lines only.
#include <string>
#include <vector>

void LogTrace(const std::string& text);
// The lines kept, oldest first.
std::vector<std::string> VksTraceLines();

constexpr size_t kVksTraceLinesKept = 1000;

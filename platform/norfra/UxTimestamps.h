#pragma once
// The framework's time-stamp logs: named logs of lines, each stamped with the time it was added,
// which a host shows to tell where the time of a long operation went.
#include <string>
#include <vector>

struct UxTimestampLine
{
    double seconds = 0; // of the process's monotonic clock
    std::string text;
};

void UxAddTimestamp(const std::string& log, const std::string& text);
// The lines of a log so far, oldest first (at most the newest 1000 of each log are kept).
std::vector<UxTimestampLine> UxTimestampLines(const std::string& log);

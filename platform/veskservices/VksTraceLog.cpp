/*
 * Appends trace lines to one process-wide, mutex-guarded deque and drops the oldest beyond
 * kVksTraceLinesKept, so readers get a copy taken under the lock, oldest first.
 */
#include "veskservices/VksTraceLog.h"

#include <deque>
#include <mutex>

namespace
{

struct VksTraceLogLines
{
    std::mutex mutex;
    std::deque<std::string> lines;
};

VksTraceLogLines& TraceLogLines()
{
    static VksTraceLogLines log;
    return log;
}

} // namespace

void LogTrace(const std::string& text)
{
    auto& log = TraceLogLines();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.lines.push_back(text);
    // Each push adds one line, so at most one line is dropped here.
    while (log.lines.size() > kVksTraceLinesKept)
        log.lines.pop_front();
}

std::vector<std::string> VksTraceLines()
{
    auto& log = TraceLogLines();
    std::lock_guard<std::mutex> lock(log.mutex);
    return {log.lines.begin(), log.lines.end()};
}

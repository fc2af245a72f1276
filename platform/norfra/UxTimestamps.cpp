/*
 * Keeps named logs of time-stamped lines in one mutex-guarded map. Each log is capped by dropping
 * its oldest line. Reading copies a log out under the lock, so the caller gets a snapshot that
 * later additions do not change.
 */
#include "norfra/UxTimestamps.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

namespace
{

constexpr size_t kMostTimestampLines = 1000;

struct UxTimestampLogs
{
    std::mutex mutex;
    std::map<std::string, std::deque<UxTimestampLine>> logs;
};

UxTimestampLogs& TimestampLogs()
{
    static UxTimestampLogs logs;
    return logs;
}

} // namespace

void UxAddTimestamp(const std::string& log, const std::string& text)
{
    // These are seconds since the steady clock's epoch, so only differences between lines carry
    // meaning.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    UxTimestampLogs& logs = TimestampLogs();
    std::lock_guard lock(logs.mutex);
    // The first line added to a name creates its log.
    std::deque<UxTimestampLine>& lines = logs.logs[log];
    lines.push_back({seconds, text});
    // Adding the 1001st line drops the oldest, so a log holds at most 1000 lines.
    if (lines.size() > kMostTimestampLines)
        lines.pop_front();
}

std::vector<UxTimestampLine> UxTimestampLines(const std::string& log)
{
    UxTimestampLogs& logs = TimestampLogs();
    std::lock_guard lock(logs.mutex);
    const auto found = logs.logs.find(log);
    return found == logs.logs.end()
               ? std::vector<UxTimestampLine>{}
               : std::vector<UxTimestampLine>(found->second.begin(), found->second.end());
}

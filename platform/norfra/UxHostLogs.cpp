#include "norfra/UxHostLogs.h"

#include <map>
#include <mutex>

namespace
{

struct HostLogs
{
    // Held while a log is asked anything, so that it is not removed (and destroyed) meanwhile.
    std::mutex mutex;
    std::map<std::string, UxHostLog*> byName;
};

HostLogs& TheHostLogs()
{
    static HostLogs logs;
    return logs;
}

} // namespace

void UxAddHostLog(const std::string& name, UxHostLog* log)
{
    HostLogs& logs = TheHostLogs();
    std::lock_guard lock(logs.mutex);
    logs.byName[name] = log;
}

void UxRemoveHostLog(const std::string& name, const UxHostLog* log)
{
    HostLogs& logs = TheHostLogs();
    std::lock_guard lock(logs.mutex);
    const auto found = logs.byName.find(name);
    if (found != logs.byName.end() && found->second == log)
        logs.byName.erase(found);
}

std::string UxHostLogsText()
{
    HostLogs& logs = TheHostLogs();
    std::lock_guard lock(logs.mutex);
    std::string text;
    for (const auto& [name, log] : logs.byName)
    {
        const std::string details = log->Details();
        text += name + "\t" + (log->IsRecording() ? "on" : "off") + "\t" +
                std::to_string(log->RetainedEntries()) + (details.empty() ? "" : "\t" + details) + "\n";
    }
    return text;
}

int32_t UxSetHostLogRecording(const std::string& name, bool on)
{
    HostLogs& logs = TheHostLogs();
    std::lock_guard lock(logs.mutex);
    const auto found = logs.byName.find(name);
    if (found == logs.byName.end())
        return -1;
    return found->second->SetRecording(on) == on ? 0 : 1;
}
